// A whole session through the real engine, state machine, dispatch, connection logic and
// settings: the exact bytes the client sends, in order, and what the window shows at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "globals_fixture.h"

using namespace logic_test;

namespace {

qvp3_test::Twire client_packet(int32_t command, std::vector<uint8_t> payload = {}) {
    // Sized once and copied into: growing it by insert() trips a false -Warray-bounds in GCC 12.
    qvp3_test::Twire p(32 + payload.size(), 0);
    qvp3::store_u32(p.data(), qvp3::magic);
    qvp3::store_u16(p.data() + 4, qvp3::version);
    qvp3::store_i32(p.data() + 8, command);
    qvp3::store_u32(p.data() + 20, 1);  // line_no
    std::ranges::copy(payload, p.begin() + 32);
    return p;
}

qvp3_test::Twire client_ack(int32_t code) {
    std::vector<uint8_t> payload(4);
    qvp3::store_i32(payload.data(), code);
    return client_packet(cmd_ack, payload);
}

qvp3_test::Twire join(std::initializer_list<std::vector<uint8_t>> parts) {
    qvp3_test::Twire out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(GlobalsTest, WholeSession) {
    server_accepts();
    login_dialog.on_run = [](Tsettings& s) {
        s.user_name = "alice";
        s.user_password = "secret";
    };
    auto globals = std::make_unique<Tglobals>(env());
    g_status->set_auto_online(true);  // "Automatic &online"
    g_status->set_autohangup(true);   // "&Automatic hangup"

    auto call = server_packet(cmd_incoming_call);
    {
        const auto c = qvp3::Tpayload_view<uint8_t>(call.data()).call();
        c.set_text_0("4711"), c.set_text_20("0815"), c.set_text_40("12:00"), c.set_text_49("1"), c.set_text_53("2"),
            c.set_text_57("ok");
    }
    auto report = server_packet(cmd_status_report, {0, 0, 1, 2, 1});
    report[32] = 4, report[34] = 1;

    // The server: asks for the login, logs the client in, then someone brings the line up.
    receive(join({ack_packet(cmd_connect), login_request_packet(1)}));
    receive(join({ack_packet(cmd_login), server_packet(1004, status_of(cs_connected, ls_closed, 0))}));
    receive(join({ack_packet(cmd_connected), server_packet(1004, status_of(cs_connected, ls_established, 1))}));
    EXPECT_EQ(status_view.client_text, "dialing...");
    // Online; the download stays idle for three reports, and the third hangs up.
    receive(join({ack_packet(cmd_connected), ack_packet(cmd_online),
                  traffic_packet({.down_rate = 5, .down_bytes = 2048, .up_rate = 100, .online_secs = 3},
                                 status_of(cs_online, ls_established, 1))}));
    EXPECT_EQ(status_view.client_text, "ONLINE");
    receive(traffic_packet({.down_rate = 10, .down_bytes = 4096, .up_rate = 50, .online_secs = 6},
                           status_of(cs_online, ls_established, 1)));
    receive(
        join({traffic_packet({.down_rate = 0, .down_bytes = 5120, .up_rate = 8100, .up_bytes = 1024, .online_secs = 9},
                             status_of(cs_online, ls_established, 1)),
              call, report}));
    EXPECT_EQ(traffic_view.labels.at(Ttraffic_label::lb_down), "0");
    EXPECT_EQ(traffic_view.labels.at(Ttraffic_label::lb_tdown), "5");
    EXPECT_EQ(traffic_view.labels.at(Ttraffic_label::lb_up), "8100");
    EXPECT_EQ(traffic_view.labels.at(Ttraffic_label::lb_tup), "1");
    EXPECT_EQ(traffic_view.bars.at(Ttraffic_bar::pb_up), 100);
    EXPECT_EQ(traffic_view.bars.at(Ttraffic_bar::pb_down), 0);
    EXPECT_EQ(traffic_view.online_time, "0:00:09");
    // The server hangs up, and at last ends the connection.
    receive(join({ack_packet(cmd_offline), server_packet(1004, status_of(cs_hanging_up, ls_closing, 1)),
                  server_packet(1004, status_of(cs_connected, ls_closed, 0))}));
    receive(join({ack_packet(cmd_connected), server_packet(cmd_disconnect, status_of(cs_connected, ls_closed, 0))}));

    EXPECT_EQ(only(log, {"send"}),
              (Tlog{"send 7", "send ack 1005", "send 1", "send ack 1004", "send 8", "send ack 1004", "send 8", "send 2",
                    "send 3", "send ack 1003", "send ack 1004", "send ack 1004", "send 8", "send ack 2001"}));
    EXPECT_EQ(socket.sent, join({client_packet(cmd_connect), client_ack(cmd_login_request),
                                 client_packet(cmd_login, login_record_bytes(1, "alice", "secret")), client_ack(1004),
                                 client_packet(cmd_connected), client_ack(1004),
                                 client_packet(cmd_connected),  // the line changed in state 3
                                 client_packet(cmd_online),     // automatic online
                                 client_packet(cmd_offline),    // automatic hangup
                                 client_ack(cmd_status_report), client_ack(1004), client_ack(1004),
                                 // back in state 3, then the line closes while still in 3: the second
                                 // cmd_connected is not queued while the first still waits for its
                                 // acknowledgement
                                 client_packet(cmd_connected), client_ack(cmd_disconnect)}));
    EXPECT_EQ(only(log, {"box"}), Tlog{"box [you're going online...] status change"});

    // The final view.
    EXPECT_EQ(status_view.client_text, "disconnected");
    EXPECT_EQ(status_view.line_text, "closed");
    EXPECT_EQ(status_view.color, Trgb::desktop());
    EXPECT_EQ(status_view.timer, false);
    EXPECT_EQ(status_view.isdn_mark, false);
    EXPECT_TRUE(status_view.enabled.at(Tview_command::mn_server_connect));
    EXPECT_FALSE(status_view.enabled.at(Tview_command::mn_server_disconnect));
    // The connection has ended: its figures are gone, the display is back at its start.
    for (const Ttraffic_label label : traffic_value_labels)
        EXPECT_EQ(traffic_view.labels.at(label), "0");
    EXPECT_EQ(traffic_view.bars.at(Ttraffic_bar::pb_up), 0);
    EXPECT_EQ(traffic_view.bars.at(Ttraffic_bar::pb_down), 0);
    EXPECT_EQ(traffic_view.online_time, "0:00:00");
    EXPECT_EQ(traffic_view.calls, std::vector<std::string>{"4711 -> 0815: 1 2 ok 12:00"});
    EXPECT_EQ(traffic_view.labels.at(Ttraffic_label::lb_calls), "1");
    EXPECT_EQ(server_status_view.labels.at(Tsrvstat_label::lb_regged), "4");
    EXPECT_EQ(server_status_view.labels.at(Tsrvstat_label::lb_online), "1");
    EXPECT_EQ(server_status_view.labels.at(Tsrvstat_label::lb_constatus), "2");
    EXPECT_EQ(g_io_qvp3->queue().count, 0);
    EXPECT_EQ(g_io_qvp3->fill(), 0);
    EXPECT_EQ(g_runtime->down_idle_count, 3);

    // Exit: nothing to wait for in state 1; the settings keep the name but not the password,
    // which is not to be kept.
    globals->connection().mn_server_disconnectClick();
    globals.reset();
    const std::string stored = file_text(folder.path / "config" / "qvt.toml");
    EXPECT_NE(stored.find("user_name = 'alice'"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("secret"), std::string::npos) << stored;
}

// A server that moves the client between states 3 and 4 and never acknowledges: each
// entry into state 3 asks for cmd_connected, but one copy waits at a time, and the
// disconnect empties the queue.
TEST_F(GlobalsTest, ServerThatNeverAcknowledgesCannotGrowTheQueuePastItsBound) {
    server_accepts();
    auto globals = std::make_unique<Tglobals>(env());
    std::vector<uint8_t> toggles;
    for (int i = 0; i < 1000; ++i) {
        const auto state = server_packet(1004, status_of(i % 2 == 0 ? cs_connected : cs_dialing, ls_closed, 0));
        toggles.insert(toggles.end(), state.begin(), state.end());
    }
    receive(toggles);
    EXPECT_LE(g_io_qvp3->queue().count, Tio_qvp3::max_queued);
    // Each entry into state 3 queues cmd_connected; while one waits, no other joins it.
    int32_t connected = 0;
    for (const MyTListItem* i = g_io_qvp3->queue().first; i; i = i->next)
        connected += static_cast<const TOrderQueueItem*>(i)->command == cmd_connected ? 1 : 0;
    EXPECT_EQ(connected, 1);
    EXPECT_EQ(status_view.client_text, "dialing...");
    socket.close();
    EXPECT_EQ(g_io_qvp3->queue().count, 0);
    globals.reset();
}

}  // namespace
