// What the usage tracker makes of the client's events: when a session opens and ends,
// why it ended, and which figures it keeps. Each row is a run of events; the clock moves
// one second per step.

#include "history/usage_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "protocol/client_states.h"
#include "protocol/qvp3_command.h"

namespace {

// Time stands still unless a test writes ms, so timestamps can be compared exactly with the clock
// after the last event.
class Tstep_clock final : public Twall_clock {
public:
    int64_t now_ms() const override { return ms; }
    int64_t ms = 1'700'000'000'000;
};

// Feeds events to one tracker and gathers what it hands out. The clock is declared before the
// tracker because members are built in that order and the tracker is constructed from it. A test
// must call collect() before it looks at sessions or reports.
struct Trig {
    Tstep_clock clock;
    Tusage_tracker tracker{clock};
    std::vector<Tsession_record> sessions;  // the last state of each session written
    // Appended in the order drained and never merged, so its size counts the reports taken.
    std::vector<Treport_record> reports;

    void tick() { clock.ms += 1000; }
    void states(uint32_t client, uint32_t line, int32_t channels = 1) {
        tick();
        tracker.states_set(client, line, channels);
    }
    // Bytes and seconds are running totals of the session, not increments; the rates stand for
    // themselves. The two zeros fill figures that these tests leave out.
    void report(int32_t down_rate, int32_t up_rate, int32_t down_bytes, int32_t up_bytes, int32_t secs) {
        tick();
        tracker.traffic_report({down_rate, 0, down_bytes, up_rate, 0, up_bytes, secs});
    }
    // Passes on only the outcome and does not move the clock. The session ends with the line
    // change that a case sends afterwards, which then takes its reason from here.
    void hangup(bool download, bool upload, bool time) {
        Tautohangup_outcome o;
        o.download_idle = download;
        o.upload_idle = upload;
        o.online_time = time;
        tracker.autohangup_evaluated(o);
    }
    // Drains the tracker as the writer would, keeping each session's latest row.
    void collect() {
        Tusage_batch b = tracker.take_batch();
        for (const Tsession_record& s : b.sessions) {
            // Matching by key lets a session that was drained while open and again after its end
            // stay one entry, with the newer row replacing the older.
            auto it = std::find_if(sessions.begin(), sessions.end(), [&](auto& x) { return x.key == s.key; });
            if (it == sessions.end())
                sessions.push_back(s);
            else
                *it = s;
        }
        reports.insert(reports.end(), b.reports.begin(), b.reports.end());
    }
};

// Logged in, the line comes up with this client online, two reports.
void online_with_traffic(Trig& r) {
    // Every case starts from the state these steps leave: session open, totals 40,000 bytes down,
    // 2,500 up and 6 s. The peaks come from different reports, 9000 down from the second and 300
    // up from the first, so keeping only the last rates would show.
    r.states(cs_connected, ls_closed, 0);
    r.states(cs_dialing, ls_dialing, 0);
    r.states(cs_online, ls_established, 1);
    r.report(4000, 300, 10'000, 2'000, 3);
    r.report(9000, 100, 40'000, 2'500, 6);
}

// One way for a session to end: after_traffic runs on the open session, and expected is the reason
// that must be recorded.
struct Tend_case {
    const char* name;
    std::function<void(Trig&)> after_traffic;
    Tsession_end expected;
};

class SessionEnd : public ::testing::TestWithParam<Tend_case> {};

// Drains twice, before and after the end. The size stays 1 only if the ending rewrites the row
// under the same key. The totals must be the last report's (40,000, not 10,000 + 40,000), while
// the peaks are maxima over both reports.
TEST_P(SessionEnd, EndsForItsReasonWithTheLastReportsFigures) {
    Trig r;
    online_with_traffic(r);
    r.collect();
    ASSERT_EQ(r.sessions.size(), 1u);
    EXPECT_FALSE(r.sessions[0].end_ms);  // written while still open

    GetParam().after_traffic(r);
    r.collect();
    ASSERT_EQ(r.sessions.size(), 1u);
    const Tsession_record& s = r.sessions[0];
    EXPECT_EQ(s.end, GetParam().expected) << end_code(s.end);
    ASSERT_TRUE(s.end_ms);
    EXPECT_GE(*s.end_ms, s.start_ms);
    EXPECT_EQ(s.online_secs, 6);
    EXPECT_EQ(s.down_bytes, 40'000);
    EXPECT_EQ(s.up_bytes, 2'500);
    EXPECT_EQ(s.peak_down_rate, 9000);
    EXPECT_EQ(s.peak_up_rate, 300);
    EXPECT_TRUE(s.self_online);
    EXPECT_FALSE(r.tracker.session_open());
}

// The name of each case becomes part of the test's name, so it has to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Reasons, SessionEnd,
    ::testing::Values(
        Tend_case{"OfflineButton",
                  [](Trig& r) {
                      r.tracker.offline_asked();
                      r.states(cs_hanging_up, ls_established);
                      r.states(cs_hanging_up, ls_closing);
                  },
                  Tsession_end::offline},
        Tend_case{"AutohangupDownload",
                  [](Trig& r) {
                      r.hangup(true, true, false);  // both idle: the download names it
                      // The closing line is enough to end the session; no ls_closed follows here,
                      // yet an end time is expected.
                      r.states(cs_hanging_up, ls_closing);
                  },
                  Tsession_end::autohangup_download},
        Tend_case{"AutohangupUpload",
                  [](Trig& r) {
                      r.hangup(false, true, false);
                      r.states(cs_hanging_up, ls_closing);
                  },
                  Tsession_end::autohangup_upload},
        Tend_case{"AutohangupOnlineTime",
                  [](Trig& r) {
                      r.hangup(false, false, true);
                      r.states(cs_hanging_up, ls_closing);
                  },
                  Tsession_end::autohangup_time},
        Tend_case{"LineClosedUnasked", [](Trig& r) { r.states(cs_connected, ls_closed, 0); }, Tsession_end::other},
        Tend_case{"CloseErrorUnasked", [](Trig& r) { r.states(cs_connected, ls_close_error, 0); }, Tsession_end::other},
        Tend_case{"ConnectionDropped",
                  [](Trig& r) {
                      r.states(cs_disconnected, ls_established);  // the disconnect handler's state
                      r.tracker.connection_lost();
                  },
                  Tsession_end::connection_lost},
        Tend_case{"UserDisconnect",
                  [](Trig& r) {
                      r.tracker.set_disconnect_asked(true);
                      // The line is still given as established, so it is the client's disconnected
                      // state that ends the session.
                      r.states(cs_disconnected, ls_established);
                  },
                  Tsession_end::disconnected},
        Tend_case{"UserDisconnectAsTold",
                  [](Trig& r) {
                      // The command itself must have the same effect as set_disconnect_asked(true)
                      // in the case above.
                      r.tracker.command_asked(cmd_disconnect);
                      r.states(cs_disconnected, ls_established);
                  },
                  Tsession_end::disconnected},
        Tend_case{"OfflineAsTold",
                  [](Trig& r) {
                      r.tracker.command_asked(cmd_offline);
                      r.states(cs_hanging_up, ls_closing);
                  },
                  Tsession_end::offline},
        Tend_case{"ProgramExit",
                  [](Trig& r) {
                      r.tracker.program_exiting();
                      // the exit's disconnect comes after and changes nothing
                      r.states(cs_disconnected, ls_established);
                      // Had this report still counted, the totals would fall from 40,000 bytes and
                      // 6 s to 1 and 1.
                      r.report(1, 1, 1, 1, 1);
                  },
                  Tsession_end::program_exit},
        Tend_case{"SleepHungUpTheLine",
                  [](Trig& r) {
                      // cmd_offline before sleep: the line goes down before the disconnect.
                      r.tracker.set_sleeping(true);
                      // Both reasons are present at once; sleep must win over the offline request.
                      r.tracker.offline_asked();
                      r.states(cs_hanging_up, ls_closing);
                      r.states(cs_disconnected, ls_closed);
                      // Cleared before the rows are drained, so the reason has to be fixed when
                      // the session ends, not when it is written.
                      r.tracker.set_sleeping(false);
                  },
                  Tsession_end::sleep},
        Tend_case{"SleepDisconnectWithTheLineUp",
                  [](Trig& r) {
                      // The server ends the connection before its line report.
                      r.tracker.set_sleeping(true);
                      r.states(cs_disconnected, ls_established);
                      r.tracker.connection_lost();
                      r.tracker.set_sleeping(false);
                  },
                  Tsession_end::sleep},
        Tend_case{"OfflineRequestThatTheLineOutlived",
                  [](Trig& r) {
                      // Others keep the line up; it goes down much later, not by us.
                      r.tracker.offline_asked();
                      r.states(cs_connected, ls_established);
                      // Runs request_reports + 1 times, one report more than the constant, so that
                      // the request no longer explains the close. The totals repeat the earlier
                      // ones and the rates stay below the peaks, which keeps the shared
                      // expectations valid.
                      for (int i = 0; i <= Tusage_tracker::request_reports; ++i)
                          r.report(10, 10, 40'000, 2'500, 6);
                      r.states(cs_connected, ls_closed, 0);
                  },
                  Tsession_end::other}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UsageTracker, OpensOnlyForALineThatIsUpWhileLoggedIn) {
    Trig r;
    r.states(cs_server_found, ls_established);  // no headers yet: the line is not seen
    r.states(cs_connected, ls_dialing, 0);
    r.collect();
    EXPECT_TRUE(r.sessions.empty());

    r.states(cs_connected, ls_manually_opened, 2);  // someone else's line, opened by hand
    r.report(5, 5, 100, 100, 1);
    r.collect();
    ASSERT_EQ(r.sessions.size(), 1u);
    // The client was only connected while the line was up, never online itself.
    EXPECT_FALSE(r.sessions[0].self_online);
    EXPECT_EQ(r.sessions[0].channels, 2);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].session_key, r.sessions[0].key);
}

TEST(UsageTracker, KeepsTheMostChannelsAndSeparatesRunsOfTheLine) {
    Trig r;
    r.states(cs_online, ls_established, 1);
    r.states(cs_online, ls_established, 2);
    r.states(cs_online, ls_established, 1);
    r.states(cs_connected, ls_closed, 0);
    r.report(1, 1, 1, 1, 1);  // a stray report between runs belongs to none
    r.states(cs_online, ls_established, 1);
    r.collect();
    ASSERT_EQ(r.sessions.size(), 2u);
    EXPECT_EQ(r.sessions[0].channels, 2);
    EXPECT_NE(r.sessions[0].key, r.sessions[1].key);
    EXPECT_TRUE(r.sessions[0].end_ms);
    EXPECT_FALSE(r.sessions[1].end_ms);
    ASSERT_EQ(r.reports.size(), 1u);
    // Key 0 marks a report that belongs to no session.
    EXPECT_EQ(r.reports[0].session_key, 0);
}

TEST(UsageTracker, ABatchHoldsEachChangedSessionOnceAndEveryReport) {
    Trig r;
    r.states(cs_online, ls_established, 1);
    for (int i = 1; i <= 5; ++i)
        r.report(i * 100, i, i * 1000, i, i * 3);
    // Six events touched the session, but the batch holds it once, in its latest state: 5 * 3 = 15
    // s.
    const Tusage_batch b = r.tracker.take_batch();
    ASSERT_EQ(b.sessions.size(), 1u);
    EXPECT_EQ(b.sessions[0].online_secs, 15);
    EXPECT_EQ(b.sessions[0].last_seen_ms, r.clock.ms);
    ASSERT_EQ(b.reports.size(), 5u);
    EXPECT_EQ(b.reports[4].t_ms, r.clock.ms);
    EXPECT_EQ(b.reports[4].down_bytes, 5000);
    // The session is still open here; being open alone does not put it in a batch again.
    EXPECT_TRUE(r.tracker.take_batch().empty());  // nothing new, nothing to write
}

}  // namespace

// A disconnect the user asked for names the end of its own connection only; the next
// connection that drops is lost, not disconnected.
TEST(UsageTracker, ADisconnectExplainsOnlyTheConnectionItWasAskedIn) {
    Trig r;
    online_with_traffic(r);
    r.tracker.command_asked(cmd_disconnect);
    r.states(cs_disconnected, ls_established);
    r.states(cs_disconnected, ls_closed);  // the next attempt
    online_with_traffic(r);
    // No connection_lost() call and no new request: the disconnected state alone must give
    // connection_lost, which fails if the first connection's request is still remembered.
    r.states(cs_disconnected, ls_established);
    r.collect();
    ASSERT_EQ(r.sessions.size(), 2u);
    EXPECT_EQ(r.sessions[0].end, Tsession_end::disconnected) << end_code(r.sessions[0].end);
    EXPECT_EQ(r.sessions[1].end, Tsession_end::connection_lost) << end_code(r.sessions[1].end);
}
