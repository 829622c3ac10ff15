/*
 * Takes a connection through lookup, attempt, login and end, and checks the client state, the
 * texts, the engine's queue and the order of what is sent and shown. The fake socket reports its
 * events to the connection, so closing it in a test plays the server going away. Time passes only
 * when a test's process_events hook moves the fake clock, which lets a wait of a minute run in an
 * instant. Most checks read one shared log, filtered by the first words of its entries where other
 * entries do not matter.
 */
#include "core/connection.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "settings/settings.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"

using namespace logic_test;

namespace {

// In seconds, while process_events takes milliseconds: the first wait without a view is therefore
// expected as 60000.
constexpr int32_t wait_seconds = 60;

class ConnectionTest : public testing::Test {
protected:
    // The order matters at the end: the log is cleared last, so that nothing written by the set-up
    // shows in a test's comparison. Sends are logged by name through the hook, beside the texts
    // and boxes, to make their order visible.
    ConnectionTest() {
        socket.active = false;
        status.link(queue, *settings, runtime);
        socket.set_events(&connection);
        connection.set_traffic_view(&traffic);
        socket.on_send = [this](std::span<const uint8_t> bytes) { log.push_back(sent_name(bytes)); };
        log.clear();
    }

    // A connection that is up and logged in (client state 3).
    void logged_in() {
        // Both flags are set before the connect event, as the handler sends at once. That handler
        // leaves the client in state 2; state 3 is then set by hand, with no login exchanged.
        socket.active = socket.connected = true;
        connection.tcp_sock_connect();
        status.set_client_state(cs_connected);
        log.clear();
    }

    Tlog log;
    Tfake_socket socket;
    Tfake_clock clock;
    Tlog_app app{log};
    Tfake_status_view view{log};
    Tfake_traffic_view traffic{log};
    Tfake_minidisp minidisp{log};
    Tmemory_settings settings{app, socket};
    Truntime runtime;
    Tio_qvp3 engine{socket, clock, app, runtime};
    // Commands go on to the real engine here, so a queued command shows up as bytes sent on the
    // socket.
    Tengine_queue queue{engine};
    Tstatus status{view, minidisp, app};
    Tconnection connection{socket, engine, status, app, clock, wait_seconds};
};

TEST_F(ConnectionTest, LookupOnlyWritesTheClientText) {
    // A state other than the starting one, so that the last check would notice a lookup that
    // resets it.
    status.set_client_state(cs_server_found);
    log.clear();
    connection.on_lookup();
    EXPECT_EQ(log, Tlog{"client text looking up server IP..."});
    EXPECT_EQ(status.client_state(), cs_server_found);
}

// Setting state 1 writes "disconnected" by itself, so the text about connecting must come after
// it. The other way round, the window would show "disconnected" during the whole attempt.
TEST_F(ConnectionTest, ConnectingSetsStateOneThenReplacesItsText) {
    status.set_client_state(cs_server_found);
    log.clear();
    connection.on_connecting();
    EXPECT_EQ(status.client_state(), cs_disconnected);
    EXPECT_EQ(only(log, {"client text"}), (Tlog{"client text disconnected", "client text connecting to server..."}));
}

// Leftovers of an earlier connection would spoil the new one: old bytes would shift the packet
// boundaries, and an old command would go out ahead of the connect.
TEST_F(ConnectionTest, ConnectResetsTheEngineThenShowsServerFoundThenSendsConnect) {
    socket.active = socket.connected = true;
    engine.enqueue(cmd_refresh);  // left over from before
    // Ten bytes end inside the command field, which starts at offset 8 and is four bytes long, so
    // no packet can be complete and the engine has to keep them.
    socket.push_chunk(std::vector<uint8_t>(10, 0));
    engine.tcp_sock_read(socket);  // part of a packet in the buffer
    log.clear();

    connection.on_connect();
    EXPECT_EQ(only(log, {"client text", "send"}), (Tlog{"client text server found", "send 7"}));
    EXPECT_EQ(socket.packets.back().size(), 32u);
    EXPECT_EQ(engine.fill(), 0);
    // One item means that the left-over refresh is gone and that the connect command stays queued
    // after it was sent. Asserted, because the next line follows the queue's first pointer.
    ASSERT_EQ(engine.queue().count, 1);
    EXPECT_EQ(static_cast<TOrderQueueItem*>(engine.queue().first)->command, cmd_connect);
}

TEST_F(ConnectionTest, DisconnectShowsDisconnectedThenEmptiesTheEngine) {
    logged_in();
    minidisp.shown = true;
    // Raises the disconnect event, which reaches the connection through set_events.
    socket.close();  // the server ends the connection
    EXPECT_EQ(status.client_state(), cs_disconnected);
    EXPECT_EQ(engine.queue().count, 0);
    EXPECT_EQ(view.client_text, "disconnected");
    EXPECT_FALSE(minidisp.shown);
    EXPECT_EQ(view.timer, false);
    EXPECT_EQ(only(log, {"box", "send"}), Tlog{}) << "no message, no reconnection";
    EXPECT_EQ(socket.opens, 0);
}

// Nothing the server reported holds after the end: line, channels and figures go back to
// what the window shows at start, and a failed attempt does not leave "connecting to
// server..." beside an enabled "&Connect".
TEST_F(ConnectionTest, TheEndOfAConnectionOrAFailedAttemptShowsTheStartUpView) {
    // Figures of a connection that still show (a window that was not reset keeps them).
    const auto stale_figures = [&] {
        for (const Ttraffic_label label : {Ttraffic_label::lb_down, Ttraffic_label::lb_tup})
            traffic.set_label(label, "123");
        traffic.set_bar(Ttraffic_bar::pb_down, 40);
        traffic.set_online_time("1:02:03");
        // The same online time as the label above: 1:02:03 is 3600 + 120 + 3 = 3723 seconds. The
        // status keeps its own figures apart from the window's labels, so both have to be made
        // stale.
        status.set_traffic({.down_rate = 123, .down_bytes = 4096, .online_secs = 3723});
    };
    struct Row {
        const char* name;
        std::function<void()> end;
    };
    // Three ways to end, each starting from a logged-in client with the line up, two channels and
    // stale figures.
    const Row rows[] = {
        {"the server goes away", [&] { socket.close(); }},
        {"\"&Disconnect\"",
         [&] {
             // The server's answer comes inside the wait, while the click handler is still
             // running.
             app.on_process_events = [&](int32_t) { socket.close(); };
             connection.mn_server_disconnectClick();
         }},
        {"an attempt fails",
         [&] {
             // Ending the first connection resets the figures already. They are made stale again,
             // or the checks below would pass without the failed attempt resetting anything.
             socket.close();
             stale_figures();
             socket.active = true;
             connection.on_connecting();
             ASSERT_EQ(view.client_text, "connecting to server...");
             socket.active = false;
             connection.on_failed();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        logged_in();
        status.set_line_state(ls_established);
        status.set_channel_count(2);
        stale_figures();
        row.end();
        EXPECT_EQ(view.client_text, "disconnected");
        EXPECT_EQ(view.line_text, "closed");
        EXPECT_EQ(view.isdn_mark, false);
        EXPECT_EQ(status.line_state(), ls_closed);
        for (const Ttraffic_label label : traffic_value_labels)
            EXPECT_EQ(traffic.labels.at(label), "0");
        EXPECT_EQ(traffic.bars.at(Ttraffic_bar::pb_down), 0);
        EXPECT_EQ(traffic.bars.at(Ttraffic_bar::pb_up), 0);
        EXPECT_EQ(traffic.online_time, "0:00:00");
        // What the other views read: the same start-up view.
        EXPECT_EQ(status.traffic().down_rate, 0);
        EXPECT_EQ(status.traffic().down_bytes, 0);
        EXPECT_EQ(status.traffic().online_secs, 0);
        EXPECT_TRUE(view.enabled.at(Tview_command::mn_server_connect));
        // The hook would otherwise stay installed and close the socket in a later row's wait.
        app.on_process_events = nullptr;
    }
}

// The client state tells the two cases apart: in state 1 the active socket is an attempt and is
// closed, in state 3 it is a connection and is left alone.
TEST_F(ConnectionTest, ServerLocationsDoneEndsAnAttemptButNeverAConnection) {
    socket.active = true;
    connection.on_connecting();  // an attempt under way, client state 1
    connection.end_attempt();
    EXPECT_FALSE(socket.active);
    EXPECT_EQ(socket.closes, 1);
    EXPECT_EQ(view.client_text, "disconnected");
    EXPECT_EQ(status.client_state(), cs_disconnected);

    logged_in();  // a connection that came up meanwhile stays up
    connection.end_attempt();
    EXPECT_TRUE(socket.active);
    EXPECT_EQ(status.client_state(), cs_connected);
}

TEST_F(ConnectionTest, ReadRunsTheReceiveLoop) {
    socket.active = socket.connected = true;
    socket.push_chunk(server_packet(1004));
    connection.on_read();
    // The whole log is compared: one packet read gives one acknowledgement carrying its code, and
    // nothing else.
    EXPECT_EQ(log, Tlog{"send ack 1004"});
    // The depth has to be back at zero after the read, or the loop would still count as running.
    EXPECT_EQ(runtime.read_depth, 0);
}

TEST_F(ConnectionTest, ConnectOpensTheSocketAndIgnoresAFailure) {
    connection.mn_server_connectClick();
    EXPECT_EQ(socket.opens, 1);
    // Thrown from inside open(), so the click handler has to catch it; if it got out, the test
    // would fail here.
    socket.on_open = [] { throw std::runtime_error("no such host"); };
    connection.mn_server_connectClick();
    EXPECT_EQ(socket.opens, 2);
    EXPECT_EQ(status.client_state(), cs_disconnected);
}

// The wait is one call with the full time allowed, 60000 ms, and the close that arrives inside it
// ends the wait without a warning.
TEST_F(ConnectionTest, DisconnectWhileLoggedInEndsAsSoonAsTheServerCloses) {
    logged_in();
    app.on_process_events = [&](int32_t) { socket.close(); };  // the server answers at once
    connection.mn_server_disconnectClick();

    EXPECT_EQ(only(log, {"send", "process_events", "client text", "box"}),
              (Tlog{"send 2001", "process_events 60000", "client text disconnected"}));
    EXPECT_EQ(socket.closes, 1) << "closed by the server, not again by the client";
    EXPECT_EQ(status.client_state(), cs_disconnected);
}

TEST_F(ConnectionTest, DisconnectFromASilentServerWarnsAfterTheWaitThenCloses) {
    logged_in();
    // Each call gets the time that is left: 60000 ms at first, 50000 after ten seconds, down to
    // 10000 after fifty. At sixty nothing is left, so there are six calls and then the warning,
    // which comes before the close.
    app.on_process_events = [&](int32_t) { clock.now += 10; };  // nothing happens for 10 s
    connection.mn_server_disconnectClick();

    EXPECT_EQ(only(log, {"send", "process_events", "box", "client text"}),
              (Tlog{"send 2001", "process_events 60000", "process_events 50000", "process_events 40000",
                    "process_events 30000", "process_events 20000", "process_events 10000",
                    "box [Unable to cleanly disconnect from the server.] connection warning",
                    "client text disconnected"}));
    EXPECT_EQ(status.client_state(), cs_disconnected);
    EXPECT_EQ(engine.queue().count, 0);
}

// Records the wait as a window showing it would see it.
class Tlog_wait_view final : public Tdisconnect_wait_view {
public:
    explicit Tlog_wait_view(Tlog& log) : log_(log) {}
    void wait_started(int32_t total) override { log_.push_back("wait started " + std::to_string(total)); }
    void wait_progress(int32_t elapsed) override { log_.push_back("wait at " + std::to_string(elapsed)); }
    void wait_finished() override { log_.push_back("wait finished"); }

private:
    Tlog& log_;
};

// With a view the wait is cut into calls of one second, so that the display moves and a request to
// end it is noticed soon. Ending it by request closes the connection just the same, but without
// the warning.
TEST_F(ConnectionTest, DisconnectWaitShowsItsSecondsAndEndsAtOnceWhenAskedWithoutAWarning) {
    struct Row {
        const char* name;
        int end_at_call;  // the process_events call inside which end_wait comes; 0: never
        Tlog expected;
    };
    // The clock jumps 20 s a call, so progress is shown at 0, 20 and 40; at 60 the loop is over
    // and no further progress is written. In the second row the request comes inside the second
    // call, after "wait at 20".
    const Row rows[] = {
        {"the wait runs out",
         0,
         {"send 2001", "wait started 60", "wait at 0", "wait at 20", "wait at 40", "wait finished",
          "box [Unable to cleanly disconnect from the server.] connection warning", "client text disconnected"}},
        {"the user ends it in the second second",
         2,
         {"send 2001", "wait started 60", "wait at 0", "wait at 20", "wait finished", "client text disconnected"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        logged_in();
        int calls = 0;
        app.on_process_events = [&](int32_t max_wait_ms) {
            EXPECT_EQ(max_wait_ms, 1000);  // the view is kept up to date every second
            clock.now += 20;
            if (++calls == row.end_at_call) connection.end_wait();
        };
        Tlog_wait_view wait_view(log);
        connection.mn_server_disconnectClick(&wait_view);
        EXPECT_EQ(only(log, {"send", "wait", "box", "client text"}), row.expected);
        EXPECT_EQ(status.client_state(), cs_disconnected);
        EXPECT_FALSE(socket.active);
    }
    // Outside a wait, a request to end one is forgotten: the next wait runs in full.
    logged_in();
    // Were this request remembered, the wait below would end early and its warning would be
    // missing.
    connection.end_wait();
    app.on_process_events = [&](int32_t) { clock.now += 30; };
    connection.mn_server_disconnectClick();
    EXPECT_EQ(only(log, {"box"}), Tlog{"box [Unable to cleanly disconnect from the server.] connection warning"});
}

TEST_F(ConnectionTest, DisconnectWaitSurvivesTheServerClosingInsideTheWarning) {
    logged_in();
    // One call passes the 60 s limit, which brings the warning up at once.
    app.on_process_events = [&](int32_t) { clock.now += 61; };
    app.inside_next_box = [&] { socket.close(); };  // the server closes while the box is open
    connection.mn_server_disconnectClick();
    // The server's close is the one counted. The connection has to look at the socket again after
    // the box, since the box ran events of its own.
    EXPECT_EQ(socket.closes, 1);
    EXPECT_EQ(status.client_state(), cs_disconnected);
}

// The socket is gone already, yet a state reported after its end says otherwise: closing
// must still bring the client back to state 1, or "&Connect" stays disabled for good.
TEST_F(ConnectionTest, ClosingASocketThatIsClosedAlreadyStillEndsTheConnection) {
    struct Row {
        const char* name;
        uint32_t state;
        std::function<void(Tconnection&)> close;
    };
    const Row rows[] = {
        {"the dispatch closing in state 3", cs_connected, [](Tconnection& c) { c.close_connection(); }},
        {"the dispatch closing in state 5", cs_online, [](Tconnection& c) { c.close_connection(); }},
        {"\"&Disconnect\" in state 2", cs_server_found, [](Tconnection& c) { c.mn_server_disconnectClick(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        logged_in();
        engine.enqueue(cmd_refresh);
        // The flags are changed directly instead of through close(), so the connection hears
        // nothing and still has its old state and queue.
        socket.active = socket.connected = false;  // ended without a disconnect event
        status.set_client_state(row.state);
        row.close(connection);
        EXPECT_EQ(status.client_state(), cs_disconnected);
        EXPECT_EQ(view.client_text, "disconnected");
        EXPECT_TRUE(view.enabled.at(Tview_command::mn_server_connect));
        // The refresh queued above must not survive into the next connection.
        EXPECT_EQ(engine.queue().count, 0);
    }
}

// In state 2 there is no login to end, so no command is sent and no wait is run: the socket is
// just closed. In state 1 a second click leaves both the log and the count of closes as they were.
TEST_F(ConnectionTest, DisconnectBeforeLoginClosesAtOnceAndWhenClosedDoesNothing) {
    socket.active = socket.connected = true;
    connection.tcp_sock_connect();  // state 2
    log.clear();
    connection.mn_server_disconnectClick();
    EXPECT_EQ(only(log, {"send", "process_events", "box"}), Tlog{});
    EXPECT_EQ(socket.closes, 1);
    EXPECT_EQ(status.client_state(), cs_disconnected);

    log.clear();
    connection.mn_server_disconnectClick();  // state 1
    EXPECT_EQ(log, Tlog{});
    EXPECT_EQ(socket.closes, 1);
}

}  // namespace
