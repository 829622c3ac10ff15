#include "core/status.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "settings/settings.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"

using namespace logic_test;

namespace {

using C = Tview_command;
// The order matters: enabled_commands() answers in this order, and expected lists are brought into
// it before they are compared.
constexpr C all_commands[] = {C::mn_server_location, C::mn_server_status,
                              C::mn_server_shutdown, C::mn_client_isdnchannels,
                              C::mn_server_connect,  C::mn_server_disconnect,
                              C::bt_online,          C::bt_offline};

// Holds a linked Tstatus that starts disconnected with the line closed. Members are built from top
// to bottom: the log comes first because the fakes are built on it, settings follows app and
// socket, and status comes last so that it is destroyed before the objects it was given.
class StatusTest : public testing::Test {
protected:
    StatusTest() {
        status = std::make_unique<Tstatus>(view, minidisp, app);
        status->link(queue, *settings, runtime);
        // Building Tstatus already logs its whole start view, as StatusConstruction shows; without
        // this, the first comparison in a test would include it.
        log.clear();
    }

    // Goes to the states without looking, then starts a fresh log.
    void prepare(uint32_t client, uint32_t line) {
        // With the line set first, the client section runs last and sees the final line state. A
        // setter given its current value does nothing, so a test that needs an entry into a state
        // has to prepare a different one.
        status->set_line_state(line);
        status->set_client_state(client);
        // Only the log and the queue start afresh. Settings, the runtime flags and the channel
        // count carry over from one call to the next within a test.
        log.clear();
        queue.items.clear();
    }

    std::vector<C> enabled_commands() const {
        std::vector<C> on;
        for (C c : all_commands)
            if (view.enabled.at(c)) on.push_back(c);
        return on;
    }

    Tlog log;
    Tfake_status_view view{log};
    Tfake_minidisp minidisp{log};
    Tlog_app app{log};
    Tfake_queue queue{log};
    Tfake_socket socket;
    Tmemory_settings settings{app, socket};
    Truntime runtime;
    std::unique_ptr<Tstatus> status;
};

// The log shows the two sections in turn: the client section from the first hide to the first
// sync_color, then the line section with its own hide, text and sync_color. This runs before
// link(), so the start view must not need a queue, settings or runtime.
TEST(StatusConstruction, ShowsDisconnectedAndClosedAndQueuesNothing) {
    Tlog log;
    Tfake_status_view view{log};
    Tfake_minidisp minidisp{log};
    Tlog_app app{log};
    const Tstatus status(view, minidisp, app);

    EXPECT_EQ(log, (Tlog{"minidisp hide", "enable mn_server_location on", "enable mn_client_isdnchannels off",
                         "enable mn_server_status off", "enable mn_server_shutdown off", "enable mn_server_connect on",
                         "enable mn_server_disconnect off", "enable bt_online off", "enable bt_offline off",
                         "client text disconnected", "color desktop", "timer stop", "minidisp sync_color",
                         "minidisp hide", "line text closed", "minidisp sync_color"}));
    EXPECT_EQ(status.client_state(), cs_disconnected);
    EXPECT_EQ(status.line_state(), ls_closed);
    EXPECT_EQ(status.channel_count(), 0);
}

// One entry into a client state with the line already in place. The line is part of the case
// because in state 3 it decides the online button and the colour.
struct Client_case {
    const char* name;
    uint32_t before;  // client state to come from
    uint32_t line;
    uint32_t client;
    std::vector<C> enabled;
    const char* text;
    Tlog color;  // empty: the colour is kept
    Tlog timer;  // empty: the timer is kept
    std::vector<int32_t> queued;
    Tlog minidisp;
};

TEST_F(StatusTest, EachClientStateSetsItsCommandsTextColourTimerQueueAndMiniDisplay) {
    const std::vector<C> logged_in = {C::mn_server_status, C::mn_server_shutdown, C::mn_server_disconnect};
    auto with = [](std::vector<C> v, std::initializer_list<C> more) {
        v.insert(v.end(), more);
        return v;
    };
    const Client_case cases[] = {
        {"disconnected",
         cs_server_found,
         ls_closed,
         cs_disconnected,
         {C::mn_server_location, C::mn_server_connect},
         "disconnected",
         {"color desktop"},
         {"timer stop"},
         {},
         {"minidisp hide", "minidisp sync_color"}},
        {"server found",
         cs_disconnected,
         ls_closed,
         cs_server_found,
         {C::mn_server_disconnect},
         "server found",
         {"color desktop"},
         {"timer stop"},
         {},
         {"minidisp sync_color"}},
        {"connected, line closed",
         cs_server_found,
         ls_closed,
         cs_connected,
         with(logged_in, {C::bt_online}),
         "connected to server",
         {"color red"},
         {"timer start"},
         {cmd_connected},
         {"minidisp sync_color"}},
        {"connected, line dialing",
         cs_server_found,
         ls_dialing,
         cs_connected,
         logged_in,
         "connected to server",
         {"color red"},
         {"timer start"},
         {cmd_connected},
         {"minidisp sync_color"}},
        {"connected, line established",
         cs_server_found,
         ls_established,
         cs_connected,
         with(logged_in, {C::bt_online}),
         "connected to server",
         {"color yellow"},
         {"timer start"},
         {cmd_connected},
         {"minidisp sync_color"}},
        {"connected, line opened by hand",
         cs_server_found,
         ls_manually_opened,
         cs_connected,
         logged_in,
         "connected to server",
         {"color yellow"},
         {"timer start"},
         {cmd_connected},
         {"minidisp sync_color"}},
        {"connected, line closing",
         cs_server_found,
         ls_closing,
         cs_connected,
         logged_in,
         "connected to server",
         {"color red"},
         {"timer start"},
         {cmd_connected},
         {"minidisp sync_color"}},
        {"connected, close error",
         cs_server_found,
         ls_close_error,
         cs_connected,
         logged_in,
         "connected to server",
         {"color red"},
         {"timer start"},
         {cmd_connected},
         {"minidisp sync_color"}},
        {"connected, unknown line 6",
         cs_server_found,
         6,
         cs_connected,
         with(logged_in, {C::bt_online}),
         "connected to server",
         {"color red"},
         {"timer start"},
         {cmd_connected},
         {"minidisp sync_color"}},
        {"dialing", cs_connected, ls_closed, cs_dialing, logged_in, "dialing...", {}, {}, {}, {"minidisp sync_color"}},
        {"online",
         cs_dialing,
         ls_established,
         cs_online,
         with(logged_in, {C::mn_client_isdnchannels, C::bt_offline}),
         "ONLINE",
         {"color lime"},
         {},
         {},
         {"minidisp sync_color"}},
        {"hanging up",
         cs_online,
         ls_established,
         cs_hanging_up,
         logged_in,
         "hanging up...",
         {},
         {},
         {},
         {"minidisp sync_color"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        prepare(c.before, c.line);
        status->set_client_state(c.client);

        auto expected = c.enabled;
        std::vector<C> sorted;
        for (C cmd : all_commands)
            if (std::find(expected.begin(), expected.end(), cmd) != expected.end()) sorted.push_back(cmd);
        EXPECT_EQ(enabled_commands(), sorted);
        EXPECT_EQ(view.client_text, c.text);
        EXPECT_EQ(only(log, {"color"}), c.color);
        EXPECT_EQ(only(log, {"timer"}), c.timer);
        EXPECT_EQ(queue.commands(), c.queued);
        for (const auto& item : queue.items)
            EXPECT_EQ(item.origin, Tcommand_origin::provoked) << "follows from a reported state";
        EXPECT_EQ(only(log, {"minidisp"}), c.minidisp);
        EXPECT_EQ(only(log, {"line text"}), Tlog{}) << "the line section must not run";
        EXPECT_EQ(status->client_state(), c.client);
    }
}

// A value outside the range leads to a nested change to state 3. The text, the queued command and
// the timer start must still come only once, although two runs take place.
TEST_F(StatusTest, ClientValuesOutsideOneToSixAreShownAsConnected) {
    for (uint32_t value : {0u, 7u, 9u}) {
        SCOPED_TRACE(value);
        prepare(cs_server_found, ls_closed);
        status->set_client_state(value);
        EXPECT_EQ(status->client_state(), cs_connected);
        EXPECT_EQ(only(log, {"client text"}), Tlog{"client text connected to server"});
        EXPECT_EQ(queue.commands(), std::vector<int32_t>{cmd_connected});
        EXPECT_EQ(only(log, {"timer"}), Tlog{"timer start"});
        // Once for the nested run of state 3, once for the outer run.
        EXPECT_EQ(only(log, {"minidisp"}), (Tlog{"minidisp sync_color", "minidisp sync_color"}));
        // Both runs have recorded 3 as shown.
        log.clear();
        status->set_client_state(cs_connected);
        EXPECT_EQ(log, Tlog{});
    }
}

// One change of line. The effects leave out the sync_color calls that surround them, because the
// test adds those itself.
struct Line_case {
    uint32_t line;
    bool minidisp_use;
    Tlog effects;  // mini display calls, line text and colours, in order
    const char* text;
};

TEST_F(StatusTest, EachLineStateSetsItsTextAndMiniDisplay) {
    // Client state 4 keeps its colour, so every colour seen comes from the line section.
    const Line_case cases[] = {
        {ls_closed, true, {"minidisp hide", "line text closed"}, "closed"},
        {ls_dialing, true, {"minidisp hide", "line text dialing..."}, "dialing..."},
        {ls_established, true, {"minidisp show_if 1", "line text ESTABLISHED"}, "ESTABLISHED"},
        {ls_established, false, {"minidisp show_if 0", "line text ESTABLISHED"}, "ESTABLISHED"},
        {ls_manually_opened,
         true,
         {"minidisp show_if 1", "line text manually opened", "color blue"},
         "manually opened"},
        {ls_manually_opened,
         false,
         {"minidisp show_if 0", "line text manually opened", "color blue"},
         "manually opened"},
        {ls_closing, true, {"minidisp hide", "line text closing..."}, "closing..."},
        {ls_close_error, true, {"line text CLOSE ERROR"}, "CLOSE ERROR"},
        {6, true, {}, "(before)"},
        {42, true, {}, "(before)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "line state " << c.line << " \"" << c.text << "\""
                                        << (c.minidisp_use ? ", mini display in use" : ", mini display not in use"));
        settings->minidisp_use = c.minidisp_use;
        // The start line must differ from the one under test, or set_line_state() would return
        // without showing anything. Closed is therefore reached from dialing, and the others from
        // closed.
        prepare(cs_dialing, c.line == ls_closed ? ls_dialing : ls_closed);
        view.line_text = "(before)";
        status->set_line_state(c.line);

        // For an established line with the mini display in use this builds sync_color, show_if 1,
        // line text ESTABLISHED, sync_color.
        Tlog expected{"minidisp sync_color"};  // from the client section, re-run by the line
        expected.insert(expected.end(), c.effects.begin(), c.effects.end());
        expected.push_back("minidisp sync_color");
        EXPECT_EQ(only(log, {"minidisp", "line text", "color"}), expected);
        EXPECT_EQ(view.line_text, c.text);
        EXPECT_EQ(queue.commands(), std::vector<int32_t>{});
        log.clear();
        status->set_line_state(c.line);
        EXPECT_EQ(log, Tlog{}) << "the line must be recorded as shown";
    }
}

// State 3 is a telling start: a needless run of its section would queue cmd_connected and show up
// in the log.
TEST_F(StatusTest, SettingAStateToItsCurrentValueDoesNothing) {
    prepare(cs_connected, ls_established);
    status->set_client_state(cs_connected);
    status->set_line_state(ls_established);
    EXPECT_EQ(log, Tlog{});
}

// The client section runs again for the new line although the client state has not changed, which
// is what queues the command and sets the button anew.
TEST_F(StatusTest, LineChangesInStateThreeQueueConnectedAgainAndRecomputeButtonAndColour) {
    prepare(cs_connected, ls_closed);
    status->set_line_state(ls_established);
    EXPECT_EQ(queue.commands(), std::vector<int32_t>{cmd_connected});
    EXPECT_TRUE(view.enabled.at(C::bt_online));
    EXPECT_EQ(only(log, {"color"}), Tlog{"color yellow"});

    log.clear();
    queue.items.clear();
    status->set_line_state(ls_manually_opened);
    EXPECT_EQ(queue.commands(), std::vector<int32_t>{cmd_connected});
    EXPECT_FALSE(view.enabled.at(C::bt_online));
    // Yellow comes from the client section and blue from the line section after it, so blue is
    // what remains visible.
    EXPECT_EQ(only(log, {"color"}), (Tlog{"color yellow", "color blue"}));
}

// Two things must hold for cmd_online to follow cmd_connected: the setting is on and
// startup_online_pending is still set. The first entry into state 3 clears the flag.
TEST_F(StatusTest, OnlineAtStartupOnlyAtTheFirstLoginOfTheRun) {
    settings->online_on_startup = true;
    prepare(cs_server_found, ls_closed);
    status->set_client_state(cs_connected);
    EXPECT_EQ(queue.commands(), (std::vector<int32_t>{cmd_connected, cmd_online}));
    EXPECT_FALSE(runtime.startup_online_pending);

    // The connection drops and comes back.
    prepare(cs_disconnected, ls_closed);
    // This goes the whole way through server found again, yet cmd_online stays out because the
    // flag was used up by the first login.
    status->set_client_state(cs_server_found);
    status->set_client_state(cs_connected);
    EXPECT_EQ(queue.commands(), std::vector<int32_t>{cmd_connected});
}

// If the flag survived a login with the setting off, switching the setting on later would send the
// client online at some reconnect in the middle of the run.
TEST_F(StatusTest, FirstLoginClearsThePendingOnlineEvenWhenTheSettingIsOff) {
    settings->online_on_startup = false;
    prepare(cs_server_found, ls_closed);
    status->set_client_state(cs_connected);
    EXPECT_FALSE(runtime.startup_online_pending);

    settings->online_on_startup = true;  // switched on later in the run
    prepare(cs_server_found, ls_closed);
    status->set_client_state(cs_connected);
    EXPECT_EQ(queue.commands(), std::vector<int32_t>{cmd_connected});
}

// The request depends on the setting, on state 5 and on a count below two. It is not remembered as
// sent, so each further line change repeats it until the count reaches two.
TEST_F(StatusTest, SecondChannelRequestedOnEntryToOnlineAndOnLineChangesWhileBelowTwo) {
    settings->always_2_chan = true;
    prepare(cs_dialing, ls_established);
    status->set_channel_count(1);
    status->set_client_state(cs_online);
    EXPECT_EQ(queue.commands(), std::vector<int32_t>{cmd_channel2_on});

    status->set_line_state(ls_manually_opened);
    EXPECT_EQ(queue.commands(), (std::vector<int32_t>{cmd_channel2_on, cmd_channel2_on}));

    // The queue is not emptied in between, so an unchanged list of two means that this line change
    // added nothing.
    status->set_channel_count(2);
    status->set_line_state(ls_established);
    EXPECT_EQ(queue.commands(), (std::vector<int32_t>{cmd_channel2_on, cmd_channel2_on}));

    settings->always_2_chan = false;
    prepare(cs_dialing, ls_established);
    // Zero is below two, so only the switched-off setting can hold the request back here.
    status->set_channel_count(0);
    status->set_client_state(cs_online);
    EXPECT_EQ(queue.commands(), std::vector<int32_t>{});
}

// The mark is on from two channels upwards, so 3 counts like 2. The whole log is compared: a new
// count must not run the client or line section, even while online.
TEST_F(StatusTest, ChannelCountSetsOnlyTheTwoChannelMark) {
    prepare(cs_online, ls_established);
    for (auto [count, mark] :
         {std::pair{2, "isdn mark on"}, {1, "isdn mark off"}, {0, "isdn mark off"}, {3, "isdn mark on"}}) {
        SCOPED_TRACE(testing::Message() << count << " channels");
        log.clear();
        status->set_channel_count(count);
        EXPECT_EQ(log, Tlog{mark});
        EXPECT_EQ(status->channel_count(), count);
    }
}

TEST_F(StatusTest, AutomaticOnlineQueuesOnceShowsDialingAndTheBoxWithTheLineRecorded) {
    status->set_auto_online(true);
    EXPECT_TRUE(view.auto_online_mark) << "the menu shows the switch";
    prepare(cs_connected, ls_closed);
    bool inside = false;
    app.inside_next_box = [&] {
        inside = true;
        EXPECT_EQ(status->client_state(), cs_dialing);
        const size_t before = log.size();
        status->set_line_state(ls_established);  // already recorded as shown
        EXPECT_EQ(log.size(), before);
    };
    status->set_line_state(ls_established);

    EXPECT_TRUE(inside);
    EXPECT_EQ(only(log, {"queue", "client text", "line text", "minidisp show_if", "front", "box"}),
              (Tlog{"queue 8", "client text connected to server", "minidisp show_if 1", "line text ESTABLISHED",
                    "queue 2", "client text dialing...", "minidisp show_if 1", "line text ESTABLISHED", "front",
                    "box [you're going online...] status change"}));
    EXPECT_EQ(queue.commands(), (std::vector<int32_t>{cmd_connected, cmd_online}));
    EXPECT_EQ(status->client_state(), cs_dialing);
}

TEST_F(StatusTest, NoAutomaticOnlineUnlessCheckedAndConnected) {
    struct {
        bool checked;
        uint32_t client;
    } cases[] = {{false, cs_connected}, {true, cs_online}, {true, cs_dialing}, {true, cs_server_found}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client);
        status->set_auto_online(c.checked);
        EXPECT_EQ(view.auto_online_mark, c.checked);
        prepare(c.client, ls_closed);
        status->set_line_state(ls_established);
        EXPECT_EQ(only(log, {"box", "front", "queue 2"}), Tlog{});
        EXPECT_EQ(view.line_text, "ESTABLISHED");
        EXPECT_EQ(status->client_state(), c.client);
    }
}

TEST_F(StatusTest, MiniDisplayClosesWhenTheLineClosesAndStaysClosed) {
    prepare(cs_online, ls_established);
    EXPECT_TRUE(minidisp.shown);
    status->set_line_state(ls_closing);
    EXPECT_FALSE(minidisp.shown);
    log.clear();
    // A close error neither shows nor hides the mini display; it stays closed here because the
    // closing line has already hidden it.
    status->set_line_state(ls_close_error);
    EXPECT_FALSE(minidisp.shown);
    EXPECT_EQ(only(log, {"minidisp show", "minidisp hide"}), Tlog{});
}

// The inner change to disconnected finishes while the outer change to connected is still in its
// queueing step. The outer run must then leave the text, timer and buttons as the inner one set
// them.
TEST_F(StatusTest, ANewerStateShownDuringQueueingIsNotOverwritten) {
    // Queueing cmd_connected fails to send; while its box is open the connection drops.
    prepare(cs_server_found, ls_closed);
    queue.on_enqueue = [&](int32_t command) {
        if (command == cmd_connected) status->set_client_state(cs_disconnected);
    };
    status->set_client_state(cs_connected);

    EXPECT_EQ(status->client_state(), cs_disconnected);
    EXPECT_EQ(view.client_text, "disconnected");
    EXPECT_EQ(view.timer, false);
    EXPECT_TRUE(view.enabled.at(C::mn_server_connect));
    // Setting disconnected once more must be a no-op, which shows that the outer run did not
    // record its older state over the newer one.
    log.clear();
    status->set_client_state(cs_disconnected);
    EXPECT_EQ(log, Tlog{});
}

}  // namespace

namespace {

class Tcounting_watch final : public Tstatus_watch {
public:
    void status_changed() override { ++changes; }
    int changes = 0;
};

}  // namespace

// What every other view reads: the accessors hold what the window was given, at each step,
// and each change is told.
TEST_F(StatusTest, TheAccessorsHoldWhatTheWindowShowsAndEachChangeIsTold) {
    Tcounting_watch watch, second;  // the bus and the reconnection, say
    status->add_watch(watch);
    status->add_watch(second);
    const auto same_as_window = [&] {
        EXPECT_EQ(status->client_text(), view.client_text);
        EXPECT_EQ(status->line_text(), view.line_text);
        for (C c : all_commands)
            EXPECT_EQ(status->enabled(c), view.enabled.at(c)) << static_cast<int>(c);
    };
    const struct {
        const char* name;
        std::function<void()> step;
        const char* client_text;
    } steps[] = {
        {"logged in", [&] { status->set_client_state(cs_connected); }, "connected to server"},
        {"the line up", [&] { status->set_line_state(ls_established); }, "connected to server"},
        {"online", [&] { status->set_client_state(cs_online); }, "ONLINE"},
        {"a text of the connection", [&] { status->show_client_text("connecting to server..."); },
         "connecting to server..."},
        {"a report", [&] { status->set_traffic({.down_rate = 7, .online_secs = 9}); }, "connecting to server..."},
        {"the switch", [&] { status->set_autohangup(true); }, "connecting to server..."},
        {"automatic online", [&] { status->set_auto_online(true); }, "connecting to server..."},
        {"the reconnect choice", [&] { status->set_reconnect(true); }, "connecting to server..."},
        {"disconnected", [&] { status->set_client_state(cs_disconnected); }, "disconnected"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        const int before = watch.changes;
        s.step();
        EXPECT_GT(watch.changes, before);
        EXPECT_EQ(status->client_text(), s.client_text);
        same_as_window();
    }
    EXPECT_EQ(status->traffic().down_rate, 7);
    EXPECT_TRUE(status->autohangup_on());
    EXPECT_TRUE(view.auto_online_mark && view.reconnect_mark) << "the marks show the switches";
    EXPECT_EQ(second.changes, watch.changes) << "every watch is told";
    status->remove_watch(watch);
    status->set_client_state(cs_connected);
    EXPECT_GT(second.changes, watch.changes) << "only the remaining one";
    status->remove_watch(second);
}
