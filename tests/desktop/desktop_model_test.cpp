// The desktop integration's decisions without Qt: the tray picture for each state, the
// notifications a run of events calls for, and the status line.

#include "desktop/desktop_model.h"

#include <gtest/gtest.h>

#include "protocol/client_states.h"

namespace {

// One case for tray_picture: the three inputs, the picture they must give, and a name that is
// printed when the case fails.
struct Tpicture_row {
    const char* name;
    uint32_t client, line;
    int32_t channels;
    Ttray_picture expected;
};

TEST(TrayPicture, FollowsClientLineAndChannels) {
    // The rows fix which input wins. Without a login the line's state and channels are ignored, so
    // a disconnected client with an established line on 2 channels still shows disconnected. Once
    // logged in, a line that is up outranks the client's state: hanging up with the line
    // established shows online_one, while hanging up with it closed shows dialing. The channel
    // count picks between the two online pictures and nothing else, as the closing line with 1
    // channel shows.
    const Tpicture_row rows[] = {
        {"no connection, a stale line", cs_disconnected, ls_established, 2, Ttray_picture::disconnected},
        {"server found, line not known yet", cs_server_found, ls_established, 1, Ttray_picture::connected},
        {"logged in, line closed", cs_connected, ls_closed, 0, Ttray_picture::connected},
        {"logged in, close error", cs_connected, ls_close_error, 0, Ttray_picture::connected},
        {"this client dials", cs_dialing, ls_closed, 0, Ttray_picture::dialing},
        {"another client dials", cs_connected, ls_dialing, 0, Ttray_picture::dialing},
        {"line closing", cs_connected, ls_closing, 1, Ttray_picture::dialing},
        {"hanging up, line closed already", cs_hanging_up, ls_closed, 0, Ttray_picture::dialing},
        {"online on one channel", cs_online, ls_established, 1, Ttray_picture::online_one},
        {"online on two channels", cs_online, ls_established, 2, Ttray_picture::online_two},
        {"line up for another client", cs_connected, ls_established, 1, Ttray_picture::online_one},
        {"opened by hand on two", cs_connected, ls_manually_opened, 2, Ttray_picture::online_two},
        {"hanging up while the line is up", cs_hanging_up, ls_established, 1, Ttray_picture::online_one},
    };
    for (const auto& r : rows)
        EXPECT_EQ(tray_picture(r.client, r.line, r.channels), r.expected) << r.name;
}

// Reduces notes to their English summaries in order, so that comparing with a whole vector also
// checks how many notes came and in which sequence. An empty result means that nothing was told.
std::vector<std::string> summaries(const std::vector<Tnote>& notes) {
    std::vector<std::string> out;
    for (const auto& n : notes)
        out.push_back(n.summary.english());
    return out;
}

TEST(NotePlanner, LineUpAndDownAreToldOnceEach) {
    // The planner keeps state between calls and tells changes, so the calls below form one
    // sequence and can't be reordered.
    Tnote_planner p;
    // A line found closed at the first call is no change: a new planner starts with the line
    // regarded as not up.
    EXPECT_TRUE(p.states_set(cs_connected, ls_closed).empty());
    EXPECT_EQ(summaries(p.states_set(cs_connected, ls_established)), std::vector<std::string>{"Line established"});
    EXPECT_TRUE(p.states_set(cs_online, ls_established).empty()) << "still up: nothing new";
    // Established and manually opened both count as up, so moving from one to the other is no new
    // session.
    EXPECT_TRUE(p.states_set(cs_online, ls_manually_opened).empty());
    EXPECT_TRUE(p.states_set(cs_hanging_up, ls_closing).empty()) << "closing is not closed yet";
    EXPECT_EQ(summaries(p.states_set(cs_connected, ls_closed)), std::vector<std::string>{"Line closed"});
    EXPECT_TRUE(p.states_set(cs_connected, ls_closed).empty());
}

TEST(NotePlanner, ClosingNoteCarriesTheLastReportOfTheSession) {
    Tnote_planner p;
    p.traffic_report({.down_bytes = 999999, .online_secs = 50});  // before the line is up: not counted
    p.states_set(cs_online, ls_established);
    // Report figures are totals, so the last one stands for the session and nothing is added up.
    // The body is derived from them: 3725 s is 1:02:05, 5 * 1024 * 1024 bytes are 5120 KB, and
    // 2047 bytes are 1 KB because the division by 1024 rounds down.
    p.traffic_report(
        {.down_rate = 10, .down_bytes = 5 * 1024 * 1024, .up_rate = 2, .up_bytes = 2047, .online_secs = 3725});
    const auto notes = p.states_set(cs_connected, ls_closed);
    // ASSERT rather than EXPECT, because the lines below index notes[0] and must not run on an
    // empty vector.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].summary.english(), "Line closed");
    EXPECT_EQ(notes[0].body.english(), "Online 1:02:05, 5120 KB down, 1 KB up.");

    p.states_set(cs_online, ls_established);  // a new session starts from nothing
    // No report came in this session, so zeros are expected; figures left from the first session
    // would show up here as 1:02:05.
    EXPECT_EQ(p.states_set(cs_connected, ls_closed)[0].body.english(), "Online 0:00:00, 0 KB down, 0 KB up.");
}

TEST(NotePlanner, StatesWithoutALoginTellNothingAndALossEndsTheSession) {
    Tnote_planner p;
    p.states_set(cs_online, ls_established);
    // The loss is told as a single note, without a "Line closed" beside it, although the line was
    // up until then.
    EXPECT_EQ(summaries(p.connection_lost()), std::vector<std::string>{"Connection to the server lost"});
    EXPECT_TRUE(p.states_set(cs_disconnected, ls_established).empty()) << "the line's state is stale";
    EXPECT_TRUE(p.states_set(cs_server_found, ls_established).empty());
    // The loss also made the planner forget that the line was up. The first state after a new
    // login therefore counts as a fresh rise, even though the line never reported closed.
    EXPECT_EQ(summaries(p.states_set(cs_connected, ls_established)), std::vector<std::string>{"Line established"});
}

// One autohangup result and the summaries it must produce; an empty list means that no note may
// appear.
struct Toutcome_row {
    const char* name;
    Tautohangup_outcome outcome;
    std::vector<std::string> summaries;
};

TEST(NotePlanner, IdleWarningOneReportBeforeTheHangupAndTheHangupsReasons) {
    // The warning is due when either direction's count is one below the interval, as with 2 of 3.
    // With interval 1 that would already be true at a count of 0, on every busy report, so no
    // warning may come there. Intervals of 0 or less switch idle hangup off, whatever the counts
    // are. Once a reason flag is set, the hangup note takes the warning's place.
    const Toutcome_row rows[] = {
        {"download one short",
         {.up_idle_count = 0, .down_idle_count = 2, .interval = 3},
         {"Line idle: hanging up at the next report"}},
        {"upload one short",
         {.up_idle_count = 2, .down_idle_count = 0, .interval = 3},
         {"Line idle: hanging up at the next report"}},
        {"two short", {.up_idle_count = 0, .down_idle_count = 1, .interval = 3}, {}},
        {"interval 1: no report to warn before", {.up_idle_count = 0, .down_idle_count = 0, .interval = 1}, {}},
        {"interval 0: idle never hangs up", {.up_idle_count = 0, .down_idle_count = 5, .interval = 0}, {}},
        {"negative interval", {.up_idle_count = 0, .down_idle_count = 0, .interval = -1}, {}},
        {"hung up for idle download",
         {.download_idle = true, .down_idle_count = 3, .interval = 3},
         {"Automatic hangup"}},
    };
    for (const auto& r : rows) {
        // A new planner for each row, since it remembers the reasons it told last and one row
        // could silence the next.
        Tnote_planner p;
        EXPECT_EQ(summaries(p.autohangup_evaluated(r.outcome)), r.summaries) << r.name;
    }
}

TEST(NotePlanner, WarningOffersStayOnlineAndNamesTheDirection) {
    Tnote_planner p;
    // Both directions reach 2 of 3 together and must share one note that names download first, not
    // raise two.
    const auto notes = p.autohangup_evaluated({.up_idle_count = 2, .down_idle_count = 2, .interval = 3});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].stay_online_action);
    EXPECT_EQ(notes[0].body.english(), "The download and upload stayed below its limit for 2 of 3 reports.");
}

TEST(NotePlanner, HangupSaysWhyOnceWhileTheReasonsStayTheSame) {
    Tnote_planner p;
    const Tautohangup_outcome idle_and_time{.download_idle = true,
                                            .online_time = true,
                                            .down_idle_count = 3,
                                            .interval = 3};
    const auto first = p.autohangup_evaluated(idle_and_time);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].body.english(), "Hanging up: download idle, online-time limit.");
    EXPECT_FALSE(first[0].stay_online_action);
    // The same set of reasons as in the previous call stays silent, so a hangup repeated with each
    // report doesn't flood the user.
    EXPECT_TRUE(p.autohangup_evaluated(idle_and_time).empty()) << "queued again, not told again";
    Tautohangup_outcome both_idle = idle_and_time;
    both_idle.upload_idle = true;
    // One more reason makes the set a different one, so a new note comes and lists all the
    // reasons, not just the added one.
    EXPECT_EQ(p.autohangup_evaluated(both_idle)[0].body.english(),
              "Hanging up: download idle, upload idle, online-time limit.");
    // With no reason flag set, the remembered reasons are cleared, which is why the same both_idle
    // is told again below.
    p.autohangup_evaluated({.interval = 3});  // a busy report ends the run
    EXPECT_EQ(p.autohangup_evaluated(both_idle).size(), 1u);
}

TEST(StatusLine, SaysStatesFiguresAndTheAutomaticHangup) {
    Tclient_snapshot s;
    s.client_text = "ONLINE";
    s.line_text = "ESTABLISHED";
    s.channels = 2;
    // 312 s are shown as 0:05:12. The totals are cut to whole KB, 4096 to 4 and 1500 to 1, while
    // the rates stay in bytes.
    s.traffic = {.down_rate = 1200, .down_bytes = 4096, .up_rate = 30, .up_bytes = 1500, .online_secs = 312};
    s.automatic_hangup = true;
    EXPECT_EQ(status_line(s),
              "ONLINE, line ESTABLISHED, 2 channels, online 0:05:12, down 1200 B/s (4 KB), "
              "up 30 B/s (1 KB), automatic hangup on");
    s.channels = 1;
    s.automatic_hangup = false;
    // The first 32 characters end at "chan", so this checks the number but leaves the word's
    // ending open.
    EXPECT_EQ(status_line(s).substr(0, 32), "ONLINE, line ESTABLISHED, 1 chan");
    EXPECT_TRUE(status_line(s).ends_with("automatic hangup off"));
}

}  // namespace
