// The whole client against qvp3-sim over loopback: start-up, both login types, the line
// going up and down with traffic, the server ending the connection, "&Disconnect" with a
// server that answers and with one that does not, and SIGTERM ending the real binary.
// Every wait is bounded; boxes that open are recorded and closed by a watcher.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sqlite3.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

#include "app/exit_signals.h"
#include "app/profile_writer.h"
#include "app/qvt_program.h"
#include "core/globals.h"
#include "history/usage_log.h"
#include "history/usage_recorder.h"
#include "history/usage_report.h"
#include "history/usage_store.h"
#include "platform/qt/qt_client_socket.h"
#include "settings/autohangup.h"
#include "settings/server_settings.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/hanging_listener.h"
#include "tests/unit/history/time_zone.h"
#include "windows/Tfrm_passwddlg.h"
#include "windows/frm_exitwait.h"
#include "windows/frm_srvconfig.h"
#include "windows/frm_usage.h"

namespace {

constexpr int wait_ms = 8000;

Tprofile asking_profile(const std::string& user_name) {
    Tprofile profile;
    profile.user_name = user_name;
    profile.save_pwd = false;
    return profile;
}

// Closes every message box that opens and keeps its text; fills the login dialog when
// asked to.
class Tbox_watch {
public:
    Tbox_watch() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start();
    }
    QStringList texts;
    QString login_password;  // typed into the login dialog, then Enter
    QString keep_open;       // boxes of this caption are left for the test
    int logins_seen = 0;
    bool login_focus_was_password = false;
    QString login_note;  // the dialog's line that says why it asks, if shown

private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box && box->windowTitle() != keep_open) {
            texts << box->text();
            box->accept();
        } else if (auto* login = qobject_cast<Tfrm_passwddlg*>(modal); login && login->isVisible()) {
            ++logins_seen;
            login_focus_was_password = login->focusWidget() == login->ed_passwd;
            if (login->lb_note && login->lb_note->isVisible()) login_note = login->lb_note->text();
            login->ed_passwd->setText(login_password);
            QTest::keyClick(login->ed_passwd, Qt::Key_Return);
        }
    }
    QTimer timer_;
};

// The sessions the history holds, read beside the running program.
std::vector<Tsession_record> recorded_sessions(const std::filesystem::path& data_folder) {
    Tusage_store store;
    if (store.open(usage_file_in(data_folder), Tusage_store::Tmode::read)) return {};
    return store.sessions();
}

// The sessions the history's log holds in their last state, not yet committed (the
// recorder commits about once a minute).
std::vector<Tsession_record> logged_sessions(const std::filesystem::path& data_folder) {
    const std::filesystem::path file = usage_log_file_of(usage_file_in(data_folder));
    Tusage_log log;
    Tlogged logged;
    if (!std::filesystem::exists(file) || !log.open(file).empty() || !log.read(logged).empty()) return {};
    std::vector<Tsession_record> out;
    for (const Tlogged_session& s : logged.sessions)
        out.push_back(s.state);
    return out;
}

class EndToEnd : public ::testing::Test {
public:
    std::filesystem::path config() const { return std::filesystem::path(dir.path().toStdString()) / "config"; }
    std::filesystem::path data() const { return std::filesystem::path(dir.path().toStdString()) / "data"; }

    // Starts the simulator and writes a profile that points at it.
    void start_sim(const QStringList& arguments, Tprofile profile = {}) {
        sim = std::make_unique<simtest::Tsim_process>(arguments);
        ASSERT_TRUE(sim->started()) << sim->log().toStdString();
        profile.config_folder = config() / "quorvel";
        profile.data_folder = data() / "quorvel";
        profile.port = sim->port();
        profile.minidisp_use = false;  // no mini display popping up in these runs
        ASSERT_TRUE(write_profile(profile));
    }

    void start_client(int32_t disconnect_wait_seconds = 60) {
        program = std::make_unique<Tqvt_program>(Tqvt_options{
            .config_folder = config() / "quorvel",
            .data_folder = data() / "quorvel",
            .disconnect_wait_seconds = disconnect_wait_seconds,
            .open_usage_window = [](const Tusage_window_request& request,
                                    QString&) { return qvt_open_usage_window(&request); },
        });
        window().show();
    }

    // The qvt binary itself on this test's settings, without a display. Its own runtime
    // folder makes it the only instance there, whatever else runs at the same time.
    QProcessEnvironment binary_environment() const {
        const std::filesystem::path runtime = std::filesystem::path(dir.path().toStdString()) / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.string()));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(config().string()));
        env.insert("XDG_DATA_HOME", QString::fromStdString(data().string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Its own instance lock, and no session bus: nothing of a real desktop is touched.
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
        return env;
    }

    void start_binary(QProcess& qvt, const QStringList& arguments = {}) {
        qvt.setProcessEnvironment(binary_environment());
        qvt.setProcessChannelMode(QProcess::ForwardedChannels);
        qvt.start(QStringLiteral(QVT_PATH), arguments);
    }

    // The binary started against a fast simulator, online from the start, until its history
    // holds a second online (the database is read beside the running program).
    static inline const QStringList fast_sim{"--login-type", "4", "--dial-seconds", "0.2", "--traffic-interval", "0.2"};
    void start_binary_online(QProcess& qvt) {
        Tprofile online;
        online.online_on_startup = true;
        start_sim(fast_sim, online);
        start_binary(qvt);
        ASSERT_TRUE(qvt.waitForStarted(wait_ms));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const auto s = logged_sessions(data() / "quorvel");
                return !s.empty() && s[0].online_secs >= 1;
            },
            wait_ms))
            << sim->log().toStdString();
    }

    Tfrm_qvrmain& window() { return program->main_window(); }
    QString client_text() { return window().sb_panel[1]->text(); }
    QString line_text() { return window().sb_panel[2]->text(); }
    bool wait_client(const QString& text) {
        return QTest::qWaitFor([&] { return client_text() == text; }, wait_ms);
    }
    bool logged_in() { return wait_client("connected to server"); }

    // Keeps every text panel 1 is given from now on.
    void record_client_texts() {
        QObject::connect(&window(), &Tfrm_qvrmain::client_text_changed, [this](const QString& t) { seen << t; });
    }

    QTemporaryDir dir;
    Tbox_watch boxes;
    QStringList seen;  // outlives the program, whose teardown still writes texts
    std::unique_ptr<simtest::Tsim_process> sim;
    std::unique_ptr<Tqvt_program> program;
};

TEST_F(EndToEnd, StartUpShowsTheConnectionStepsThenATypeFourLoginNeedsNoDialog) {
    start_sim({"--login-type", "4"}, asking_profile(""));
    start_client();
    record_client_texts();
    ASSERT_TRUE(logged_in()) << client_text().toStdString();
    EXPECT_EQ(boxes.logins_seen, 0);
    EXPECT_TRUE(window().bt_online->isEnabled());
    EXPECT_TRUE(window().mn_server_disconnect->isEnabled());
    EXPECT_FALSE(window().mn_server_connect->isEnabled());
    EXPECT_TRUE(seen.contains("server found")) << seen.join(" | ").toStdString();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
    EXPECT_TRUE(sim->log().contains("cmd_login")) << sim->log().toStdString();
}

TEST_F(EndToEnd, StartUpRaisesLookupAndConnectingBeforeTheServerIsFound) {
    // Panel 1's texts from the very first one: the socket events of the start-up run
    // inside the composition root, so the recorder is on the socket side here.
    start_sim({"--login-type", "4"});
    start_client();
    record_client_texts();
    // Reconnect so the whole sequence is seen: "&Disconnect" in state 3 asks the server to
    // end the connection, then "&Connect" opens it again.
    ASSERT_TRUE(logged_in());
    window().mn_server_disconnect->trigger();
    ASSERT_EQ(client_text(), "disconnected");
    seen.clear();
    window().mn_server_connect->trigger();
    ASSERT_TRUE(logged_in());
    const QStringList expected{"disconnected", "looking up server IP...", "connecting to server...", "server found",
                               "connected to server"};
    QStringList steps;
    for (const QString& t : seen)
        if (expected.contains(t) && (steps.isEmpty() || steps.back() != t)) steps << t;
    EXPECT_EQ(steps.mid(steps.indexOf("looking up server IP...")),
              (QStringList{"looking up server IP...", "connecting to server...", "server found",
                           "connected to server"}))
        << seen.join(" | ").toStdString();
}

TEST_F(EndToEnd, TypeOneLoginThroughTheDialogThenOnlineWithTrafficThenOffline) {
    start_sim({"--user", "demo:demo", "--login-type", "1", "--dial-seconds", "0.2", "--hangup-seconds", "0.2",
               "--traffic-interval", "0.2"},
              asking_profile("demo"));
    boxes.login_password = "demo";
    start_client();
    ASSERT_TRUE(logged_in()) << client_text().toStdString() << " " << sim->log().toStdString();
    EXPECT_EQ(boxes.logins_seen, 1);
    EXPECT_TRUE(boxes.login_focus_was_password);
    EXPECT_EQ(g_settings->user_password, "demo");

    QTest::mouseClick(window().bt_online, Qt::LeftButton);
    ASSERT_TRUE(wait_client("ONLINE")) << client_text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return line_text() == "ESTABLISHED"; }, wait_ms));
    EXPECT_TRUE(window().bt_offline->isEnabled());
    EXPECT_EQ(window().pn_statuscolor_color(), QColor(0, 255, 0));
    // Traffic reports reach the labels, the bars and the online time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().sb_panel[0]->text() != "0:00:00"; }, wait_ms));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().lb_tdown->text() != "0"; }, wait_ms));
    EXPECT_TRUE(window().sb_panel[0]->text().contains(':'));
    const auto in_range = [](int v) { return v >= 0 && v <= 100; };
    EXPECT_TRUE(in_range(window().pb_down->value()) && in_range(window().pb_up->value()));

    QTest::mouseClick(window().bt_offline, Qt::LeftButton);
    ASSERT_TRUE(logged_in()) << client_text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return line_text() == "closed"; }, wait_ms));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
}

// The key that sealed the saved password is gone: the client asks instead of sending the
// sealed text, and says why.
TEST_F(EndToEnd, ASavedPasswordWhoseKeyIsLostIsAskedForWithTheReason) {
    Tprofile profile;
    profile.user_name = "demo";
    profile.user_password = "demo";
    start_sim({"--user", "demo:demo", "--login-type", "1"}, profile);
    std::filesystem::remove(data() / "quorvel" / "qvt.key");
    boxes.login_password = "demo";
    start_client();
    ASSERT_TRUE(logged_in()) << client_text().toStdString() << " " << sim->log().toStdString();
    EXPECT_EQ(boxes.logins_seen, 1);
    EXPECT_EQ(boxes.login_note, "The saved password could not be read.");
    EXPECT_FALSE(sim->log().contains("cmd_auth_failed")) << sim->log().toStdString();
}

TEST_F(EndToEnd, ServerEndingTheConnectionShowsDisconnectedAndNothingReconnects) {
    start_sim({"--login-type", "4"});
    start_client();
    ASSERT_TRUE(logged_in());
    record_client_texts();
    sim->terminate();  // the simulator says cmd_disconnect and closes
    ASSERT_TRUE(wait_client("disconnected"));
    QTest::qWait(300);
    EXPECT_FALSE(seen.contains("connecting to server...")) << seen.join(" | ").toStdString();
    EXPECT_EQ(g_status->client_state(), cs_disconnected);
    EXPECT_TRUE(window().mn_server_connect->isEnabled());
    EXPECT_FALSE(window().tmr_refresh->isActive());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
}

TEST_F(EndToEnd, DisconnectWithAnAnsweringServerEndsWithoutAWarning) {
    start_sim({"--login-type", "4"});
    start_client();
    ASSERT_TRUE(logged_in());
    window().mn_server_disconnect->trigger();  // returns once the server has closed
    EXPECT_EQ(client_text(), "disconnected");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->log().contains("in  cmd_disconnect"); }, wait_ms))
        << sim->log().toStdString();
}

TEST_F(EndToEnd, DisconnectWithASilentServerWarnsAfterTheWaitThenCloses) {
    start_sim({"--login-type", "4", "--silent-disconnect"});
    start_client(/*disconnect_wait_seconds=*/1);
    ASSERT_TRUE(logged_in());
    window().mn_server_disconnect->trigger();
    EXPECT_EQ(boxes.texts, QStringList{"Unable to cleanly disconnect from the server."});
    EXPECT_EQ(client_text(), "disconnected");
    EXPECT_EQ(g_status->client_state(), cs_disconnected);
}

// The open box of an incoming call (or of a server message that leaves the connection up)
// holds up nothing: the traffic reports go on being read and the automatic hangup fires.
TEST_F(EndToEnd, AutomaticHangupFiresWhileTheBoxOfAnIncomingCallIsOpen) {
    start_sim({"--login-type", "4", "--dial-seconds", "0.2", "--hangup-seconds", "0.2", "--traffic-interval", "0.1",
               "--calls", "0.2"});
    boxes.keep_open = "QVT, incoming isdn call";
    // Should a box still hold up the reading, the test must fail, not hang in its loop.
    QTimer release;
    release.setSingleShot(true);
    QObject::connect(&release, &QTimer::timeout, [this] { boxes.keep_open.clear(); });
    release.start(2 * wait_ms);
    start_client();
    ASSERT_TRUE(logged_in());
    if (!window().mn_client_showisdn->isChecked()) window().mn_client_showisdn->trigger();
    window().mn_client_autohangup->trigger();
    ASSERT_TRUE(window().mn_client_autohangup->isChecked());
    QTest::mouseClick(window().bt_online, Qt::LeftButton);
    ASSERT_TRUE(wait_client("ONLINE")) << client_text().toStdString();

    const auto open_call_boxes = [] {
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w);
                box && box->isVisible() && box->windowTitle() == "QVT, incoming isdn call")
                ++open;
        return open;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return open_call_boxes() > 0; }, wait_ms));
    const qsizetype offline_before = sim->log().count("in  cmd_offline");
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim->log().count("in  cmd_offline") > offline_before; }, wait_ms))
        << sim->log().toStdString();
    EXPECT_GT(open_call_boxes(), 0) << "the call boxes were still open";
    EXPECT_TRUE(wait_client("connected to server"));
}

// An attempt that hangs can be corrected: Done in the server locations dialog ends it and
// applies the new place, and "&Connect" then goes there.
TEST_F(EndToEnd, ServerLocationsDoneDuringAHangingAttemptEndsItAndConnectUsesTheNewPlace) {
    Thanging_listener hanging(wait_ms);
    ASSERT_NE(hanging.port(), 0);
    start_sim({"--login-type", "4"});
    Tprofile profile;
    profile.config_folder = config() / "quorvel";
    profile.data_folder = data() / "quorvel";
    profile.port = hanging.port();
    profile.minidisp_use = false;
    ASSERT_TRUE(write_profile(profile));
    start_client();
    ASSERT_TRUE(wait_client("connecting to server..."));
    ASSERT_TRUE(window().mn_server_location->isEnabled());

    bool done_pressed = false;
    QTimer fill;
    QObject::connect(&fill, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Tfrm_server*>(QApplication::activeModalWidget());
        if (!dialog) return;
        if (done_pressed) {  // shown again: the place was refused
            dialog->reject();
            return;
        }
        dialog->ed_port->setText(QString::number(sim->port()));
        done_pressed = true;
        QTest::mouseClick(dialog->bt_done, Qt::LeftButton);
    });
    fill.start(20);
    window().mn_server_location->trigger();  // returns when the dialog is done
    fill.stop();
    ASSERT_TRUE(done_pressed);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
    EXPECT_FALSE(window().tcp_sock().is_active());
    EXPECT_EQ(client_text(), "disconnected");
    EXPECT_TRUE(window().mn_server_connect->isEnabled());
    EXPECT_EQ(g_settings->server_settings->port, sim->port());

    window().mn_server_connect->trigger();
    EXPECT_TRUE(logged_in()) << client_text().toStdString();
}

// The exit's wait shows its own window: the server, the seconds counted, and a button that
// ends the wait at once, without the warning that a wait that runs out still gives.
TEST_F(EndToEnd, ExitWaitShowsItsWindowAndItsButtonEndsTheWaitAtOnce) {
    struct Row {
        const char* name;
        int32_t wait_seconds;
        bool press_end;
        QStringList boxes;
    };
    const Row rows[] = {
        {"the user ends the wait", 60, true, {}},
        {"the wait runs out", 2, false, {"Unable to cleanly disconnect from the server."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start_sim({"--login-type", "4", "--silent-disconnect"});
        start_client(row.wait_seconds);
        ASSERT_TRUE(logged_in());
        boxes.texts.clear();

        QString server_text;
        int most_seconds = -1, total_seconds = -1;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            Tfrm_exitwait* wait = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<Tfrm_exitwait*>(w); candidate && candidate->isVisible())
                    wait = candidate;
            if (!wait) return;
            server_text = wait->lb_server->text();
            total_seconds = wait->pb_wait->maximum();
            most_seconds = std::max(most_seconds, wait->pb_wait->value());
            if (row.press_end && most_seconds >= 1) QTest::mouseClick(wait->bt_end, Qt::LeftButton);
        });
        look.start(20);
        program.reset();  // the teardown: cmd_disconnect, then the wait for a server that stays silent
        look.stop();

        EXPECT_TRUE(server_text.contains(QStringLiteral("127.0.0.1:%1").arg(sim->port()))) << server_text.toStdString();
        EXPECT_EQ(total_seconds, row.wait_seconds);
        EXPECT_GE(most_seconds, 1) << "the bar counts the seconds";
        EXPECT_EQ(boxes.texts, row.boxes);
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_EQ(qobject_cast<Tfrm_exitwait*>(w), nullptr);
    }
}

QByteArray contents_of(const std::filesystem::path& file) {
    QFile f(QString::fromStdString(file.string()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An exit signal ends the program like File > Exit, with the settings written. One that
// comes while the exit waits for a server that does not answer ends the wait at once
// (the binary waits the full 60 seconds otherwise), and the exit goes on.
TEST_F(EndToEnd, ExitSignalsWriteTheSettingsAndEndTheExitWaitAtOnce) {
    struct Row {
        const char* name;
        QStringList sim_arguments;
        std::vector<int> signals_sent;  // the second one, if any, during the exit wait
    };
    const Row rows[] = {
        {"SIGTERM, the server ends the connection", {}, {SIGTERM}},
        {"SIGTERM, then SIGTERM in the wait", {"--silent-disconnect"}, {SIGTERM, SIGTERM}},
        {"SIGTERM, then SIGINT in the wait", {"--silent-disconnect"}, {SIGTERM, SIGINT}},
        {"SIGTERM, then SIGHUP in the wait", {"--silent-disconnect"}, {SIGTERM, SIGHUP}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start_sim(QStringList{"--login-type", "4"} + row.sim_arguments);
        const std::filesystem::path file = config() / "quorvel" / "qvt.toml";
        // A comment survives reading but not a rewrite of the file: it shows when the
        // settings were written. A save of unchanged values writes nothing, so the stored
        // place is one wholly off every screen: the window takes its default place, and
        // the exit has that to save.
        const QByteArray marker = "# written by the test\n";
        {
            QString text = QString::fromUtf8(contents_of(file));
            text.replace(QRegularExpression(QStringLiteral("\nqvr_left = \\d+\n")),
                         QStringLiteral("\nqvr_left = 20000\n"));
            ASSERT_TRUE(text.contains(QStringLiteral("\nqvr_left = 20000\n")));
            QFile f(QString::fromStdString(file.string()));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text.toUtf8() + marker);
        }

        QProcess qvt;
        start_binary(qvt);
        ASSERT_TRUE(qvt.waitForStarted(wait_ms));
        // Logged in: the simulator has sent the status packet of client state 3 to it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return sim->log().contains("cmd_connected"); }, wait_ms))
            << sim->log().toStdString();
        EXPECT_TRUE(contents_of(file).contains(marker));  // start-up wrote nothing

        for (size_t i = 0; i < row.signals_sent.size(); ++i) {
            ASSERT_EQ(::kill(static_cast<pid_t>(qvt.processId()), row.signals_sent[i]), 0);  // its pid only
            if (i + 1 < row.signals_sent.size()) {  // the exit has asked the server, and waits
                ASSERT_TRUE(QTest::qWaitFor([&] { return sim->log().contains("in  cmd_disconnect"); }, wait_ms));
                // What the user set is on disk before the wait for the server, which may
                // be cut short: read while the program still waits (a minute, unless told).
                ASSERT_TRUE(QTest::qWaitFor([&] { return !contents_of(file).contains(marker); }, wait_ms))
                    << "the settings are written only after the wait";
                EXPECT_EQ(qvt.state(), QProcess::Running) << "still waiting for the server";
                EXPECT_FALSE(contents_of(file).contains("qvr_left = 20000"));
            }
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return qvt.state() == QProcess::NotRunning; }, wait_ms));
        EXPECT_EQ(qvt.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(qvt.exitCode(), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sim->log().contains("in  cmd_disconnect"); }, wait_ms))
            << sim->log().toStdString();
        const QByteArray after = contents_of(file);
        EXPECT_FALSE(after.contains(marker));  // rewritten at exit
        EXPECT_TRUE(after.contains("[SOFTWARE.Quorvel.DADivuz]"));
        EXPECT_TRUE(after.contains("qvr_left"));
        EXPECT_FALSE(after.contains("qvr_left = 20000")) << "the place the window took is saved";
    }
}

// The exit from a signal goes unattended: with a server that acknowledges cmd_disconnect
// but never closes, the settings are on disk while the exit waits, and the wait that runs
// out opens no box (nobody may be there to press OK); the program ends.
TEST_F(EndToEnd, AnExitFromASignalWritesTheSettingsFirstAndOpensNoBoxWhenTheWaitRunsOut) {
    start_sim({"--login-type", "4", "--silent-disconnect"});
    // The wait counts whole seconds of the clock: one may be over at once, two last at
    // least one, long enough to be seen.
    start_client(/*disconnect_wait_seconds=*/2);
    // The program is reached by its own pointer: the fixture's is null while it is destroyed.
    Tqvt_program* running = program.get();
    Texit_signals exit_on_signal([&running] {
        if (running) running->on_exit_signal();
    });
    ASSERT_TRUE(logged_in());
    boxes.texts.clear();
    g_settings->user_name = "set-before-the-signal";
    const std::filesystem::path file = config() / "quorvel" / "qvt.toml";
    ASSERT_FALSE(contents_of(file).contains("set-before-the-signal"));

    bool waited = false, written_in_wait = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* wait = qobject_cast<Tfrm_exitwait*>(w); wait && wait->isVisible()) {
                waited = true;
                written_in_wait = written_in_wait || contents_of(file).contains("set-before-the-signal");
            }
    });
    look.start(20);
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });  // our own pid
    program->run();                                              // ends with the signal's exit
    program.reset();                                             // its teardown: cmd_disconnect, the wait, and no box
    running = nullptr;
    look.stop();

    // The simulator's log comes through a pipe of its own, read as events are.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->log().contains("in  cmd_disconnect"); }, wait_ms))
        << sim->log().toStdString();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(written_in_wait);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(" | ").toStdString();
    EXPECT_TRUE(contents_of(file).contains("set-before-the-signal"));
}

// A signal that comes while the "connection warning" box waits for OK closes it, and the
// program ends: after the exit's wait ran out, or after one of "&Disconnect".
TEST_F(EndToEnd, ASignalClosesAnOpenConnectionWarningAndTheProgramEnds) {
    struct Row {
        const char* name;
        bool from_menu_disconnect;  // else the exit (File > Exit) with its wait
    };
    for (const Row row : {Row{"the exit's wait ran out", false}, Row{"the wait of \"&Disconnect\" ran out", true}}) {
        SCOPED_TRACE(row.name);
        start_sim({"--login-type", "4", "--silent-disconnect"});
        start_client(/*disconnect_wait_seconds=*/1);
        // The program is reached by its own pointer: the fixture's is null while it is destroyed.
        Tqvt_program* running = program.get();
        Texit_signals exit_on_signal([&running] {
            if (running) running->on_exit_signal();
        });
        ASSERT_TRUE(logged_in());
        boxes.texts.clear();
        boxes.keep_open = "connection warning";

        // Sends the signal once the box is open; should it stay open, the test must fail,
        // not hang.
        bool signalled = false, released = false;
        int ticks = 0;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->windowTitle() != "connection warning") return;
            if (!signalled) {
                signalled = true;
                ::kill(::getpid(), SIGTERM);  // our own pid
            } else if (++ticks > 100) {
                released = true;
                box->accept();
            }
        });
        look.start(20);
        if (row.from_menu_disconnect) {
            QTimer::singleShot(0, &window(), [this] { window().mn_server_disconnect->trigger(); });
            program->run();  // the signal's exit ends it
            EXPECT_EQ(g_status->client_state(), cs_disconnected);
        }
        program.reset();
        running = nullptr;
        look.stop();
        boxes.keep_open.clear();

        EXPECT_TRUE(signalled) << "the box never opened";
        EXPECT_FALSE(released) << "the signal left the box open";
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                EXPECT_FALSE(box->isVisible()) << box->text().toStdString();
            }
    }
}

// The exit signals are caught before the settings are read: SIGTERM while the start-up's
// box about the settings waits ends the program like Exit, and the settings are written.
TEST_F(EndToEnd, SigtermWhileTheStartUpBoxWaitsEndsLikeExit) {
    start_sim({"--login-type", "4"});
    const std::filesystem::path file = config() / "quorvel" / "qvt.toml";
    const std::filesystem::path copy = config() / "quorvel" / "qvt.toml.bak";
    {
        QFile f(QString::fromStdString(file.string()));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("[SOFTWARE.Quorvel.DADivuz.unused]\n");  // keeps the file parsing
    }
    QByteArray text = contents_of(file);
    text.replace("maxtput = 8100", "maxtput = 'many'");
    ASSERT_TRUE(text.contains("maxtput = 'many'"));
    {
        QFile f(QString::fromStdString(file.string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    QProcess qvt;
    start_binary(qvt);
    ASSERT_TRUE(qvt.waitForStarted(wait_ms));
    // The copy is made just before the box opens. (The box waits for the main window; the
    // start, its connection included, does not wait for the box.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(copy); }, wait_ms));

    qvt.terminate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return qvt.state() == QProcess::NotRunning; }, wait_ms));
    EXPECT_EQ(qvt.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(qvt.exitCode(), 0);
    EXPECT_TRUE(contents_of(copy).contains("maxtput = 'many'"));
    const QByteArray after = contents_of(file);
    EXPECT_TRUE(after.contains("maxtput = 8100")) << after.toStdString();
    EXPECT_TRUE(after.contains("unused")) << "the rest of the file is kept";
}

// --- the usage history, through the real engine ---

struct Tscripted_end {
    const char* name;
    std::function<void(EndToEnd&)> before_online;
    std::function<void(EndToEnd&)> end_it;
    Tsession_end expected;
};

class UsageHistoryEnd : public EndToEnd, public ::testing::WithParamInterface<Tscripted_end> {};

TEST_P(UsageHistoryEnd, ASessionIsRecordedWithTheShownTotalsAndHowItEnded) {
    start_sim({"--login-type", "4", "--dial-seconds", "0.2", "--hangup-seconds", "0.2", "--traffic-interval", "0.2"});
    start_client();
    ASSERT_TRUE(logged_in());
    Tusage_recorder* recorder = program->usage_recorder();
    ASSERT_TRUE(recorder && recorder->recording()) << recorder->failure().toStdString();
    QSignalSpy reports(recorder, &Tusage_recorder::report_seen);
    // What the window showed with the last report: once the connection has ended, the
    // window is back at its start-up view.
    QString shown_kb, shown_time;
    const QObject watching;  // ends the connection with this test's locals
    QObject::connect(recorder, &Tusage_recorder::report_seen, &watching, [&] {
        shown_kb = window().lb_tdown->text();
        shown_time = window().sb_panel[0]->text();
    });
    GetParam().before_online(*this);
    QTest::mouseClick(window().bt_online, Qt::LeftButton);
    ASSERT_TRUE(wait_client("ONLINE")) << client_text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports.count() >= 3; }, wait_ms));

    GetParam().end_it(*this);
    ASSERT_TRUE(QTest::qWaitFor([&] { return line_text() == "closed" || client_text() == "disconnected"; }, wait_ms));
    recorder->commit();

    const auto sessions = recorded_sessions(data() / "quorvel");
    ASSERT_EQ(sessions.size(), 1u);
    const Tsession_record& s = sessions[0];
    EXPECT_EQ(s.end, GetParam().expected) << end_code(s.end);
    EXPECT_EQ(QString::number(s.down_bytes / 1024), shown_kb);
    EXPECT_EQ(hours_minutes_seconds(s.online_secs), shown_time);
    EXPECT_TRUE(s.self_online);
    EXPECT_EQ(s.channels, 1);
    ASSERT_TRUE(s.end_ms);
    EXPECT_GE(*s.end_ms, s.start_ms);
    Tusage_store store;
    ASSERT_EQ(store.open(usage_file_in(data() / "quorvel"), Tusage_store::Tmode::read), std::nullopt);
    const auto stored = store.reports_since(0);
    EXPECT_EQ(int(stored.size()), reports.count());
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.back().down_bytes, s.down_bytes);  // the session holds the last report's totals
    EXPECT_EQ(stored.back().session_key, s.key);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UsageHistoryEnd,
    ::testing::Values(Tscripted_end{"OfflineButton", [](EndToEnd&) {},
                                    [](EndToEnd& t) { QTest::mouseClick(t.window().bt_offline, Qt::LeftButton); },
                                    Tsession_end::offline},
                      Tscripted_end{"OnlineTimeLimit",
                                    [](EndToEnd& t) {
                                        g_settings->autohangup->chk_down = false;  // the simulator idles at times
                                        g_settings->autohangup->chk_time = true;
                                        g_settings->autohangup->time = 1;
                                        t.window().mn_client_autohangup->trigger();
                                    },
                                    [](EndToEnd&) {}, Tsession_end::autohangup_time},
                      Tscripted_end{"ServerEndsTheConnection", [](EndToEnd&) {},
                                    [](EndToEnd& t) { t.sim->terminate(); }, Tsession_end::connection_lost}),
    [](const auto& info) { return std::string(info.param.name); });

// What an exit by SIGTERM must leave, however the process ends after its own teardown:
// the session ended as the program's exit, the history's lock, the one-instance lock and
// the control socket gone, the process ended normally.
TEST_F(EndToEnd, ASigtermedProgramEndsItsSessionAndLeavesNoLockOrSocketBehind) {
    QProcess qvt;
    ASSERT_NO_FATAL_FAILURE(start_binary_online(qvt));
    const QDir runtime(dir.path());  // the binary's runtime folder
    const QStringList own_entries{"qvt-*.lock", "qvt-*.socket"};
    ASSERT_EQ(runtime.entryList(own_entries, QDir::AllEntries | QDir::System).size(), 2);
    const std::filesystem::path history_lock = usage_file_in(data() / "quorvel").string() + ".lock";
    ASSERT_TRUE(std::filesystem::exists(history_lock));

    ASSERT_EQ(::kill(static_cast<pid_t>(qvt.processId()), SIGTERM), 0);  // its pid only
    ASSERT_TRUE(qvt.waitForFinished(wait_ms));
    EXPECT_EQ(qvt.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(qvt.exitCode(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->log().contains("in  cmd_disconnect"); }, wait_ms))
        << sim->log().toStdString();
    const auto sessions = recorded_sessions(data() / "quorvel");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].end, Tsession_end::program_exit);
    EXPECT_TRUE(logged_sessions(data() / "quorvel").empty());  // committed at the exit
    const QStringList left = runtime.entryList(own_entries, QDir::AllEntries | QDir::System);
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
    EXPECT_FALSE(std::filesystem::exists(history_lock));
}

TEST_F(EndToEnd, AKilledProgramLeavesADatabaseThatOpensAndTheNextStartClosesItsSession) {
    QProcess qvt;
    ASSERT_NO_FATAL_FAILURE(start_binary_online(qvt));
    qvt.kill();  // SIGKILL to its pid: no exit handling at all
    ASSERT_TRUE(qvt.waitForFinished(wait_ms));
    ASSERT_EQ(qvt.exitStatus(), QProcess::CrashExit);

    // In the log: its first commit was to come a minute after the start.
    const auto left = logged_sessions(data() / "quorvel");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].end, Tsession_end::open);
    std::string integrity;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(usage_file_in(data() / "quorvel").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &q, nullptr) == SQLITE_OK &&
            sqlite3_step(q) == SQLITE_ROW)
            integrity = reinterpret_cast<const char*>(sqlite3_column_text(q, 0));
        sqlite3_finalize(q);
        sqlite3_close_v2(db);
    }
    EXPECT_EQ(integrity, "ok");

    start_sim(fast_sim);  // the next start does not go online by itself
    start_client();
    ASSERT_TRUE(logged_in());
    program->usage_recorder()->wait_written();
    const auto closed = recorded_sessions(data() / "quorvel");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].end, Tsession_end::unseen);
    EXPECT_EQ(closed[0].end_ms, left[0].last_seen_ms);  // at its last recorded report
    EXPECT_EQ(closed[0].down_bytes, left[0].down_bytes);
    EXPECT_EQ(closed[0].online_secs, left[0].online_secs);
    Tusage_store store;
    ASSERT_EQ(store.open(usage_file_in(data() / "quorvel"), Tusage_store::Tmode::read), std::nullopt);
    EXPECT_EQ(store.reports_since(0).back().down_bytes, closed[0].down_bytes);
}

TEST_F(EndToEnd, UsageHistoryIsTheClientMenusLastItemAndOpensItsWindowOnce) {
    start_sim({"--login-type", "4"});
    start_client();
    QMenu* client = nullptr;
    for (QAction* a : window().menuBar()->actions())
        if (a->text() == "&Client") client = a->menu();
    ASSERT_TRUE(client);
    const QList<QAction*> items = client->actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items.back(), window().mn_client_history);
    EXPECT_EQ(items.back()->text(), "Usage &history...");
    const auto separator = std::find_if(items.begin(), items.end(), [](QAction* a) { return a->isSeparator(); });
    EXPECT_LT(separator - items.begin(), items.size() - 1);  // after the separator
    ASSERT_TRUE(window().mn_client_history->isEnabled());

    window().mn_client_history->trigger();
    ASSERT_TRUE(program->usage_window());
    EXPECT_TRUE(program->usage_window()->isVisible());
    QWidget* first = program->usage_window();
    window().mn_client_history->trigger();
    EXPECT_EQ(program->usage_window(), first);  // raised, not opened twice
}

struct Tusage_run {
    int status = -1;
    QString out, err;
};

Tusage_run run_usage(EndToEnd& test, const QStringList& arguments, const QString& zone = {}) {
    QProcess qvt;
    QProcessEnvironment env = test.binary_environment();
    if (!zone.isEmpty()) env.insert("TZ", zone);
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");  // it needs no display
    qvt.setProcessEnvironment(env);
    qvt.start(QStringLiteral(QVT_PATH), arguments);
    Tusage_run run;
    if (!qvt.waitForFinished(wait_ms)) return run;
    run.status = qvt.exitStatus() == QProcess::NormalExit ? qvt.exitCode() : -1;
    run.out = QString::fromUtf8(qvt.readAllStandardOutput());
    run.err = QString::fromUtf8(qvt.readAllStandardError());
    return run;
}

TEST_F(EndToEnd, UsagePrintsDayTotalsOrSessionsAsCsvWhileAnotherQvtRecords) {
    const std::filesystem::path folder = data() / "quorvel";
    EXPECT_EQ(run_usage(*this, {"--usage"}).status, 1);  // nothing recorded yet
    {
        Tusage_store store;
        ASSERT_EQ(store.open(usage_file_in(folder), Tusage_store::Tmode::write), std::nullopt);
        const int64_t noon = QDateTime(QDate(2025, 12, 6), QTime(12, 0)).toMSecsSinceEpoch();
        Tusage_batch batch;
        for (int i = 0; i < 3; ++i) {
            Tsession_record s;
            s.key = i + 1;
            s.start_ms = noon + (i == 2 ? 24 * 3600 * 1000 : i * 60'000);
            s.last_seen_ms = s.start_ms + 30'000;
            s.end_ms = s.last_seen_ms;
            s.online_secs = 30;
            s.down_bytes = 10 * 1024;
            s.up_bytes = 1024;
            s.end = Tsession_end::offline;
            batch.sessions.push_back(s);
        }
        ASSERT_EQ(store.write(batch), std::nullopt);
    }
    Tusage_recorder recording(usage_file_in(folder));  // holds the file as a running qvt does
    recording.start();
    recording.wait_written();
    ASSERT_TRUE(recording.recording());

    const Tusage_run days = run_usage(*this, {"--usage"});
    ASSERT_EQ(days.status, 0) << days.err.toStdString();
    const QStringList lines = days.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << days.out.toStdString();  // heading, two days, total
    EXPECT_TRUE(lines[1].startsWith("2025-12-06")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(" 0:01:00 ")) << lines[1].toStdString();
    EXPECT_TRUE(lines[3].startsWith("total")) << lines[3].toStdString();
    EXPECT_TRUE(lines[3].contains(" 30 ")) << lines[3].toStdString();  // KB downloaded in all

    const Tusage_run csv = run_usage(*this, {"--usage", "--since", "2025-12-07", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err.toStdString();
    const QStringList rows = csv.out.split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2) << csv.out.toStdString();
    EXPECT_EQ(rows[0], sessions_csv_header());
    EXPECT_TRUE(rows[1].endsWith(",offline")) << rows[1].toStdString();

    const Tusage_run bad = run_usage(*this, {"--usage", "--since", "7.12.2025"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_TRUE(bad.err.contains("YYYY-MM-DD")) << bad.err.toStdString();
}

// One month in Berlin's time with the settings file's budget: a session across the
// month's end counts with its part in the month; no budget leaves out what would be
// measured against one.
TEST_F(EndToEnd, UsageMonthPrintsTheMonthAgainstTheBudget) {
    const std::filesystem::path folder = data() / "quorvel";
    {
        Tzone zone("Europe/Berlin");
        Tusage_store store;
        ASSERT_EQ(store.open(usage_file_in(folder), Tusage_store::Tmode::write), std::nullopt);
        const int64_t december = month_start_ms({2025, 12});
        Tusage_batch batch;
        const auto add = [&](int64_t start, int64_t length_ms, int32_t secs, int64_t down) {
            Tsession_record s;
            s.key = int64_t(batch.sessions.size()) + 1;
            s.start_ms = start;
            s.last_seen_ms = start + length_ms;
            s.end_ms = s.last_seen_ms;
            s.online_secs = secs;
            s.down_bytes = down;
            s.end = Tsession_end::offline;
            batch.sessions.push_back(s);
        };
        add(december - 1800'000, 3600'000, 3600, 2048 * 1024);              // 23:30 to 0:30: half in December
        add(december + 10 * 24 * 3600'000LL, 7200'000, 7200, 1024 * 1024);  // 11 December, two hours
        ASSERT_EQ(store.write(batch), std::nullopt);
    }
    std::filesystem::create_directories(config() / "quorvel");
    std::ofstream(config() / "quorvel" / "qvt.toml")
        << "[SOFTWARE.Quorvel.DADivuz]\nbudget_minutes = 600\nbudget_kb = 10240\n"
           "cost_per_minute = '0.05'\ncost_currency = 'EUR'\nbudget_hangup = true\n";

    const Tusage_run month = run_usage(*this, {"--usage", "--month", "2025-12"}, "Europe/Berlin");
    ASSERT_EQ(month.status, 0) << month.err.toStdString();
    const std::string text = month.out.toStdString();
    EXPECT_NE(text.find("2025-12-11      2:00:00         1         1024            0         6.00"), std::string::npos)
        << text;
    EXPECT_NE(text.find("online       2:30:00 of 10:00:00 (25 %)"), std::string::npos) << text;
    EXPECT_NE(text.find("volume       2048 of 10240 KB (20 %)"), std::string::npos) << text;
    EXPECT_NE(text.find("cost         7.50 EUR at 0.05 EUR a minute"), std::string::npos) << text;
    EXPECT_NE(text.find("minutes left 450 min (22.50 EUR)"), std::string::npos) << text;
    EXPECT_NE(text.find("hangup       at 100 %"), std::string::npos) << text;
    // November holds the other half.
    const Tusage_run november = run_usage(*this, {"--usage", "--month", "2025-11"}, "Europe/Berlin");
    EXPECT_NE(november.out.toStdString().find("online       0:30:00 of"), std::string::npos)
        << november.out.toStdString();

    std::ofstream(config() / "quorvel" / "qvt.toml") << "[SOFTWARE.Quorvel.DADivuz]\nport = 16007\n";
    const Tusage_run plain = run_usage(*this, {"--usage", "--month", "2025-12"}, "Europe/Berlin");
    ASSERT_EQ(plain.status, 0) << plain.err.toStdString();
    EXPECT_NE(plain.out.toStdString().find("online       2:30:00\n"), std::string::npos) << plain.out.toStdString();
    EXPECT_EQ(plain.out.toStdString().find("cost"), std::string::npos);
    EXPECT_EQ(plain.out.toStdString().find("left"), std::string::npos);

    for (const QStringList& bad :
         {QStringList{"--usage", "--month", "2025-13"}, QStringList{"--usage", "--month", "12/2025"},
          QStringList{"--usage", "--month", "--csv"}}) {
        const Tusage_run run = run_usage(*this, bad);
        EXPECT_EQ(run.status, 2) << bad.join(' ').toStdString() << ": " << run.err.toStdString();
    }
}

// What the report could not finish or not hand over is a failure: a history whose
// sessions cannot be read prints no table that looks whole, and a report that does not
// reach its file (a full disk) is no success.
TEST_F(EndToEnd, UsageThatCannotBeReadOrWrittenFailsWithTheReason) {
    const std::filesystem::path folder = data() / "quorvel";
    {
        Tusage_store store;
        ASSERT_EQ(store.open(usage_file_in(folder), Tusage_store::Tmode::write), std::nullopt);
        Tsession_record s;
        s.key = 1;
        s.start_ms = 1'765'022'400'000;
        s.last_seen_ms = s.start_ms + 60'000;
        ASSERT_EQ(store.write({{s}, {}}), std::nullopt);
    }
    const QProcessEnvironment env = binary_environment();
    const auto run = [&](const QStringList& arguments, const QString& out_file) {
        QProcess qvt;
        qvt.setProcessEnvironment(env);
        if (!out_file.isEmpty()) qvt.setStandardOutputFile(out_file);
        qvt.start(QStringLiteral(QVT_PATH), arguments);
        EXPECT_TRUE(qvt.waitForFinished(wait_ms));
        return Tusage_run{qvt.exitCode(), QString::fromUtf8(qvt.readAllStandardOutput()),
                          QString::fromUtf8(qvt.readAllStandardError())};
    };
    ASSERT_EQ(run({"--usage"}, {}).status, 0);
    if (QFileInfo::exists("/dev/full")) {
        for (const QStringList& arguments : {QStringList{"--usage"}, QStringList{"--usage", "--csv"}}) {
            const Tusage_run full = run(arguments, "/dev/full");
            EXPECT_EQ(full.status, 1) << arguments.join(' ').toStdString();
            EXPECT_TRUE(full.err.contains("the usage history could not be written")) << full.err.toStdString();
        }
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(usage_file_in(folder).c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        const int dropped = sqlite3_exec(db, "DROP TABLE sessions", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db);
        ASSERT_EQ(dropped, SQLITE_OK);
    }
    for (const QStringList& arguments :
         {QStringList{"--usage"}, QStringList{"--usage", "--csv"}, QStringList{"--usage", "--month", "2025-12"}}) {
        const Tusage_run broken = run(arguments, {});
        EXPECT_EQ(broken.status, 1) << arguments.join(' ').toStdString();
        EXPECT_EQ(broken.out, "") << arguments.join(' ').toStdString();
        EXPECT_EQ(broken.err, "qvt: reading the usage history failed: no such table: sessions.\n");
    }
}

}  // namespace

namespace {

// Starting at login: `qvt --autostart on` writes the desktop's autostart entry, which starts
// this very program minimized; File > "Start at login" shows and changes the same entry;
// `--autostart off` removes it. A link in the entry's place is replaced, not followed.
TEST_F(EndToEnd, TheAutostartEntryIsWrittenAndRemovedAndStartsTheClientMinimized) {
    ASSERT_NO_FATAL_FAILURE(start_sim({"--login-type", "4"}));
    const QString entry = QString::fromStdString((config() / "autostart" / "qvt.desktop").string());
    const auto run = [&](const QStringList& arguments, QString* out = nullptr) {
        QProcess qvt;
        qvt.setProcessEnvironment(binary_environment());
        qvt.start(QStringLiteral(QVT_PATH), arguments);
        EXPECT_TRUE(qvt.waitForFinished(20000));
        if (out) *out = QString::fromUtf8(qvt.readAllStandardOutput());
        return qvt.exitCode();
    };
    // A link left where the entry goes points at a file of someone else's: it stays untouched.
    const QString elsewhere = dir.filePath("elsewhere.desktop");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).path()));
    {
        QFile other(elsewhere);
        ASSERT_TRUE(other.open(QIODevice::WriteOnly));
        other.write("not ours\n");
    }
    ASSERT_TRUE(QFile::link(elsewhere, entry));

    QString said;
    EXPECT_EQ(run({"--autostart", "on"}, &said), 0);
    EXPECT_TRUE(said.contains(entry)) << said.toStdString();
    EXPECT_FALSE(QFileInfo(entry).isSymLink());
    EXPECT_EQ(contents_of(elsewhere.toStdString()), "not ours\n");
    const QString text = QString::fromUtf8(contents_of(entry.toStdString()));
    const QString binary = QFileInfo(QStringLiteral(QVT_PATH)).canonicalFilePath();
    EXPECT_TRUE(text.contains("\nExec=\"" + binary + "\" --minimized\n")) << text.toStdString();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\n")) << text.toStdString();
    EXPECT_EQ(run({"--autostart", "maybe"}), 2);
    EXPECT_TRUE(QFileInfo::exists(entry));

    // What the entry starts: the client, its main window minimized; the menu shows the entry.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config().string()));
    program = std::make_unique<Tqvt_program>(Tqvt_options{.config_folder = config() / "quorvel",
                                                          .data_folder = data() / "quorvel",
                                                          .disconnect_wait_seconds = 5,
                                                          .start_minimized = true,
                                                          .program = binary});
    bool minimized = false, marked = false, unmarked_after = false;
    QTimer::singleShot(300, [&] {
        Tfrm_qvrmain& window = program->main_window();
        minimized = window.isMinimized();
        window.show_autostart_mark();
        marked = window.mn_file_autostart->isVisible() && window.mn_file_autostart->isChecked();
        window.mn_file_autostart->trigger();  // off: the entry goes
        unmarked_after = !window.mn_file_autostart->isChecked() && !QFileInfo::exists(entry);
        window.mn_file_autostart->trigger();  // on again
        window.mn_file_exitClick();
    });
    program->run();
    program.reset();
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_TRUE(minimized);
    EXPECT_TRUE(marked);
    EXPECT_TRUE(unmarked_after);
    EXPECT_TRUE(QFileInfo::exists(entry));

    EXPECT_EQ(run({"--autostart", "off"}, &said), 0);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(run({"--autostart", "off"}), 0);  // nothing to remove is no failure
}

}  // namespace
