// The simulator's log builds a line's text only when the line is written.

#include "tools/qvp3-sim/sim_log.h"

#include <gtest/gtest.h>

namespace {

TEST(SimLog, TheTextIsBuiltOnlyWhenTheLineIsWritten) {
    struct Row {
        const char* name;
        bool quiet;
        int built;
    };
    const Row rows[] = {{"quiet", true, 0}, {"logging", false, 1}};
    for (const Row& r : rows) {
        const Tsim_log log(r.quiet);
        int built = 0;
        log.line(3, [&] {
            ++built;
            return QStringLiteral("in  cmd_refresh");
        });
        EXPECT_EQ(built, r.built) << r.name;
    }
}

}  // namespace
