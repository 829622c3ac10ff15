// What the composition root tells a watcher of the client (Tclient_events): the states as
// they are set, each shown traffic report, each automatic hangup evaluation with what it
// fired, each call, and a connection that ended without "&Disconnect" asking for it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "globals_fixture.h"

using namespace logic_test;

namespace {

// Turns each event into one line of text in order of arrival, so a test can compare a whole
// sequence at once and a missing, extra or misplaced event shows up as a different list.
class Trecording_events final : public Tclient_events {
public:
    void states_set(uint32_t client, uint32_t line, int32_t channels) override {
        said.push_back("states " + std::to_string(client) + " " + std::to_string(line) + " " +
                       std::to_string(channels));
    }
    void traffic_report(const Ttraffic_figures& f) override {
        said.push_back("traffic " + std::to_string(f.down_rate) + " " + std::to_string(f.down_bytes) + " " +
                       std::to_string(f.up_rate) + " " + std::to_string(f.up_bytes) + " " +
                       std::to_string(f.online_secs));
    }
    void autohangup_evaluated(const Tautohangup_outcome& o) override {
        said.push_back("autohangup up " + std::to_string(o.up_idle_count) + " down " +
                       std::to_string(o.down_idle_count) + " of " + std::to_string(o.interval) +
                       (o.upload_idle ? " upload-idle" : "") + (o.download_idle ? " download-idle" : "") +
                       (o.online_time ? " online-time" : ""));
    }
    void incoming_call(std::string_view line) override { said.push_back("call " + std::string(line)); }
    void connection_lost() override { said.push_back("lost"); }

    // The entries that start with one of the prefixes.
    std::vector<std::string> only(std::initializer_list<std::string_view> prefixes) const {
        // Arrival order is kept. An entry that matches two of the prefixes is added twice, so
        // prefixes passed together must not overlap.
        std::vector<std::string> out;
        for (const auto& s : said)
            for (auto p : prefixes)
                if (s.starts_with(p)) out.push_back(s);
        return out;
    }
    std::vector<std::string> said;
};

class EventsTest : public GlobalsTest {
protected:
    // Brings the client to logged in with the line closed. The accepting server has to be
    // installed before Tglobals is built, because its constructor already opens the socket. The
    // acknowledgement and the first status packet then finish the login, and what was recorded on
    // the way is dropped.
    void start() {
        server_accepts();
        Tglobals_env e = env();
        e.events = &events;
        globals = std::make_unique<Tglobals>(e);
        receive(ack_packet(cmd_connect));
        receive(server_packet(1004, status_of(cs_connected, ls_closed, 0)));
        events.said.clear();
    }
    // Declared before globals, so it is destroyed after it: the pointer handed over in the
    // environment stays valid while the client is torn down.
    Trecording_events events;
    std::unique_ptr<Tglobals> globals;
};

TEST_F(EventsTest, StatesTrafficAndCallsAreToldAfterTheyWereShown) {
    start();
    receive(server_packet(1004, status_of(cs_online, ls_established, 2)));
    // Carries the same states as the packet before. They are told three more times although
    // nothing changed, and only then comes the report. The up rate of -3 shows that a negative
    // figure is passed on as it is.
    receive(traffic_packet({.down_rate = 40, .down_bytes = 4096, .up_rate = -3, .up_bytes = 1024, .online_secs = 61},
                           status_of(cs_online, ls_established, 2)));
    auto call = server_packet(cmd_incoming_call);
    // Writes the text straight into the packet's bytes through a view, so the packet itself is
    // what receive() then delivers.
    qvp3::Tpayload_view<uint8_t>(call.data()).call().set_text_0("4711");
    receive(call);

    EXPECT_EQ(events.only({"states", "traffic", "call"}),
              (std::vector<std::string>{"states 5 0 0", "states 5 2 0", "states 5 2 2",  // one header
                                        "states 5 2 2", "states 5 2 2", "states 5 2 2", "traffic 40 4096 -3 1024 61",
                                        "call 4711 -> :    "}));
    EXPECT_EQ(traffic_view.calls.size(), 1u) << "the call is in the list before it is told";
    EXPECT_TRUE(events.only({"autohangup"}).empty()) << "unchecked: no evaluation, nothing told";
}

TEST_F(EventsTest, EachEvaluationTellsItsCountsAndWhichTestsHungUp) {
    start();
    g_status->set_autohangup(true);
    // Two idle reports in a row fire a test. Report 1: 5 down is idle (down 1), 500 up is not (up
    // 0), and 5 seconds is under the limit of 10. Report 2: down reaches 2 and fires, up is 1, and
    // 11 seconds passes the limit. Report 3: 50 down sets that count back to 0 while up reaches 2
    // and fires.
    g_settings->autohangup->interval = 2;
    g_settings->autohangup->chk_up = true;
    g_settings->autohangup->chk_time = true;
    g_settings->autohangup->time = 10;
    const Tstatus_fields online = status_of(cs_online, ls_established, 1);
    receive(traffic_packet({.down_rate = 5, .up_rate = 500, .online_secs = 5}, online));
    receive(traffic_packet({.down_rate = 5, .up_rate = 5, .online_secs = 11}, online));
    receive(traffic_packet({.down_rate = 50, .up_rate = 5, .online_secs = 12}, online));

    EXPECT_EQ(events.only({"autohangup"}),
              (std::vector<std::string>{"autohangup up 0 down 1 of 2",
                                        "autohangup up 1 down 2 of 2 download-idle online-time",
                                        "autohangup up 2 down 0 of 2 upload-idle online-time"}));
}

TEST_F(EventsTest, ALostConnectionIsToldButAnAskedForDisconnectIsNot) {
    start();
    socket.close();  // the peer went away
    EXPECT_EQ(events.only({"lost"}), std::vector<std::string>{"lost"});

    events.said.clear();
    globals->connection().mn_server_connectClick();
    receive(ack_packet(cmd_connect));
    receive(server_packet(1004, status_of(cs_connected, ls_closed, 0)));
    // Asking for the disconnect waits for the server while events are processed, so the close has
    // to come from inside that wait. The hook is set after the reconnect so that it can't end that
    // connection early.
    app.on_process_events = [&](int32_t) { socket.close(); };  // the server answers the disconnect
    globals->connection().mn_server_disconnectClick();
    EXPECT_EQ(g_status->client_state(), cs_disconnected);
    EXPECT_TRUE(events.only({"lost"}).empty());

    socket.close();  // already closed: no event, nothing told
    EXPECT_TRUE(events.only({"lost"}).empty());
}

TEST_F(EventsTest, ServerEndingTheConnectionIsALoss) {
    start();
    // The test never closes the socket here: the server's own disconnect packet is enough to end
    // the connection, and it counts as a loss because the user did not ask for it.
    receive(server_packet(cmd_disconnect, status_of(cs_connected, ls_closed, 0)));
    EXPECT_EQ(g_status->client_state(), cs_disconnected);
    EXPECT_EQ(events.only({"lost"}), std::vector<std::string>{"lost"});
}

}  // namespace
