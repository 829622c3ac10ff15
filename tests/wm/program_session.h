#pragma once
// The qvt program as a user meets it: the real binary on the test's X display (openbox,
// optionally a tray host), a settings file pointing at a scripted QVP3 peer on loopback,
// and its windows seen from outside, through the X server, by their titles.

#include <QProcess>
#include <QRect>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdint>
#include <map>
#include <vector>

#include "protocol/client_states.h"
#include "tests/support/qvp3_packets.h"

namespace program_test {

using qvp3_test::Twire;

// A server packet with status: the client state, and line state and channel count for line 1.
Twire status_packet(int32_t code, uint32_t client_state, uint32_t line_state = 0, int32_t channels = 0);
Twire call_packet(const std::string& caller);

// A QVP3 server on 127.0.0.1 that logs the client in without credentials and plays the
// line: it acknowledges every command, answers cmd_online and cmd_offline with the
// states a server reports, and closes on cmd_disconnect. It records every command code.
class Tscripted_peer {
public:
    Tscripted_peer();
    uint16_t port() const { return server_.serverPort(); }

    // Waits (handling events) until the client is logged in (client state 3 sent).
    bool wait_logged_in(int limit_ms = 30000);
    bool wait_command(int32_t code, int limit_ms = 30000);
    int count(int32_t code) const;
    void send(const Twire& packet);
    void line_up() { send(status_packet(cmd_status_report, cs_online, ls_established, 1)); }
    void line_down() { send(status_packet(cmd_status_report, cs_connected, ls_closed, 0)); }

private:
    void on_packet(int32_t code);

    QTcpServer server_;
    QTcpSocket* client_ = nullptr;
    QByteArray pending_;
    std::map<int32_t, int> received_;
    bool logged_in_ = false;
};

// The settings values a test changes from the profile's, as "name = value" lines of the file.
using Tsetting_lines = std::map<std::string, std::string>;

// One run of the qvt binary with its own folders (config, data, runtime) and no session bus.
class Tqvt_process {
public:
    Tqvt_process(uint16_t port, const Tsetting_lines& settings);
    ~Tqvt_process();
    bool start(const QStringList& arguments = {});
    // Another start of the program with the same folders (a second start, qvt --show...),
    // waited for; its exit code, -1 when it did not end.
    int run_again(const QStringList& arguments);
    // SIGTERM, then SIGKILL when it has not ended in time.
    void stop();
    qint64 pid() const { return process_.processId(); }
    // Resident memory of the running program in KiB (0 when unknown).
    long resident_kib() const;
    QString output() { return QString::fromLocal8Bit(process_.readAll()); }

private:
    QTemporaryDir dir_;
    QProcess process_;
};

// A tray host (trayer) on the display, for the time of a test.
class Ttray_host {
public:
    Ttray_host();
    ~Ttray_host();
    bool running() const { return running_; }

private:
    QProcess process_;
    bool running_ = false;
};

// --- top-level windows by title, through the X server ---

using Txid = unsigned long;
std::vector<Txid> windows_titled(const QString& title);  // mapped or not
std::vector<Txid> viewable_windows_titled(const QString& title);
bool viewable(Txid window);
QString wm_state(Txid window);  // "Normal", "Iconic" or "" (withdrawn)
QRect geometry(Txid window);    // the client area on the screen
// True while the window's state says it is modal (_NET_WM_STATE_MODAL).
bool modal(Txid window);
// Stacking order of the managed windows, bottom first (-1: not there).
int stacking_index(Txid window);
// With QVT_TEST_SHOTS naming a folder: a screenshot of the whole screen there, for a person
// to look at (ImageMagick's import).
void screenshot(const QString& name);

}  // namespace program_test
