// The whole client against a peer that reads everything and acknowledges nothing, while it
// moves the client through states 3, 4, 5 and 4 again, hundreds of reports a second. Each
// entry into state 3 asks for cmd_connected; what the user presses and the exit's
// cmd_disconnect must still reach the wire, the moment they are asked for.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/profile_writer.h"
#include "app/qvt_program.h"
#include "core/globals.h"
#include "platform/qt/qt_client_socket.h"
#include "tests/support/qvp3_packets.h"

namespace {

constexpr int wait_ms = 8000;

// Logs the client in, then reports a new client state without pause and never sends a
// cmd_ack. It ends the connection, as a server does, when cmd_disconnect comes.
class Tflooding_peer {
public:
    Tflooding_peer() {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection())
                take(s);
        });
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&tick_, &QTimer::timeout, [this] { report_next(); });
        tick_.setInterval(1);
    }
    uint16_t port() const { return server_.serverPort(); }

    std::vector<int32_t> commands;  // every command the client sent, acknowledgements left out
    int32_t status_acks = 0;        // the client's acknowledgements of our reports
    int32_t entries_into_3 = 0;     // reports of state 3 the client has acknowledged

    int32_t count(int32_t code) const {
        return static_cast<int32_t>(std::count(commands.begin(), commands.end(), code));
    }
    // Where the client sent `code` for the first time at or after `from`; -1: not yet.
    int32_t find(int32_t code, size_t from) const {
        for (size_t i = from; i < commands.size(); ++i)
            if (commands[i] == code) return static_cast<int32_t>(i);
        return -1;
    }

private:
    static constexpr uint32_t cycle[] = {cs_connected, cs_dialing, cs_online, cs_dialing};

    void take(QTcpSocket* s) {
        s->setParent(&server_);
        socket_ = s;
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
            pending_ += s->readAll();
            while (pending_.size() >= qvp3::header_size) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(pending_.constData());
                const int32_t code = qvp3::load_i32(bytes + 8);
                const int size = Tqvp3_supp::size_of(code);
                if (pending_.size() < size) break;
                const int32_t acked = code == cmd_ack ? qvp3::load_i32(bytes + 32) : 0;
                pending_.remove(0, size);
                on_packet(*s, code, acked);
            }
        });
    }

    void on_packet(QTcpSocket& s, int32_t code, int32_t acked) {
        if (code == cmd_ack) {
            if (acked == state_report) {
                ++status_acks;
                if (acked_states_.empty()) return;
                if (acked_states_.front() == cs_connected) ++entries_into_3;
                acked_states_.pop_front();
            }
            return;
        }
        commands.push_back(code);
        if (code == cmd_connect) {
            tick_.start();
        } else if (code == cmd_disconnect) {
            tick_.stop();
            s.disconnectFromHost();
        }
    }

    // A burst per tick (the test's waits sleep between their looks, so ticks come some
    // milliseconds apart). Nine reports end each burst on the next state of the cycle,
    // so that every state is the one the client shows at some point.
    void report_next() {
        if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return;
        QByteArray burst;
        for (int i = 0; i < 9; ++i) {
            const uint32_t state = cycle[next_++ % std::size(cycle)];
            std::vector<uint8_t> p = qvp3_test::server_packet(state_report);
            const qvp3::Theader_view<uint8_t> h(p.data());
            h.set_client_state(state);
            h.set_line_state(ls_closed);  // no automatic online, and "&online" enabled in state 3
            burst.append(reinterpret_cast<const char*>(p.data()), static_cast<qsizetype>(p.size()));
            acked_states_.push_back(state);
        }
        socket_->write(burst);
    }

    // A packet of 36 bytes whose status header is all that counts.
    static constexpr int32_t state_report = 1004;

    QTcpServer server_;
    QTcpSocket* socket_ = nullptr;
    QByteArray pending_;
    QTimer tick_;
    size_t next_ = 0;
    std::deque<uint32_t> acked_states_;  // sent, not yet acknowledged, oldest first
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

TEST(FloodingPeer, TheUsersCommandsAndTheExitsDisconnectReachTheWireAtOnce) {
    QTemporaryDir dir;
    const std::filesystem::path root(dir.path().toStdString());
    Tflooding_peer peer;
    ASSERT_NE(peer.port(), 0);
    Tprofile profile;
    profile.config_folder = root / "config" / "quorvel";
    profile.data_folder = root / "data" / "quorvel";
    profile.port = peer.port();
    profile.minidisp_use = false;
    ASSERT_TRUE(write_profile(profile));

    Tbox_watch boxes;
    auto program = std::make_unique<Tqvt_program>(Tqvt_options{.config_folder = profile.config_folder,
                                                               .data_folder = profile.data_folder,
                                                               .disconnect_wait_seconds = 2});
    Tfrm_qvrmain& window = program->main_window();
    window.show();

    // Far more entries into state 3 than the queue holds commands.
    const int32_t entries = Tio_qvp3::max_queued + 100;
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.entries_into_3 >= entries; }, 4 * wait_ms))
        << peer.entries_into_3 << " entries into state 3";
    // One cmd_connected waits at a time, not one per entry into state 3.
    const auto queued = [](int32_t code) {
        int32_t n = 0;
        for (const MyTListItem* i = g_io_qvp3->queue().first; i; i = i->next)
            n += static_cast<const TOrderQueueItem*>(i)->command == code ? 1 : 0;
        return n;
    };
    EXPECT_EQ(queued(cmd_connected), 1);

    // Each button is pressed the moment it is enabled, while the reports go on.
    const auto press = [&](QPushButton* button, int32_t code) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(QTest::qWaitFor([&] { return button->isEnabled(); }, wait_ms));
        const size_t from = peer.commands.size();
        QTest::mouseClick(button, Qt::LeftButton);
        // Sent within the press itself, ahead of everything that waits.
        const TOrderQueueItem* item = nullptr;
        for (const MyTListItem* i = g_io_qvp3->queue().first; i; i = i->next)
            if (static_cast<const TOrderQueueItem*>(i)->command == code) item = static_cast<const TOrderQueueItem*>(i);
        ASSERT_NE(item, nullptr) << "not queued";
        EXPECT_TRUE(item->sent);
        EXPECT_TRUE(QTest::qWaitFor([&] { return peer.find(code, from) >= 0; }, wait_ms))
            << "not on the wire; the client sent " << peer.commands.size() - from << " commands since the press";
    };
    press(window.bt_online, cmd_online);
    press(window.bt_offline, cmd_offline);

    const size_t before_exit = peer.commands.size();
    program.reset();  // the exit: cmd_disconnect, then the wait for the peer to close
    EXPECT_GE(peer.find(cmd_disconnect, before_exit), 0) << "the exit's cmd_disconnect";
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
    EXPECT_GE(peer.count(cmd_connected), 1);
}

}  // namespace
