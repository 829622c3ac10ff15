// The bytes a real peer receives, to the end of the stream, around every close (the
// client's and the peer's), every reset and every packet that opens a box. The peer is a
// plain blocking socket on its own thread: it sees what the kernel delivers, not what Qt or
// our socket adapter meant to send, and it waits on events (a packet, the end of the
// stream), never on a fixed time, so that a loaded machine changes nothing but the pace.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/profile_writer.h"
#include "app/qvt_program.h"
#include "core/globals.h"
#include "platform/qt/qt_client_socket.h"
#include "tests/support/qvp3_packets.h"

namespace {

using qvp3_test::server_packet;
using qvp3_test::Twire;

// Every wait of the peer and of the test is for an event; this bound only ends a run that
// would otherwise hang on a broken client.
constexpr int bound_ms = 15000;

// A packet as the client sends it: no status, line 1, zeros elsewhere.
Twire client_packet(int32_t code) {
    Twire p(static_cast<size_t>(Tqvp3_supp::size_of(code)), 0);
    const qvp3::Theader_view<uint8_t> h(p.data());
    h.set_magic(qvp3::magic);
    h.set_version(qvp3::version);
    h.set_command(code);
    h.set_line_no(1);
    return p;
}

Twire client_ack(int32_t code) {
    Twire p = client_packet(cmd_ack);
    qvp3::Tpayload_view<uint8_t>(p.data()).ack().set_acked_command(code);
    return p;
}

Twire joined(std::initializer_list<Twire> packets) {
    Twire all;
    for (const Twire& p : packets)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A packet of the server whose header says what the login said: client state 3, line
// closed. A change of state would queue commands of its own (cmd_connected again on a new
// line state), which every case here would then have to expect.
Twire from_server(int32_t code, uint16_t version = qvp3::version, uint32_t magic = qvp3::magic) {
    Twire p = server_packet(code, 0, version, magic);
    const qvp3::Theader_view<uint8_t> h(p.data());
    h.set_line_state(ls_closed);
    h.set_channels(0);
    return p;
}

// The server's "you are logged in".
Twire logged_in() { return from_server(cmd_status_report); }

// What the client sends on every connection until it is logged in.
Twire login_exchange() {
    return joined({client_packet(cmd_connect), client_ack(cmd_status_report), client_packet(cmd_connected)});
}

// One connection of the peer, on the peer's thread.
class Tpeer_connection {
public:
    explicit Tpeer_connection(int fd) : fd_(fd) {}
    ~Tpeer_connection() {
        if (fd_ >= 0) ::close(fd_);
    }

    void send(const Twire& bytes) { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads until the client has sent `count` bytes in all on this connection; false at the
    // end of the stream or the bound.
    bool receive_until(size_t count) {
        while (received_.size() < count)
            if (!read_some()) return false;
        return true;
    }
    // Reads until the client ends the stream (FIN or reset); false at the bound.
    bool receive_to_end() {
        while (read_some()) {}
        return ended_;
    }
    // The kernel discards what it holds for this connection and sends a reset.
    void reset() {
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd_);
        fd_ = -1;
    }
    void finish_sending() { ::shutdown(fd_, SHUT_WR); }

    Twire received() const {
        const std::lock_guard lock(mutex_);
        return received_;
    }
    size_t received_count() const {
        const std::lock_guard lock(mutex_);
        return received_.size();
    }
    bool ended() const { return ended_; }

private:
    bool read_some() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, bound_ms) != 1) return false;
        uint8_t chunk[512];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) return true;
            ended_ = true;
            return false;
        }
        const std::lock_guard lock(mutex_);
        received_.insert(received_.end(), chunk, chunk + n);
        return true;
    }

    int fd_;
    mutable std::mutex mutex_;
    Twire received_;
    std::atomic<bool> ended_ = false;
};

// A listening socket on loopback whose connections, one after another, each run the next
// script on a thread of the peer's own.
class Tscripted_peer {
public:
    using Tscript = std::function<void(Tpeer_connection&)>;

    explicit Tscripted_peer(Tscript script) : Tscripted_peer(std::vector<Tscript>{std::move(script)}) {}
    explicit Tscripted_peer(std::vector<Tscript> scripts) : connections_(scripts.size()) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(listener_, 4);
        socklen_t length = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length);
        port_ = ntohs(at.sin_port);
        thread_ = std::thread([this, scripts = std::move(scripts)] {
            for (size_t i = 0; i < scripts.size(); ++i) {
                pollfd p{listener_, POLLIN, 0};
                if (::poll(&p, 1, bound_ms) != 1) break;
                connections_[i] = std::make_unique<Tpeer_connection>(::accept(listener_, nullptr, nullptr));
                live_ = connections_[i].get();
                serving_ = i;
                scripts[i](*connections_[i]);
                finished_ = i + 1;
            }
            done_ = true;
        });
    }
    ~Tscripted_peer() {
        thread_.join();
        ::close(listener_);
    }

    uint16_t port() const { return port_; }
    bool done() const { return done_; }
    // Connections whose script has run to its end.
    size_t finished() const { return finished_; }
    // The connection being served now, or the last one, and what it has received.
    size_t serving() const { return serving_; }
    size_t received_count() const { return live_ ? live_.load()->received_count() : 0; }
    Twire received(size_t i = 0) const { return i < finished_ ? connections_[i]->received() : Twire{}; }
    bool ended(size_t i = 0) const { return i < finished_ && connections_[i]->ended(); }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::vector<std::unique_ptr<Tpeer_connection>> connections_;
    std::atomic<Tpeer_connection*> live_ = nullptr;
    std::atomic<size_t> finished_ = 0;
    std::atomic<size_t> serving_ = 0;
    std::atomic<bool> done_ = false;
};

// Closes every message box once the peer holds the bytes `needed()` names, so that a
// box is shown to be open while what must precede it is on the wire already.
class Tbox_watch {
public:
    explicit Tbox_watch(std::function<bool()> ready) : ready_(std::move(ready)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    if (!ready_()) return;  // looked at again at the next tick
                    texts << box->text();
                    box->done(QMessageBox::Ok);
                }
        });
        timer_.start(10);
    }
    QStringList texts;

private:
    std::function<bool()> ready_;
    QTimer timer_;
};

// What the client does on the main thread once the peer has the login exchange.
enum class Taction { none, exit, disconnect };

// A packet of the server, and the client's answer, which the peer awaits before it sends
// the next: each packet is then read on its own, and none is lost to the reset that
// follows a failed header check.
struct Tstep {
    Twire send{};
    Twire answer{};
};

struct Tcase {
    const char* name;
    std::vector<Tstep> steps{};  // after the login exchange
    // Then what the client does of its own, what it sends for that, and the server's reply.
    Taction action = Taction::none;
    Twire action_sends{};
    Twire action_reply{};
    bool server_fin = false;  // the server closes its side last
    // The box the client shows, if any, and the bytes the peer holds before it is closed.
    QString box{};
    Twire before_box{};

    Twire expected() const {
        Twire all = login_exchange();
        for (const Tstep& step : steps)
            all.insert(all.end(), step.answer.begin(), step.answer.end());
        all.insert(all.end(), action_sends.begin(), action_sends.end());
        return all;
    }
};

void PrintTo(const Tcase& c, std::ostream* os) { *os << c.name; }

class WireOrder : public ::testing::TestWithParam<Tcase> {};

TEST_P(WireOrder, ThePeerReceivesExactlyTheseBytesToTheEndOfTheStream) {
    const Tcase& c = GetParam();
    const Twire login = login_exchange();
    const Twire expected = c.expected();

    Tscripted_peer peer([&](Tpeer_connection& conn) {
        if (!conn.receive_until(client_packet(cmd_connect).size())) return;
        conn.send(logged_in());
        size_t awaited = login.size();
        if (!conn.receive_until(awaited)) return;
        for (const Tstep& step : c.steps) {
            conn.send(step.send);
            awaited += step.answer.size();
            if (!conn.receive_until(awaited)) return;
        }
        if (c.action != Taction::none) {
            if (!conn.receive_until(awaited + c.action_sends.size())) return;
            conn.send(c.action_reply);
        }
        if (c.server_fin) conn.finish_sending();
        conn.receive_to_end();
    });

    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    Tprofile profile;
    profile.config_folder = root / "config" / "quorvel";
    profile.data_folder = root / "data" / "quorvel";
    profile.port = peer.port();
    profile.minidisp_use = false;
    ASSERT_TRUE(write_profile(profile));

    const size_t box_needs = login.size() + c.before_box.size();
    Tbox_watch boxes([&] { return peer.received_count() >= box_needs || peer.done(); });
    auto program = std::make_unique<Tqvt_program>(Tqvt_options{.config_folder = profile.config_folder,
                                                               .data_folder = profile.data_folder,
                                                               .disconnect_wait_seconds = 10});
    program->main_window().show();

    if (c.action != Taction::none) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.received_count() >= login.size(); }, bound_ms));
        if (c.action == Taction::exit)
            program.reset();  // the destroy handler's disconnect, then the teardown
        else
            program->main_window().mn_server_disconnect->trigger();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.done(); }, bound_ms)) << "the client never ended the stream";
    EXPECT_TRUE(peer.ended()) << "the stream did not end";
    EXPECT_EQ(peer.received(), expected);
    if (c.box.isEmpty())
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
    else
        EXPECT_EQ(boxes.texts, QStringList{c.box});
    if (program) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return g_status->client_state() == cs_disconnected; }, bound_ms));
        EXPECT_FALSE(program->main_window().tcp_sock().is_active());
    }
}

const QString auth_failed = "Authentication failed.\nCheck your username and password.";
const QString refused = "Server refused to execute your previous command.";
const QString terminated = "Server was terminated cleanly right now!";
const QString channel_failed = "ISDN channel operation failed.";
const QString conflict = "Quorvel server uses not the same protocol version as this client!";

INSTANTIATE_TEST_SUITE_P(
    EveryClose, WireOrder,
    ::testing::Values(
        // The server ends the session: its request is acknowledged before the FIN.
        Tcase{.name = "ServerDisconnect", .steps = {{from_server(cmd_disconnect), client_ack(cmd_disconnect)}}},
        Tcase{.name = "AuthenticationFailed",
              .steps = {{from_server(cmd_auth_failed), client_ack(cmd_auth_failed)}},
              .box = auth_failed,
              .before_box = client_ack(cmd_auth_failed)},
        // The acknowledgement is on the wire while the box waits for the user; the close
        // follows the box.
        Tcase{.name = "Refused",
              .steps = {{from_server(cmd_refused), client_ack(cmd_refused)}},
              .box = refused,
              .before_box = client_ack(cmd_refused)},
        // Not acknowledged: nothing but the end of the stream after the box.
        Tcase{.name = "Terminated", .steps = {{from_server(cmd_terminated), {}}}, .box = terminated},
        // Boxes that keep the connection: acknowledged while the box is up, then the
        // server's cmd_disconnect ends it.
        Tcase{.name = "ChannelFailedThenDisconnect",
              .steps = {{from_server(cmd_channel_failed), client_ack(cmd_channel_failed)},
                        {from_server(cmd_disconnect), client_ack(cmd_disconnect)}},
              .box = channel_failed,
              .before_box = client_ack(cmd_channel_failed)},
        Tcase{.name = "ProtocolConflictThenDisconnect",
              .steps = {{from_server(1002, 29), client_ack(1002)},
                        {from_server(cmd_disconnect), client_ack(cmd_disconnect)}},
              .box = conflict,
              .before_box = client_ack(1002)},
        // A wrong magic is acknowledged and forgotten in silence.
        Tcase{.name = "WrongMagicThenFin",
              .steps = {{from_server(1002, qvp3::version, 0x11223344), client_ack(1002)}},
              .server_fin = true},
        // The server closes its side: the client closes too, sending nothing more.
        Tcase{.name = "ServerFin", .server_fin = true},
        // The client's own ends: cmd_disconnect, the server's acknowledgement and FIN,
        // then the client's FIN.
        Tcase{.name = "Exit",
              .action = Taction::exit,
              .action_sends = client_packet(cmd_disconnect),
              .action_reply = qvp3_test::ack_packet(cmd_disconnect),
              .server_fin = true},
        Tcase{.name = "MenuDisconnect",
              .action = Taction::disconnect,
              .action_sends = client_packet(cmd_disconnect),
              .action_reply = qvp3_test::ack_packet(cmd_disconnect),
              .server_fin = true}),
    [](const ::testing::TestParamInfo<Tcase>& info) { return info.param.name; });

// Resets: the peer sends one packet and resets the connection at once (SO_LINGER 0). With
// the client held, the packet and the reset both reach the client's socket before its
// first read of them, as on a loaded machine. Afterwards the client must be disconnected,
// "&Connect" must open a new connection that logs in, and the exit must say goodbye on
// that one: nothing may go into the dead socket.
struct Treset_case {
    const char* name;
    bool log_in_first;  // the client is logged in when the packet comes
    Twire packet;
    bool hold_client;
};

void PrintTo(const Treset_case& c, std::ostream* os) { *os << c.name; }

Twire with_line(Twire packet, uint32_t line_state, int32_t channels) {
    const qvp3::Theader_view<uint8_t> h(packet.data());
    h.set_line_state(line_state);
    h.set_channels(channels);
    return packet;
}

class ResetOrder : public ::testing::TestWithParam<Treset_case> {};

TEST_P(ResetOrder, AResetLeavesTheClientDisconnectedAndTheNextConnectionCleanToItsEnd) {
    const Treset_case& c = GetParam();
    const Twire login = login_exchange();
    std::atomic<bool> ready = false, held = false, reset_done = false;

    Tscripted_peer peer(std::vector<Tscripted_peer::Tscript>{
        [&](Tpeer_connection& conn) {
            if (!conn.receive_until(client_packet(cmd_connect).size())) return;
            if (c.log_in_first) {
                conn.send(logged_in());
                if (!conn.receive_until(login.size())) return;
            }
            ready = true;
            for (int waited = 0; c.hold_client && !held && waited < bound_ms; ++waited)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            conn.send(c.packet);
            conn.reset();
            reset_done = true;
        },
        [&](Tpeer_connection& conn) {
            if (!conn.receive_until(client_packet(cmd_connect).size())) return;
            conn.send(logged_in());
            if (!conn.receive_until(login.size() + client_packet(cmd_disconnect).size())) return;
            conn.send(qvp3_test::ack_packet(cmd_disconnect));
            conn.finish_sending();
            conn.receive_to_end();
        }});

    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    Tprofile profile;
    profile.config_folder = root / "config" / "quorvel";
    profile.data_folder = root / "data" / "quorvel";
    profile.port = peer.port();
    ASSERT_TRUE(write_profile(profile));
    Tbox_watch boxes([] { return true; });
    auto program = std::make_unique<Tqvt_program>(Tqvt_options{.config_folder = profile.config_folder,
                                                               .data_folder = profile.data_folder,
                                                               .disconnect_wait_seconds = 10});
    Tfrm_qvrmain& window = program->main_window();
    window.show();

    if (c.hold_client) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return ready.load(); }, bound_ms));
        held = true;  // no event is handled until the packet and the reset are queued
        for (int waited = 0; !reset_done && waited < bound_ms; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(reset_done);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return reset_done && g_status->client_state() == cs_disconnected; }, bound_ms))
        << "client state " << g_status->client_state();
    QTest::qWait(100);  // anything still to come of the old connection
    EXPECT_EQ(g_status->client_state(), cs_disconnected);
    EXPECT_TRUE(window.mn_server_connect->isEnabled());
    EXPECT_FALSE(window.tcp_sock().is_active());

    window.mn_server_connect->trigger();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return peer.serving() == 1 && peer.received_count() >= login.size(); }, bound_ms));
    program.reset();  // the exit: cmd_disconnect on the new connection
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.done(); }, bound_ms));
    EXPECT_TRUE(peer.ended(1));
    EXPECT_EQ(peer.received(1), joined({login, client_packet(cmd_disconnect)}));
}

Twire traffic() { return from_server(cmd_traffic); }

INSTANTIATE_TEST_SUITE_P(
    EveryResetPoint, ResetOrder,
    ::testing::Values(Treset_case{"LoginStatus", false, logged_in(), false},
                      Treset_case{"LoginStatusHeld", false, logged_in(), true},
                      Treset_case{"TrafficThatLogsIn", false, traffic(), false},
                      Treset_case{"TrafficThatLogsInHeld", false, traffic(), true},
                      Treset_case{"TrafficLoggedIn", true, traffic(), false},
                      Treset_case{"TrafficLoggedInHeld", true, traffic(), true},
                      Treset_case{"TrafficLineUpLoggedIn", true, with_line(traffic(), ls_established, 1), false},
                      Treset_case{"TrafficLineUpLoggedInHeld", true, with_line(traffic(), ls_established, 1), true},
                      Treset_case{"StatusLoggedInHeld", true, from_server(1002), true},
                      Treset_case{"ChannelFailedBoxHeld", true, from_server(cmd_channel_failed), true}),
    [](const ::testing::TestParamInfo<Treset_case>& info) { return info.param.name; });

}  // namespace
