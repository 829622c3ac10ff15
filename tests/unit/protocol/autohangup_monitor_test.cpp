/*
 * Feeds traffic reports one at a time to evaluate_autohangup and counts the cmd_offline commands
 * it queues for them. The defaults of report() describe a busy upload, no online time and an
 * online client, so a test names only the figures it is about. Idle counts live in runtime and
 * carry over from one report to the next, so the order of calls within a test matters. Each test
 * gets a new fixture and so starts with fresh limits and counts.
 */
#include "protocol/autohangup_monitor.h"

#include <gtest/gtest.h>

#include <climits>

#include "protocol/client_states.h"
#include "settings/autohangup.h"
#include "tests/support/logic_fakes.h"

using namespace logic_test;

namespace {

class AutohangupTest : public testing::Test {
protected:
    // One report; returns how many cmd_offline it queued.
    size_t report(int32_t down, int32_t up = 5000, int32_t secs = 0, uint32_t client = cs_online) {
        // The queue keeps what earlier reports added, so the checks and the result start from this
        // index.
        const size_t before = queue.items.size();
        evaluate_autohangup({.down_rate = down, .up_rate = up, .online_secs = secs}, limits, runtime, client, queue);
        for (size_t i = before; i < queue.items.size(); ++i)
            EXPECT_EQ(queue.items[i].command, cmd_offline);
        // Routine: both limits in one report send two, as the server expects.
        for (size_t i = before; i < queue.items.size(); ++i)
            EXPECT_EQ(queue.items[i].origin, Tcommand_origin::routine);
        return queue.items.size() - before;
    }

    // Members are built from top to bottom, and later ones are constructed from earlier ones, so
    // log, app and store must stay above their users.
    Tlog log;
    Tlog_app app{log};
    Tmemory_key_store store;
    Tautohangup limits{store, app};  // defaults: interval 3, download 20 on, upload and time off
    Truntime runtime;
    Tfake_queue queue{log};
};

TEST_F(AutohangupTest, DefaultsHangUpAfterThreeIdleDownloadReports) {
    EXPECT_EQ(report(5), 0u);
    EXPECT_EQ(report(10), 0u);
    EXPECT_EQ(report(0), 1u);
    EXPECT_EQ(report(3), 1u) << "still idle: asked again";
    EXPECT_EQ(report(20), 0u) << "20 is not below 20";
    EXPECT_EQ(runtime.down_idle_count, 0);
    EXPECT_EQ(runtime.up_idle_count, 0) << "upload check is off";
}

TEST_F(AutohangupTest, AbsoluteRatesAreCompared) {
    report(-5);
    EXPECT_EQ(runtime.down_idle_count, 1);
    report(-19);
    EXPECT_EQ(runtime.down_idle_count, 2);
    report(INT32_MIN);  // no 32-bit absolute value: far from idle
    EXPECT_EQ(runtime.down_idle_count, 0);
}

TEST_F(AutohangupTest, ASwitchedOffDirectionStaysAtZero) {
    limits.chk_down = false;
    for (int32_t rate : {0, 5, -5, 100}) {
        EXPECT_EQ(report(rate, rate), 0u);
        EXPECT_EQ(runtime.down_idle_count, 0);
    }
}

TEST_F(AutohangupTest, UploadCountsOnItsOwn) {
    limits.chk_up = true;
    limits.chk_down = false;
    // A download of 0 is idle too but switched off, so the command after the third report can only
    // come from upload.
    report(0, 1);
    report(0, 1);
    EXPECT_EQ(report(0, 1), 1u);
    EXPECT_EQ(runtime.up_idle_count, 3);
}

TEST_F(AutohangupTest, IntervalZeroNeverHangsUpButCountsGrow) {
    limits.interval = 0;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(report(0), 0u);
    EXPECT_EQ(runtime.down_idle_count, 5);
}

TEST_F(AutohangupTest, NegativeIntervalHangsUpAtEveryReport) {
    // With both directions off the counts stay at 0, which is already above -1, so even busy rates
    // hang up.
    limits.interval = -1;
    limits.chk_down = false;
    EXPECT_EQ(report(5000, 5000), 1u);
    EXPECT_EQ(report(0, 0), 1u);
}

TEST_F(AutohangupTest, OnlineTimeLimitOnlyWhileOnline) {
    limits.chk_time = true;
    limits.time = 600;
    struct {
        int32_t secs;
        uint32_t client;
        size_t queued;
    } cases[] = {{601, cs_online, 1},     {600, cs_online, 0},    {601, cs_dialing, 0},
                 {601, cs_hanging_up, 0}, {601, cs_connected, 0}, {INT32_MAX, cs_online, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.secs << " in " << c.client);
        EXPECT_EQ(report(5000, 5000, c.secs, c.client), c.queued);
    }
}

TEST_F(AutohangupTest, BothTestsInOneReportQueueTwice) {
    limits.chk_time = true;
    limits.time = 600;
    // The third report brings the idle count to the interval of 3 and also has 601 seconds against
    // a limit of 600, so each test queues its own command.
    report(0);
    report(0);
    EXPECT_EQ(report(0, 5000, 601), 2u);
}

}  // namespace
