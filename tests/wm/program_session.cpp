/*
 * Stages a whole-program test from outside: a scripted server on loopback, the real binary as a
 * child process with settings of its own, an optional tray host, and queries about windows made by
 * running X command-line tools. The peer comes first, because its port goes into the settings file
 * that the process object writes before the program is started. The peer lives on the test's own
 * event loop, so it answers the program only while the test waits in a way that handles events.
 * The window queries keep no state; each runs its tool anew and reads the printed text.
 */
#include "tests/wm/program_session.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTest>
#include <csignal>
#include <filesystem>

#include "app/profile_writer.h"
#include "protocol/client_states.h"
#include "tests/wm/program_home.h"
#include "tests/wm/wm_session.h"

namespace program_test {

namespace {

// Output is empty when the tool cannot start or runs past 30 seconds, and `exit_code` then keeps
// the caller's value.
QString run_tool(const QString& tool, const QStringList& arguments, int* exit_code = nullptr) {
    QProcess p;
    p.start(tool, arguments);
    if (!p.waitForFinished(30000)) return {};
    if (exit_code) *exit_code = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Window 0 would make xwininfo and xprop wait for a click that picks a window.
QStringList window_id(Txid window) { return {"-id", QString::number(window)}; }

// The settings file with some values replaced; each must be there already.
bool edit_settings(const QString& file, const Tsetting_lines& lines) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QString text = QString::fromUtf8(f.readAll());
    f.close();
    for (const auto& [name, value] : lines) {
        // Multiline mode lets ^ and $ match at each line, so {"online_on_startup", "true"} turns
        // the line "online_on_startup = false" into "online_on_startup = true" and leaves its
        // neighbours alone.
        const QRegularExpression line(QStringLiteral("(?m)^%1 = .*$").arg(QString::fromStdString(name)));
        // A missing name ends the edit before the file is opened for truncation, so the file stays
        // as it was.
        if (!text.contains(line)) return false;
        text.replace(line, QString::fromStdString(name + " = " + value));
    }
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(text.toUtf8()) > 0;
}

}  // namespace

Twire status_packet(int32_t code, uint32_t client_state, uint32_t line_state, int32_t channels) {
    Twire p = qvp3_test::server_packet(code);
    const qvp3::Theader_view<uint8_t> h(p.data());
    h.set_client_state(client_state);
    h.set_line_state(line_state);
    h.set_channels(channels);
    return p;
}

// Builds on a status packet, so the header also reports a connected client with line state 0 and
// no channels.
Twire call_packet(const std::string& caller) {
    Twire p = status_packet(cmd_incoming_call, cs_connected);
    const auto call = qvp3::Tpayload_view<uint8_t>(p.data()).call();
    call.set_text_0(caller);
    call.set_text_20("555 0100");
    call.set_text_40("12:00:00");
    call.set_text_49("ISDN");
    call.set_text_53("1");
    call.set_text_57("B1");
    return p;
}

// --- the peer ---

Tscripted_peer::Tscripted_peer() {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
        while (QTcpSocket* s = server_.nextPendingConnection()) {
            s->setParent(&server_);
            client_ = s;
            // Half a packet left from an earlier connection must not be put before the new
            // client's first bytes.
            pending_.clear();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // Only the newest connection is heard; late data from a replaced socket is
                // dropped.
                if (s != client_) return;
                pending_ += s->readAll();
                // TCP keeps no packet borders, so one read may bring several packets or a part of
                // one. If a code's packet takes 200 bytes and 260 are buffered, one packet is
                // handled and 60 bytes wait for the next read.
                while (pending_.size() >= qvp3::header_size) {
                    const int32_t code = qvp3::load_i32(reinterpret_cast<const uint8_t*>(pending_.constData()) + 8);
                    const int size = Tqvp3_supp::size_of(code);
                    if (size <= 0 || pending_.size() < size) break;
                    pending_.remove(0, size);
                    on_packet(code);
                }
            });
        }
    });
    // Port 0 lets the system pick a free port, which port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
}

void Tscripted_peer::on_packet(int32_t code) {
    // Counted before the switch, so commands without a case of their own can be waited for too.
    // The counts add up over reconnects.
    ++received_[code];
    if (code != cmd_ack && code < 3000) send(qvp3_test::ack_packet(code));
    switch (code) {
    case cmd_connect: {
        Twire request = status_packet(cmd_login_request, cs_server_found);
        qvp3::Tpayload_view<uint8_t>(request.data()).login_request().set_encryption(4);  // no credentials
        send(request);
        break;
    }
    case cmd_login:
        send(status_packet(cmd_status_report, cs_connected));
        logged_in_ = true;
        break;
    case cmd_online: line_up(); break;
    case cmd_offline: line_down(); break;
    case cmd_disconnect:
        if (client_) client_->disconnectFromHost();
        break;
    default: break;
    }
}

bool Tscripted_peer::wait_logged_in(int limit_ms) {
    // Both sides must agree: the peer has sent its connected status, and the client has reported
    // cmd_connected.
    return QTest::qWaitFor([&] { return logged_in_ && count(cmd_connected) > 0; }, limit_ms);
}

bool Tscripted_peer::wait_command(int32_t code, int limit_ms) {
    return QTest::qWaitFor([&] { return count(code) > 0; }, limit_ms);
}

int Tscripted_peer::count(int32_t code) const {
    const auto it = received_.find(code);
    return it == received_.end() ? 0 : it->second;
}

void Tscripted_peer::send(const Twire& packet) {
    if (!client_) return;
    client_->write(reinterpret_cast<const char*>(packet.data()), static_cast<qint64>(packet.size()));
    // Pushes the data towards the socket now, so that it need not wait for the event loop's next
    // turn.
    client_->flush();
}

// --- the program ---

Tqvt_process::Tqvt_process(uint16_t port, const Tsetting_lines& settings) {
    Tprofile profile;
    profile.port = port;
    EXPECT_TRUE(make_program_home(dir_, profile));
    // Must follow make_program_home, which writes the file edited here.
    EXPECT_TRUE(edit_settings(dir_.filePath("config/quorvel/qvt.toml"), settings));
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setProcessEnvironment(program_environment(dir_));
}

Tqvt_process::~Tqvt_process() { stop(); }

// QVT_UNDER_TEST names another build of the program (an older one, to see a test fail).
QString program_path() { return qEnvironmentVariable("QVT_UNDER_TEST", QStringLiteral(QVT_PATH)); }

bool Tqvt_process::start(const QStringList& arguments) {
    process_.start(program_path(), arguments);
    return process_.waitForStarted(30000);
}

int Tqvt_process::run_again(const QStringList& arguments) {
    QProcess again;
    again.setProcessEnvironment(program_environment(dir_));
    again.start(program_path(), arguments);
    // This wait blocks without running the test's event loop, so the peer answers nothing
    // meanwhile.
    if (!again.waitForFinished(60000)) {
        again.kill();
        again.waitForFinished();
        return -1;
    }
    return again.exitCode();
}

void Tqvt_process::stop() {
    // Needed before the signal: processId() is 0 for an ended process, and kill(0, ...) would
    // signal the test's own process group.
    if (process_.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

long Tqvt_process::resident_kib() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // A line "VmRSS:   51200 kB" gives 51200; without a match the captured text is empty and
    // converts to 0.
    const QRegularExpression rss(QStringLiteral("VmRSS:\\s*(\\d+)"));
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLong();
}

// --- the tray host ---

Ttray_host::Ttray_host() {
    process_.start(QStringLiteral("trayer"), {"--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width",
                                              "120", "--height", "24", "--SetDockType", "true"});
    // A started process is not enough: the host counts as running once Qt sees a system tray on
    // the display.
    running_ = process_.waitForStarted(30000) &&
               wait_until([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30000);
}

Ttray_host::~Ttray_host() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(30000)) {
        process_.kill();
        process_.waitForFinished();
    }
    // Waits for the tray to be gone, so that a following test without a tray does not still find
    // this one.
    wait_until([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 30000);
}

// --- windows ---

std::vector<Txid> windows_titled(const QString& title) {
    std::vector<Txid> ids;
    // A window that goes while xdotool reads the tree ends its search with an error.
    QString out;
    // Up to three runs, ending early on exit code 0 or any output. `code` starts at 1, so a run
    // that timed out is repeated as well.
    for (int tries = 0, code = 1; tries < 3 && code != 0 && out.isEmpty(); ++tries)
        out = run_tool("xdotool", {"search", "--name", "^" + QRegularExpression::escape(title) + "$"}, &code);
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        ids.push_back(line.trimmed().toULong());
    return ids;
}

std::vector<Txid> viewable_windows_titled(const QString& title) {
    std::vector<Txid> shown;
    for (Txid id : windows_titled(title))
        if (viewable(id)) shown.push_back(id);
    return shown;
}

bool viewable(Txid window) {
    // A window that has gone meanwhile prints no such map state and counts as not viewable.
    return window && run_tool("xwininfo", window_id(window)).contains(QLatin1String("Map State: IsViewable"));
}

QString wm_state(Txid window) {
    if (!window) return {};
    const QString out = run_tool("xprop", window_id(window) << "WM_STATE");
    const QRegularExpression state(QStringLiteral("window state: (\\w+)"));
    return state.match(out).captured(1);
}

QRect geometry(Txid window) {
    if (!window) return {};
    const QString info = run_tool("xwininfo", window_id(window));
    const auto number = [&](const char* label) {
        // The sign is optional because a window may stand partly left of or above the screen.
        const QRegularExpression pattern(QString::fromLatin1(label) + QStringLiteral(":\\s*(-?\\d+)"));
        return pattern.match(info).captured(1).toInt();
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

bool modal(Txid window) {
    return window && run_tool("xprop", window_id(window) << "_NET_WM_STATE").contains("_NET_WM_STATE_MODAL");
}

int stacking_index(Txid window) {
    // The ids follow the '#' in hexadecimal: "window id # 0x1400003, 0x1600007" gives 0x1400003
    // index 0 and 0x1600007, above it, index 1.
    const QStringList ids = run_tool("xprop", {"-root", "_NET_CLIENT_LIST_STACKING"}).section('#', 1).split(',');
    for (int i = 0; i < ids.size(); ++i)
        if (ids[i].trimmed().toULong(nullptr, 16) == window) return i;
    return -1;
}

void screenshot(const QString& name) {
    const QString folder = qEnvironmentVariable("QVT_TEST_SHOTS");
    if (folder.isEmpty()) return;
    QProcess::execute(QStringLiteral("import"), {"-window", "root", folder + "/" + name + ".png"});
}

}  // namespace program_test
