// When the client connects again by itself: the waits and their growth on a fake clock
// with a scripted random source, what holds or ends a schedule, and the sleep decisions.

#include "core/reconnect_policy.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/sleep_policy.h"
#include "protocol/client_states.h"

namespace {

// Time stands still until a test changes now, so waits can be compared to the exact millisecond.
class Tfake_clock final : public Treconnect_clock {
public:
    int64_t now_ms() const override { return now; }
    int64_t now = 1'000'000;
};

class Tfake_random final : public Treconnect_random {
public:
    double unit() override { return value; }
    // The middle of the range from 0 to 1, which gives a factor of exactly 1 on the wait.
    double value = 0.5;  // no jitter
};

class ReconnectPolicy : public ::testing::Test {
protected:
    // Runs the clock to the next due attempt and takes it; the wait it took.
    int64_t run_to_attempt() {
        const auto due = policy.due_ms();
        // No wait can be negative, so -1 makes the caller's comparison fail when nothing is
        // scheduled.
        if (!due) return -1;
        const int64_t waited = *due - clock.now;
        // One millisecond early must be refused and the exact due time accepted. The clock is left
        // at the due time, so a failure reported right afterwards starts the next wait from there.
        clock.now = *due - 1;
        EXPECT_FALSE(policy.take_due(false)) << "an attempt before it is due";
        clock.now = *due;
        EXPECT_TRUE(policy.take_due(false));
        return waited;
    }

    // The policy is built with references to the clock and the random source, so it is declared
    // after them.
    Tfake_clock clock;
    Tfake_random random;
    Treconnect_policy policy{clock, random};
};

TEST_F(ReconnectPolicy, WaitsGrowFromOneSecondToAMinuteWhileAttemptsFail) {
    policy.set_enabled(true);
    policy.connection_lost();
    std::vector<int64_t> waits;
    // The wait doubles from 1000 with each failure. The seventh would be 64000 and is cut to
    // 60000, where it stays, while the count of attempts goes on to 9.
    for (int i = 0; i < 9; ++i) {
        waits.push_back(run_to_attempt());
        EXPECT_TRUE(policy.attempt_under_way());
        EXPECT_TRUE(policy.quiet_attempt());
        policy.attempt_failed();
    }
    EXPECT_EQ(waits, (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    EXPECT_EQ(policy.attempts(), 9);
}

TEST_F(ReconnectPolicy, JitterSpreadsEachWaitByAFifthAndNeverPassesTheMaximum) {
    struct Trow {
        int32_t n;
        double u;
        int64_t wait;
    };
    // The factor runs from 0.8 at u = 0 to 1.2 near u = 1. Attempt 3 has a base of 4000, so u =
    // 0.75 gives 1.1 times that, 4400. Attempt 7 is cut to 60000 before the factor, hence 48000 at
    // u = 0, and cut again after it, hence 60000 at the top. Attempt 40 must not overflow the
    // doubling, and 0 counts as the first attempt.
    const Trow rows[] = {
        {1, 0.0, 800},    {1, 0.5, 1000},  {1, 0.999999, 1200},  {3, 0.0, 3200},   {3, 0.75, 4400},
        {6, 0.25, 28800}, {7, 0.0, 48000}, {7, 0.999999, 60000}, {40, 0.5, 60000}, {0, 0.5, 1000},
    };
    for (const Trow& r : rows) {
        SCOPED_TRACE(testing::Message() << "attempt " << r.n << ", u " << r.u);
        EXPECT_EQ(Treconnect_policy::delay_ms(r.n, r.u), r.wait);
    }
    // The random source drives the schedule itself.
    random.value = 0.0;
    policy.set_enabled(true);
    policy.connection_lost();
    EXPECT_EQ(run_to_attempt(), 800);
}

TEST_F(ReconnectPolicy, ShowsWholeSecondsLeftRoundedUp) {
    policy.set_enabled(true);
    policy.connection_lost();
    run_to_attempt();
    policy.attempt_failed();  // 2 s
    EXPECT_EQ(policy.seconds_left(), 2);
    // 1999 ms are left, which still shows as 2. After the next step exactly 1000 ms are left,
    // which shows as 1.
    clock.now += 1;
    EXPECT_EQ(policy.seconds_left(), 2);
    clock.now += 999;
    EXPECT_EQ(policy.seconds_left(), 1);
    // Due but not yet taken counts as 0 seconds, which is different from no schedule at all, as
    // after the disconnect below.
    clock.now += 1000;
    EXPECT_EQ(policy.seconds_left(), 0);
    policy.disconnect_asked();
    EXPECT_EQ(policy.seconds_left(), std::nullopt);
}

TEST_F(ReconnectPolicy, OffByDefaultLikeTheClientWithoutIt) {
    // The loss is remembered although nothing is scheduled, which is what lets the later switch-on
    // start an attempt.
    policy.connection_lost();
    EXPECT_EQ(policy.due_ms(), std::nullopt);
    policy.network_lost();
    policy.network_back();
    EXPECT_EQ(policy.due_ms(), std::nullopt);
    // Turned on afterwards, the lost connection is tried again.
    policy.set_enabled(true);
    EXPECT_EQ(run_to_attempt(), 1000);
    // Turned off, the schedule ends.
    policy.attempt_failed();
    ASSERT_TRUE(policy.due_ms());
    policy.set_enabled(false);
    EXPECT_EQ(policy.due_ms(), std::nullopt);
}

TEST_F(ReconnectPolicy, TheUsersOwnConnectAndDisconnectEndTheSchedule) {
    policy.set_enabled(true);
    policy.connection_lost();
    ASSERT_TRUE(policy.due_ms());
    policy.connect_asked();
    EXPECT_EQ(policy.due_ms(), std::nullopt);
    // Covers attempts the policy started itself. The user's own connect is not one of them.
    EXPECT_FALSE(policy.attempt_under_way());
    // The user's own attempt failing is not retried.
    policy.attempt_failed();
    EXPECT_EQ(policy.due_ms(), std::nullopt);

    policy.connection_lost();
    ASSERT_TRUE(policy.due_ms());
    policy.disconnect_asked();
    EXPECT_EQ(policy.due_ms(), std::nullopt);
    // After "&Disconnect" nothing brings the connection back by itself.
    policy.connection_lost();
    policy.network_lost();
    policy.network_back();
    EXPECT_EQ(policy.due_ms(), std::nullopt);
}

TEST_F(ReconnectPolicy, ARefusedLoginOrProtocolConflictIsNeverRetried) {
    policy.set_enabled(true);
    policy.connection_lost();
    run_to_attempt();
    policy.refused();
    // The refusal has to outlast this loss and the network going and coming back, or the client
    // would repeat the same refused login without end.
    policy.connection_lost();  // the server closes after refusing
    EXPECT_EQ(policy.due_ms(), std::nullopt);
    policy.network_lost();
    policy.network_back();
    EXPECT_EQ(policy.due_ms(), std::nullopt);
    // Until the user connects again, which lifts it.
    policy.connect_asked();
    policy.connection_lost();
    EXPECT_TRUE(policy.due_ms());
}

TEST_F(ReconnectPolicy, ABlockedAttemptStaysDueUntilNothingHoldsIt) {
    policy.set_enabled(true);
    policy.connection_lost();
    // Five seconds past the due time. Being held neither moves the due time nor counts as an
    // attempt, so the attempt can be taken as soon as nothing holds it.
    clock.now = *policy.due_ms() + 5000;
    EXPECT_FALSE(policy.take_due(true));
    EXPECT_FALSE(policy.take_due(true));
    EXPECT_EQ(policy.attempts(), 0);
    EXPECT_TRUE(policy.take_due(false));
    EXPECT_EQ(policy.attempts(), 1);
    EXPECT_FALSE(policy.take_due(false)) << "taken once";
}

TEST_F(ReconnectPolicy, AnAcceptedLoginStartsTheWaitsAgain) {
    policy.set_enabled(true);
    policy.connection_lost();
    // Four failures bring the next wait to 16000, so the 1000 further down can only come from the
    // accepted login.
    for (int i = 0; i < 4; ++i) {
        run_to_attempt();
        policy.attempt_failed();
    }
    run_to_attempt();
    policy.logged_in();
    EXPECT_EQ(policy.attempts(), 0);
    policy.connection_lost();
    EXPECT_EQ(run_to_attempt(), 1000);
    // A connection that is lost again before any login keeps growing the waits.
    policy.connection_lost();
    EXPECT_EQ(run_to_attempt(), 2000);
}

TEST_F(ReconnectPolicy, NoNetworkHoldsTheScheduleAndItsReturnStartsItAfresh) {
    policy.set_enabled(true);
    policy.connection_lost();
    // After three failures the next wait would be 8000. The return of the network has to bring it
    // back to 1000.
    for (int i = 0; i < 3; ++i) {
        run_to_attempt();
        policy.attempt_failed();
    }
    policy.network_lost();
    EXPECT_EQ(policy.due_ms(), std::nullopt);
    // Neither a loss nor a failure may set up a schedule while there is no network.
    policy.connection_lost();
    policy.attempt_failed();
    EXPECT_EQ(policy.due_ms(), std::nullopt);
    policy.network_back();
    EXPECT_EQ(run_to_attempt(), 1000);
    // A second "back" without a loss in between changes nothing.
    policy.attempt_failed();
    const auto due = policy.due_ms();
    policy.network_back();
    EXPECT_EQ(policy.due_ms(), due);
}

TEST_F(ReconnectPolicy, AnAttemptCutShortByTheNetworkIsTriedAgainWhenItIsBack) {
    policy.set_enabled(true);
    policy.connection_lost();
    run_to_attempt();
    policy.network_lost();  // the attempt ends without a failure of its own
    EXPECT_FALSE(policy.attempt_under_way());
    policy.network_back();
    // The wait is 1000 and not 2000: an attempt ended by the network does not make the waits grow.
    EXPECT_EQ(run_to_attempt(), 1000);
}

TEST_F(ReconnectPolicy, WakingConnectsAtOnceWhateverTheSettingSays) {
    struct Trow {
        const char* name;
        bool enabled;
        bool network_down_at_wake;
    };
    const Trow rows[] = {
        {"off, network up", false, false},
        {"on, network up", true, false},
        {"off, network comes back after the wake", false, true},
        {"on, network comes back after the wake", true, true},
    };
    for (const Trow& r : rows) {
        SCOPED_TRACE(r.name);
        // A new policy for each row, since the setting and the sleep state would carry over. The
        // clock is shared and keeps running, so due times are compared with its current value.
        Treconnect_policy p{clock, random};
        p.set_enabled(r.enabled);
        p.going_to_sleep();
        p.connection_lost();  // the sleep's own disconnect
        EXPECT_EQ(p.due_ms(), std::nullopt) << "nothing while asleep";
        // Reported before the wake, so waking finds no network and has to hold the connect until
        // it returns.
        if (r.network_down_at_wake) p.network_lost();
        p.woke();
        if (r.network_down_at_wake) {
            EXPECT_EQ(p.due_ms(), std::nullopt);
            clock.now += 7000;
            p.network_back();
        }
        // Due at once, without the usual first second. When the network came back 7000 ms later,
        // the due time is that moment and not the wake.
        EXPECT_EQ(p.due_ms(), clock.now);
        p.set_enabled(false);  // the wake's connect is the start-up's, not a retry
        EXPECT_EQ(p.due_ms(), clock.now);
        EXPECT_TRUE(p.take_due(false));
        EXPECT_EQ(p.quiet_attempt(), false);
        // Whether the attempt is quiet follows the setting at the time of asking, even for an
        // attempt already taken.
        p.set_enabled(r.enabled);
        EXPECT_EQ(p.quiet_attempt(), r.enabled);
        p.attempt_failed();
        EXPECT_EQ(p.due_ms().has_value(), r.enabled) << "a failed wake attempt is retried only when asked";
    }
}

TEST_F(ReconnectPolicy, WakingLiftsAnEarlierDisconnectOrRefusal) {
    policy.set_enabled(true);
    // Otherwise lasts until the user connects again. The wake has to lift it, or the client would
    // stay disconnected after each sleep.
    policy.refused();
    policy.going_to_sleep();
    policy.woke();
    EXPECT_TRUE(policy.take_due(false));
}

TEST(SleepPolicy, HangsUpWhatThisClientAskedForOrWhatTheSettingSays) {
    struct Trow {
        const char* name;
        uint32_t client;
        uint32_t line;
        bool offline_before_sleep;
        Tsleep_plan plan;
    };
    // The first flag is the hang-up: set when this client is dialing or online, or when the
    // setting is on and the line is established or manually opened. A line that is already closing
    // is left alone. The second is the disconnect, set for each client state here except
    // disconnected.
    const Trow rows[] = {
        {"disconnected", cs_disconnected, ls_closed, true, {false, false}},
        {"connected, not logged in", cs_server_found, ls_closed, true, {false, true}},
        {"logged in, line closed", cs_connected, ls_closed, true, {false, true}},
        {"logged in, line up for another client", cs_connected, ls_established, true, {true, true}},
        {"the same with the setting off", cs_connected, ls_established, false, {false, true}},
        {"line opened by hand, setting on", cs_connected, ls_manually_opened, true, {true, true}},
        {"line closing", cs_connected, ls_closing, true, {false, true}},
        {"this client online", cs_online, ls_established, false, {true, true}},
        {"this client dialing", cs_dialing, ls_dialing, false, {true, true}},
        {"this client hanging up", cs_hanging_up, ls_closing, false, {false, true}},
    };
    for (const Trow& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(plan_sleep(r.client, r.line, r.offline_before_sleep), r.plan);
    }
}

TEST(SleepPolicy, LockHeldWhileLoggedIn) {
    EXPECT_FALSE(sleep_lock_wanted(cs_disconnected));
    EXPECT_FALSE(sleep_lock_wanted(cs_server_found));
    for (uint32_t s : {cs_connected, cs_dialing, cs_online, cs_hanging_up})
        EXPECT_TRUE(sleep_lock_wanted(s));
}

TEST(SleepPolicy, GivesTheServerASecondLessThanTheLoginManagersLimit) {
    // The limit is in microseconds and cut to whole seconds before one is taken off: 5'999'999
    // counts as 5 and gives 4. No limit gives the same as 5 seconds. The result stays between 1
    // and 10, so a limit of 0 must not wrap below zero and the largest value must not overflow.
    EXPECT_EQ(sleep_wait_seconds(std::nullopt), 4);
    EXPECT_EQ(sleep_wait_seconds(5'000'000), 4);
    EXPECT_EQ(sleep_wait_seconds(5'999'999), 4);
    EXPECT_EQ(sleep_wait_seconds(3'000'000), 2);
    EXPECT_EQ(sleep_wait_seconds(1'000'000), 1);
    EXPECT_EQ(sleep_wait_seconds(0), 1);
    EXPECT_EQ(sleep_wait_seconds(90'000'000), 10);
    EXPECT_EQ(sleep_wait_seconds(UINT64_MAX), 10);
}

}  // namespace
