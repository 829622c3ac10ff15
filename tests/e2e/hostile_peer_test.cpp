// The whole client against a peer that misbehaves the way real networks do: right after
// one kind of packet it resets the connection (SO_LINGER 0, so the kernel sends RST and
// the client learns of it while it still handles that packet). Afterwards the client must
// be disconnected, "&Connect" must be enabled, and the next "&Connect" must log in again.
// The sanitizer build runs this too, so a touch of the old connection's memory shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sys/socket.h>
#include <vector>

#include "app/profile_writer.h"
#include "app/qvt_program.h"
#include "core/globals.h"
#include "platform/qt/qt_client_socket.h"
#include "tests/support/qvp3_packets.h"

namespace {

constexpr int wait_ms = 8000;

using qvp3_test::server_packet;

// The packet after which the first connection is reset.
enum class Treset_after { status, traffic, login_request, server_disconnect };

// A QVP3 server on loopback. Its first connection ends with a reset after the packet its
// mode names; every later one logs the client in and stays up.
class Thostile_peer {
public:
    explicit Thostile_peer(Treset_after mode) : mode_(mode) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                take(s);
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }
    uint16_t port() const { return server_.serverPort(); }
    int connections = 0;
    int resets = 0;

private:
    void take(QTcpSocket* s) {
        s->setParent(&server_);
        const bool hostile = connections++ == 0;
        auto pending = std::make_shared<QByteArray>();
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, pending, hostile] {
            *pending += s->readAll();
            while (pending->size() >= qvp3::header_size) {
                const int32_t code = qvp3::load_i32(reinterpret_cast<const uint8_t*>(pending->constData()) + 8);
                const int size = Tqvp3_supp::size_of(code);
                if (pending->size() < size) break;
                pending->remove(0, size);
                if (!on_packet(*s, code, hostile)) return;
            }
        });
    }

    // False once the connection is gone.
    bool on_packet(QTcpSocket& s, int32_t code, bool hostile) {
        if (code == cmd_connect) {
            if (!hostile) return send(s, logged_in_status());
            switch (mode_) {
            case Treset_after::status: return reset_after(s, logged_in_status());
            case Treset_after::traffic: return reset_after(s, server_packet(cmd_traffic));
            case Treset_after::login_request: return reset_after(s, login_request());
            case Treset_after::server_disconnect: return send(s, logged_in_status());
            }
        }
        if (code == cmd_disconnect && !hostile) {  // a clean end, as a server does
            s.disconnectFromHost();
            return false;
        }
        // Logged in: the client says so with cmd_connected. The server ends the session
        // and goes without reading the client's acknowledgement.
        if (code == cmd_connected && hostile && mode_ == Treset_after::server_disconnect)
            return reset_after(s, server_packet(cmd_disconnect));
        return true;
    }

    static std::vector<uint8_t> logged_in_status() {
        std::vector<uint8_t> p = server_packet(cmd_status_report);
        qvp3::Theader_view<uint8_t>(p.data()).set_line_state(ls_closed);
        return p;
    }
    static std::vector<uint8_t> login_request() {
        std::vector<uint8_t> p = server_packet(cmd_login_request);
        qvp3::Tpayload_view<uint8_t>(p.data()).login_request().set_encryption(4);  // no credentials
        return p;
    }

    static bool send(QTcpSocket& s, const std::vector<uint8_t>& packet) {
        s.write(reinterpret_cast<const char*>(packet.data()), static_cast<qint64>(packet.size()));
        s.flush();
        return true;
    }

    bool reset_after(QTcpSocket& s, const std::vector<uint8_t>& packet) {
        send(s, packet);
        // On loopback the flushed bytes are in the client's receive queue already; with
        // linger 0 the close discards nothing of them and sends RST behind them.
        const linger hard{1, 0};
        ::setsockopt(static_cast<int>(s.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        s.abort();
        s.deleteLater();
        ++resets;
        return false;
    }

    QTcpServer server_;
    Treset_after mode_;
};

// Closes every message box that opens and keeps its text.
class Tbox_watch {
public:
    Tbox_watch() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    texts << box->text();
                    box->done(QMessageBox::Ok);
                }
        });
        timer_.start(20);
    }
    QStringList texts;

private:
    QTimer timer_;
};

struct Tcase {
    const char* name;
    Treset_after mode;
};

void PrintTo(const Tcase& c, std::ostream* os) { *os << c.name; }

class HostilePeer : public ::testing::TestWithParam<Tcase> {};

TEST_P(HostilePeer, AResetRightAfterThePacketLeavesTheClientDisconnectedAndReadyToConnect) {
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    Thostile_peer peer(GetParam().mode);
    ASSERT_NE(peer.port(), 0);
    Tprofile profile;
    profile.config_folder = root / "config" / "quorvel";
    profile.data_folder = root / "data" / "quorvel";
    profile.port = peer.port();
    profile.minidisp_use = false;
    ASSERT_TRUE(write_profile(profile));

    Tbox_watch boxes;
    Tqvt_program program(Tqvt_options{.config_folder = profile.config_folder,
                                      .data_folder = profile.data_folder,
                                      .disconnect_wait_seconds = 2});
    Tfrm_qvrmain& window = program.main_window();
    window.show();
    const auto client_text = [&] { return window.sb_panel[1]->text(); };

    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.resets == 1; }, wait_ms));
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_status->client_state() == cs_disconnected; }, wait_ms))
        << "client state " << g_status->client_state();
    QTest::qWait(200);  // anything still to come from the old connection
    EXPECT_EQ(g_status->client_state(), cs_disconnected);
    EXPECT_EQ(client_text(), "disconnected");
    EXPECT_TRUE(window.mn_server_connect->isEnabled());
    EXPECT_FALSE(window.mn_server_disconnect->isEnabled());
    EXPECT_FALSE(window.tcp_sock().is_active());

    window.mn_server_connect->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return client_text() == "connected to server"; }, wait_ms))
        << client_text().toStdString();
    EXPECT_EQ(peer.connections, 2);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfPacket, HostilePeer,
                         ::testing::Values(Tcase{"StatusReport", Treset_after::status},
                                           Tcase{"TrafficReport", Treset_after::traffic},
                                           Tcase{"LoginRequest", Treset_after::login_request},
                                           Tcase{"ServerDisconnect", Treset_after::server_disconnect}),
                         [](const ::testing::TestParamInfo<Tcase>& info) { return info.param.name; });

}  // namespace
