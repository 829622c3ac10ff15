/*
 * Sends server packets through the real engine into the dispatch and compares the shared log with
 * the expected effects, so both what happens and in which order are checked. A packet goes in
 * through receive(), the engine hands it to the dispatch, and the fakes for socket, state, views
 * and boxes append their lines to one log. Tests that run several cases reuse one fixture, so they
 * clear the log or set the state again between cases. The last part puts a scripted line budget
 * behind a second dispatch.
 */
#include <gtest/gtest.h>

#include <climits>

#include "tests/unit/protocol/dispatch_fixture.h"

using namespace logic_test;

namespace {

// Narrows the log to the effects whose order is under test, so view updates don't have to be
// spelled out in each expectation.
const std::initializer_list<std::string_view> order_prefixes = {"send",   "socket closed", "box",
                                                                "notice", "front",         "state"};

struct Message_case {
    int32_t code;
    Tlog effects;
};

// Where an acknowledgement is expected it comes before any box or close, since nothing can be sent
// once the socket is closed. The cmd_terminated case expects none at all.
TEST_F(DispatchTest, ServerMessagesAckBoxAndCloseInTheirOrder) {
    const Message_case cases[] = {
        // The connection is closed before the box for a failed login...
        {cmd_auth_failed,
         {"send ack 1000", "socket closed",
          "box [Authentication failed.\nCheck your username and password.] QVR message"}},
        // ...and after it for a refusal and a server shutting down.
        {cmd_refused,
         {"send ack 1006", "box [Server refused to execute your previous command.] QVR message", "socket closed"}},
        {cmd_channel_failed, {"send ack 1007", "front", "notice [ISDN channel operation failed.] QVR message"}},
        {cmd_disconnect, {"send ack 2001", "socket closed"}},
        {cmd_terminated, {"front", "box [Server was terminated cleanly right now!] QVR message", "socket closed"}},
        {1002, {"send ack 1002"}},
        {1004, {"send ack 1004"}},
        {2500, {"send ack 2500"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Several cases end with a closed socket, and the next one needs an open connection to
        // send its acknowledgement.
        socket.active = socket.connected = true;  // connected again
        log.clear();
        receive(server_packet(c.code));
        EXPECT_EQ(only(log, order_prefixes), c.effects);
    }
}

TEST_F(DispatchTest, BoxOfAClosingMessageSeesTheConnectionAlreadyClosed) {
    // Within the auth-failed box the engine has been reset already: a packet that followed
    // in the same read is gone.
    auto stream = server_packet(cmd_auth_failed);
    const auto more = server_packet(cmd_channel_failed);
    // Joining both packets makes them arrive in a single read, so the second is already buffered
    // when the first one closes the connection.
    stream.insert(stream.end(), more.begin(), more.end());
    // This runs while the box is up. An empty buffer at that moment shows that the close, and the
    // engine reset made by the disconnect event, came before the box and not after it returned.
    app.inside_next_box = [&] { EXPECT_EQ(engine.fill(), 0); };
    receive(stream);
    EXPECT_EQ(only(log, {"box"}).size(), 1u);
    EXPECT_EQ(engine.fill(), 0);
}

struct Status_case {
    const char* name;
    Tstatus_fields fields;
    Tlog effects;
};

TEST_F(DispatchTest, HeaderStatusFieldsGoToTheStateMachineFirst) {
    const Status_case cases[] = {
        {"no status", {0, 5, 1, 2, 2}, {"send ack 1004"}},
        {"own line", {1, 5, 1, 2, 2}, {"send ack 1004", "state client 5", "state line 2", "state channels 2"}},
        {"other line", {1, 5, 2, 2, 2}, {"send ack 1004", "state client 5"}},
        {"any non-zero has_status",
         {7, 4, 1, 1, 1},
         {"send ack 1004", "state client 4", "state line 1", "state channels 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // Code 1004 has no effect of its own beyond the acknowledgement, so the whole log can be
        // compared and any stray state call would show.
        receive(server_packet(1004, c.fields));
        EXPECT_EQ(log, c.effects);
    }
    // The state comes before the command's own effects.
    log.clear();
    receive(server_packet(cmd_channel_failed, status_of(3, 0)));
    EXPECT_EQ(only(log, order_prefixes), (Tlog{"send ack 1007", "state client 3", "state line 0", "state channels 1",
                                               "front", "notice [ISDN channel operation failed.] QVR message"}));
}

TEST_F(DispatchTest, StatusReportShowsHeaderLineAndChannelsWithoutTouchingTheState) {
    // The status flag is 0, so the state machine must hear nothing, yet line state 2 and channel
    // count 1 from the same header still reach the labels.
    auto p = server_packet(cmd_status_report, {0, 5, 1, 2, 1});
    // Two 16-bit numbers with the low byte first: FF FF is 65535, which must not turn into -1, and
    // 02 00 is 2.
    p[32] = 0xFF, p[33] = 0xFF, p[34] = 0x02, p[35] = 0x00;
    receive(p);
    EXPECT_EQ(log, (Tlog{"send ack 1003", "lb_regged=65535", "lb_online=2", "lb_constatus=2", "lb_channels=1"}));
}

TEST_F(DispatchTest, TrafficReportWritesTheViewInOrderThenSyncsTheMiniDisplay) {
    // The mini display reads the state's figures: they are there when it syncs.
    Ttraffic_figures seen{};
    // set_traffic writes no log line, so its place in the order is checked by copying the state's
    // figures at the moment of the sync.
    minidisp.on_sync_values = [&] { seen = state.traffic; };
    // The expected texts follow from these figures: 2048 and 3072 bytes are 2 and 3 KB, and 3725
    // seconds are 1 hour, 2 minutes and 5 seconds. Rates of 4050 and 810 against a full scale of
    // 8100 give bars of 50 and 10.
    receive(traffic_packet({.down_rate = 4050,
                            .down_rate_l = 11,
                            .down_bytes = 2048,
                            .up_rate = 810,
                            .up_rate_l = 12,
                            .up_bytes = 3072,
                            .online_secs = 3725}));
    EXPECT_EQ(log, (Tlog{"lb_up=810", "lb_tup=3", "lb_down=4050", "lb_tdown=2", "panel0=1:02:05", "lb_upl=12",
                         "lb_downl=11", "pb_down=50", "pb_up=10", "minidisp sync_values"}));
    // The state holds the same figures for every other view.
    EXPECT_EQ(state.traffic.down_rate, 4050);
    EXPECT_EQ(state.traffic.up_bytes, 3072);
    EXPECT_EQ(state.traffic.online_secs, 3725);
    EXPECT_EQ(seen, state.traffic);
}

struct Traffic_case {
    const char* name;
    Ttraffic_figures fields;
    int32_t maxtput;
    Ttraffic_label label;
    std::string text;
    int32_t pb_down;
};

TEST_F(DispatchTest, TrafficNumbers) {
    using L = Ttraffic_label;
    // Bars are percentages held within 0 to 100: 9000 of 8100 would be 111 and shows 100. The
    // largest rate times 100 doesn't fit in 32 bits, so the calculation needs a wider type. Two
    // negatives must not cancel out, or -4050 of -8100 would show 50. KB are cut toward zero:
    // -2047 bytes give -1, where an arithmetic shift would give -2.
    const Traffic_case cases[] = {
        {"half the throughput", {.down_rate = 4050}, 8100, L::lb_down, "4050", 50},
        {"above the throughput", {.down_rate = 9000}, 8100, L::lb_down, "9000", 100},
        {"negative rate", {.down_rate = -5}, 8100, L::lb_down, "-5", 0},
        {"most negative rate", {.down_rate = INT32_MIN}, 8100, L::lb_down, "-2147483648", 0},
        {"largest rate", {.down_rate = INT32_MAX}, 8100, L::lb_down, "2147483647", 100},
        {"1023 bytes", {.down_bytes = 1023}, 8100, L::lb_tdown, "0", 0},
        {"1024 bytes", {.down_bytes = 1024}, 8100, L::lb_tdown, "1", 0},
        {"5 MB", {.down_bytes = 5242880}, 8100, L::lb_tdown, "5120", 0},
        {"-1 bytes", {.down_bytes = -1}, 8100, L::lb_tdown, "0", 0},
        {"-1024 bytes", {.down_bytes = -1024}, 8100, L::lb_tdown, "-1", 0},
        {"upload KB", {.up_bytes = -2047}, 8100, L::lb_tup, "-1", 0},
        // Without a positive full scale the bars stay empty, and nothing fails.
        {"no throughput", {.down_rate = 4050}, 0, L::lb_down, "4050", 0},
        {"negative throughput", {.down_rate = -4050}, -8100, L::lb_down, "-4050", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->maxtput = c.maxtput;
        log.clear();
        receive(traffic_packet(c.fields));
        EXPECT_EQ(traffic.labels[c.label], c.text);
        EXPECT_EQ(traffic.bars[Ttraffic_bar::pb_down], c.pb_down);
        EXPECT_EQ(log.back(), "minidisp sync_values");
    }
}

TEST_F(DispatchTest, OnlineTimeInThePanel) {
    // Hours are not folded into days: 90061 is 25 hours, 1 minute and 1 second. INT32_MAX leaves
    // 847 seconds after 596523 full hours, which is 14:07.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0:00:00"},    {59, "0:00:59"},        {61, "0:01:01"},     {3599, "0:59:59"},
        {3600, "1:00:00"}, {360000, "100:00:00"},  {90061, "25:01:01"}, {INT32_MAX, "596523:14:07"},
        {-1, "0:00:00"},   {INT32_MIN, "0:00:00"},  // no valid time: shown as none
    };
    for (auto [secs, text] : cases) {
        SCOPED_TRACE(secs);
        receive(traffic_packet({.online_secs = secs}));
        EXPECT_EQ(traffic.online_time, text);
    }
}

TEST_F(DispatchTest, AutomaticHangupRunsLastAndOnlyWhileChecked) {
    settings->autohangup->interval = -1;  // every evaluated report hangs up
    settings->maxtput = 0;                // and a zero full scale stops nothing
    state.autohangup = false;
    // A rate of 5 would count as idle, so a count still at 0 shows that the evaluation was skipped
    // altogether, not just its command.
    receive(traffic_packet({.down_rate = 5}));
    EXPECT_EQ(only(log, {"send"}), Tlog{});
    EXPECT_EQ(runtime.down_idle_count, 0);

    state.autohangup = true;
    log.clear();
    receive(traffic_packet({.down_rate = 5}));
    // The hangup comes after the mini display's sync, so the views already show the report that
    // caused it.
    EXPECT_EQ(only(log, {"pb_", "minidisp", "send"}), (Tlog{"pb_down=0", "pb_up=0", "minidisp sync_values", "send 3"}));
}

TEST_F(DispatchTest, IdleCountsAreKeptWhileAutomaticHangupIsUnchecked) {
    state.autohangup = true;
    receive(traffic_packet({.down_rate = 5}));
    receive(traffic_packet({.down_rate = 5}));
    EXPECT_EQ(runtime.down_idle_count, 2);

    state.autohangup = false;
    // Four busy reports would reset the count if they were evaluated. It stays at 2, so the single
    // idle report after switching back on makes 3, the default interval, and hangs up.
    for (int i = 0; i < 4; ++i)
        receive(traffic_packet({.down_rate = 5000}));
    EXPECT_EQ(runtime.down_idle_count, 2);

    state.autohangup = true;
    log.clear();
    receive(traffic_packet({.down_rate = 0}));
    EXPECT_EQ(runtime.down_idle_count, 3);
    EXPECT_EQ(only(log, {"send"}), Tlog{"send 3"});
}

// The number in a parameter's name is the offset of its text within the payload. The view c writes
// straight into the bytes of p, so the returned packet carries the texts.
std::vector<uint8_t> call_packet(std::string_view t0, std::string_view t20, std::string_view t40, std::string_view t49,
                                 std::string_view t53, std::string_view t57) {
    auto p = server_packet(cmd_incoming_call);
    const auto c = qvp3::Tpayload_view<uint8_t>(p.data()).call();
    c.set_text_0(t0), c.set_text_20(t20), c.set_text_40(t40);
    c.set_text_49(t49), c.set_text_53(t53), c.set_text_57(t57);
    return p;
}

TEST_F(DispatchTest, IncomingCallAppendsSelectsAndCounts) {
    receive(call_packet("A", "B", "C", "D", "E", "F"));
    // The text at offset 40 is shown last, after those at 49, 53 and 57.
    EXPECT_EQ(log, (Tlog{"call+ [A -> B: D E F C]", "call select 0", "lb_calls=1"}));

    log.clear();
    // A call without any texts is still listed and counted, and the separators stay. The selection
    // moves to the newest entry, index 1.
    receive(call_packet("", "", "", "", "", ""));
    EXPECT_EQ(log, (Tlog{"call+ [ -> :    ]", "call select 1", "lb_calls=2"}));
}

TEST_F(DispatchTest, IncomingCallTextsThatFillTheirFieldsEndWithTheField) {
    // No NUL in any field: each text is its whole field and no more.
    receive(call_packet("01234567890123456789", "abcdefghijklmnopqrst", "987654321", "wxyz", "WXYZ", "VWXYZ"));
    ASSERT_EQ(traffic.calls.size(), 1u);
    EXPECT_EQ(traffic.calls[0], "01234567890123456789 -> abcdefghijklmnopqrst: wxyz WXYZ VWXYZ 987654321");
}

TEST_F(DispatchTest, IncomingCallBoxWhenWanted) {
    // The call is listed, selected and counted before the notice, so the list is up to date when
    // the notice appears.
    settings->showisdn = true;
    receive(call_packet("A", "B", "C", "D", "E", "F"));
    EXPECT_EQ(log, (Tlog{"call+ [A -> B: D E F C]", "call select 0", "lb_calls=1", "front",
                         "notice [A -> B: D E F C] QVT, incoming isdn call"}));
}

TEST_F(DispatchTest, LoginRequestIsAcknowledgedBeforeTheDialogAndTheLogin) {
    receive(login_request_packet(1));
    EXPECT_EQ(only(log, {"send", "login dialog"}), (Tlog{"send ack 1005", "login dialog", "send 1"}));
    // The first packet is the acknowledgement and the second the login, which is 72 bytes long.
    ASSERT_EQ(socket.packets.size(), 2u);
    EXPECT_EQ(socket.packets[1].size(), 72u);
}

}  // namespace

namespace {

// Says what it was asked and answers as told.
struct Tscripted_budget final : public Tline_budget {
    bool hangup = false;
    // Keeps every question in order, so a test can check how often the budget was asked and with
    // which figures.
    std::vector<std::pair<int32_t, uint32_t>> asked;  // online seconds, client state
    bool hangup_due(const Ttraffic_figures& f, uint32_t client_state) override {
        asked.emplace_back(f.online_secs, client_state);
        return hangup;
    }
};

}  // namespace

TEST_F(DispatchTest, BudgetIsAskedAfterEveryReportAndQueuesTheHangupOnItsOwn) {
    Tscripted_budget budget;
    // The fixture's own dispatch was built without a budget, so a second one is made over the same
    // objects and takes its place in the engine.
    Tdispatch_links links{state,   traffic, server_status, minidisp, *settings,
                          runtime, queue,   app,           closer,   login_dialog};
    links.budget = &budget;
    Tdispatch with_budget{links};
    engine.set_dispatcher(&with_budget);
    // Automatic hangup unchecked: the budget still decides.
    state.autohangup = false;
    receive(traffic_packet({.online_secs = 40}));
    EXPECT_EQ(only(log, {"send"}), Tlog{});
    budget.hangup = true;
    log.clear();
    receive(traffic_packet({.online_secs = 43}));
    // While that cmd_offline waits for its acknowledgement, the next report adds no copy;
    // once it is acknowledged, the next one queues it again.
    receive(traffic_packet({.online_secs = 44}));
    receive(logic_test::ack_packet(cmd_offline));
    receive(traffic_packet({.online_secs = 46}));
    // The reports at 43 and 46 seconds each send one command. The one at 44 falls while the first
    // is unacknowledged and sends nothing, though the budget is asked all four times.
    EXPECT_EQ(only(log, {"send"}), (Tlog{"send 3", "send 3"}));
    ASSERT_EQ(budget.asked.size(), 4u);
    EXPECT_EQ(budget.asked[3].first, 46);
    // with_budget is local and is destroyed before the fixture's engine, which must not keep
    // pointing to it.
    engine.set_dispatcher(&dispatch);
}
