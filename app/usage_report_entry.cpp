// The entry of the module qvt-usage-report.so, the one symbol it exports.

#include <type_traits>

#include "app/usage_command.h"

namespace {

int run_plain(int argc, char** argv) {
    const std::optional<Tusage_command> command = plain_usage_command(argc, argv);
    return command ? run_usage_command(*command) : -1;
}

constexpr Tusage_report_module report{.run_plain = run_plain, .run = run_usage_command};

}  // namespace

extern "C" __attribute__((visibility("default"))) const Tusage_report_module* qvt_usage_report() { return &report; }

static_assert(std::is_same_v<decltype(qvt_usage_report), Tusage_report_entry>);
