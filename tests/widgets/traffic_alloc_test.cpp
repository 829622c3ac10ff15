// A traffic report on its way from the receive loop to the main window's labels, bars and
// status bar and to the mini display: figures that repeat cost no heap allocation, and
// figures that change still reach every control.

#include <gtest/gtest.h>

#include "tests/support/alloc_counter.h"
#include "tests/support/traffic_rig.h"
#include "windows/Minidisp_support.h"

namespace {

TEST(TrafficReportPath, RepeatedFiguresAllocateNothingAndChangedOnesAreShown) {
    if (!alloc_counter::available()) GTEST_SKIP() << "allocations cannot be counted in this build";
    Ttraffic_rig rig;
    ASSERT_TRUE(rig.start());
    const Ttraffic_fields first{4050, 4000, 5242880, 120, 100, 10240, 3725};
    const std::vector<uint8_t> report = traffic_report_packet(first);
    rig.feed(report);  // the first report changes everything and opens the mini display
    ASSERT_TRUE(g_minidisp->is_shown());

    std::vector<uint8_t> repeats;
    for (int i = 0; i < 10; ++i)
        repeats.insert(repeats.end(), report.begin(), report.end());
    // The usage history keeps each report until its next write; once its buffer has grown
    // (it keeps the room across writes), that costs nothing either.
    for (int i = 0; i < 4; ++i)
        rig.feed(repeats);
    EXPECT_EQ(alloc_counter::allocations_in([&] { rig.feed(repeats); }), 0);

    const Ttraffic_fields second{9000, 8000, 1023, -5, 7, -1024, 360000};
    rig.feed(traffic_report_packet(second));
    Tfrm_qvrmain& w = rig.window();
    EXPECT_EQ(w.lb_down_text(), "9000");
    EXPECT_EQ(w.lb_tdown_text(), "0");
    EXPECT_EQ(w.lb_up_text(), "-5");
    EXPECT_EQ(w.lb_tup_text(), "-1");
    EXPECT_EQ(w.sb_main_panel0_text(), "100:00:00");
    EXPECT_EQ(w.pb_down_position(), 100);  // the default full scale is below 9000
    EXPECT_EQ(w.pb_up_position(), 0);
}

}  // namespace
