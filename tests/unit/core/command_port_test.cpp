/*
 * Drives a command port through its direct calls and its requests by name, and checks what it
 * passes on, in which order, and when it refuses. The listener for the user's wishes, the queue,
 * the mini display and the app write into one shared log, so comparing that log checks the order
 * as well as the calls. The state machine decides which requests are enabled, and the tests move
 * it by setting the client and line states directly, without a server.
 */
#include "core/command_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/qvp3.h"
#include "settings/settings.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"

using namespace logic_test;

namespace {

// Logs what the user asked for into the same log as the queue, so the order shows.
class Tasked_log final : public Tclient_events {
public:
    explicit Tasked_log(Tlog& log) : log_(log) {}
    void states_set(uint32_t, uint32_t, int32_t) override {}
    void traffic_report(const Ttraffic_figures&) override {}
    void autohangup_evaluated(const Tautohangup_outcome&) override {}
    void incoming_call(std::string_view) override {}
    void connection_lost() override {}
    void command_asked(int32_t command) override { log_.push_back("asked " + std::to_string(command)); }
    void connect_asked() override { log_.push_back("asked connect"); }

private:
    Tlog& log_;
};

// Starts with a closed socket, so a test begins disconnected. Members are built from top to
// bottom: the log has to come before the fakes that are given it, and the port comes last because
// it is handed five of the others.
class CommandPortTest : public testing::Test {
protected:
    CommandPortTest() {
        socket.active = false;
        status.link(queue, *settings, runtime);
        port.set_events(&asked);
        // The tests compare the log whole, so whatever the linking above wrote has to go first.
        log.clear();
    }

    Tlog log;
    Tfake_socket socket;
    Tfake_clock clock;
    Tlog_app app{log};
    Tfake_status_view view{log};
    Tfake_minidisp minidisp{log};
    Tmemory_settings settings{app, socket};
    Truntime runtime;
    Tio_qvp3 engine{socket, clock, app, runtime};
    Tfake_queue queue{log};
    Tstatus status{view, minidisp, app};
    Tconnection connection{socket, engine, status, app, clock, 60};
    Tasked_log asked{log};
    Tcommand_port port{status, queue, connection, minidisp, app};
};

// Every control's command: told first, then queued ahead of what the server provoked.
TEST_F(CommandPortTest, AskedCommandsAreToldThenQueuedAsTheUsers) {
    for (const int32_t command : {cmd_online, cmd_offline, cmd_channel2_on, cmd_channel2_off, cmd_shutdown}) {
        SCOPED_TRACE(command);
        log.clear();
        // Items stay in the queue between rounds; without this the size check of 1 would fail from
        // the second command on.
        queue.items.clear();
        port.ask(command);
        EXPECT_EQ(log, (Tlog{"asked " + std::to_string(command), "queue " + std::to_string(command)}));
        ASSERT_EQ(queue.items.size(), 1u);
        EXPECT_EQ(queue.items[0].origin, Tcommand_origin::asked);
    }
}

// The reconnection gives way to the user's "Connect" from any control: it is told first.
TEST_F(CommandPortTest, ConnectIsToldThenOpensFromTheWindowAsFromTheBus) {
    // The hook puts the opening of the socket into the same log, which is what makes "asked"
    // before "open" checkable.
    socket.on_open = [&] { log.push_back("open"); };
    port.connect();
    EXPECT_EQ(log, (Tlog{"asked connect", "open"}));
    log.clear();
    EXPECT_TRUE(port.request(Tuser_command::connect));  // disconnected: enabled
    EXPECT_EQ(log, (Tlog{"asked connect", "open"}));
}

// The exit's first step; nothing goes to the server before the teardown's disconnect.
TEST_F(CommandPortTest, ExitClosesTheMiniDisplayThenEndsTheEventLoop) {
    minidisp.shown = true;
    port.exit();
    EXPECT_EQ(log, (Tlog{"minidisp hide", "quit"}));
    EXPECT_TRUE(queue.items.empty());
}

TEST_F(CommandPortTest, DisconnectIsToldBeforeItsWait) {
    port.disconnect();  // not connected: nothing to wait for
    // Guards the next line: front() on an empty log would be undefined.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "asked " + std::to_string(cmd_disconnect));
}

// The bus and the control socket get what the window's buttons allow, at each state.
TEST_F(CommandPortTest, RequestsFollowTheButtonsEnabledState) {
    // Online needs a connected client with a closed line, offline a client that is online. While
    // the line is dialing, both are refused although the client is connected.
    const struct {
        uint32_t client, line;
        bool online, offline;
    } rows[] = {
        {cs_disconnected, ls_closed, false, false},
        {cs_connected, ls_closed, true, false},
        {cs_connected, ls_dialing, false, false},
        {cs_online, ls_established, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.client) + "/" + std::to_string(r.line));
        status.set_line_state(r.line);
        status.set_client_state(r.client);
        // Leaves just this row's commands for the comparison at the end of the loop.
        queue.items.clear();
        EXPECT_EQ(port.enabled(Tuser_command::online), view.enabled.at(Tview_command::bt_online));
        EXPECT_EQ(port.enabled(Tuser_command::offline), view.enabled.at(Tview_command::bt_offline));
        EXPECT_EQ(port.request(Tuser_command::online), r.online);
        EXPECT_EQ(port.request(Tuser_command::offline), r.offline);
        // A refused request has to leave the queue untouched, so the first and third rows expect
        // an empty list, the second cmd_online alone and the fourth cmd_offline alone.
        std::vector<int32_t> expected;
        if (r.online) expected.push_back(cmd_online);
        if (r.offline) expected.push_back(cmd_offline);
        EXPECT_EQ(queue.commands(), expected);
    }
}

// The switch has to arrive in two places, the state that is read and the mark that is shown, and
// it goes both on and off so that a mark that merely starts right cannot pass.
TEST_F(CommandPortTest, TheAutomaticHangupSwitchIsSetInTheStateMachineAndShown) {
    EXPECT_TRUE(port.request(Tuser_command::autohangup_on));
    EXPECT_TRUE(status.autohangup_on());
    EXPECT_TRUE(view.autohangup_mark);
    EXPECT_TRUE(port.request(Tuser_command::autohangup_off));
    EXPECT_FALSE(status.autohangup_on());
    EXPECT_FALSE(view.autohangup_mark);
    EXPECT_TRUE(queue.items.empty()) << "nothing goes to the server";
}

}  // namespace
