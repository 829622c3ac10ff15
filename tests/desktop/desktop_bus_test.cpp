// The desktop integration on a private session bus (a dbus-daemon this test starts) with
// the whole client against qvp3-sim on loopback: the notifications a recording
// notification service receives, "Stay online", the bus properties and methods, the
// shipped interface description, a second start and the command line against the
// running instance, and the real binary without any bus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QXmlStreamReader>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/budget_glue.h"
#include "app/profile_writer.h"
#include "app/qvt_program.h"
#include "core/globals.h"
#include "desktop/desktop.h"
#include "desktop/instance.h"
#include "history/usage_store.h"
#include "protocol/client_states.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/modal_box_watch.h"
#include "tests/support/private_bus.h"
#include "windows/Minidisp_support.h"
#include "windows/frm_minidisp.h"

namespace {

// Generous: under a fully loaded machine a start, a report or a call may take seconds.
constexpr int wait_ms = 30000;

// The notification service, recording what it is asked to show.
class Tnotification_recorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify call as it arrived. A note that replaces another becomes a further entry with the
    // same id, so the tests can see both and their order.
    struct Tseen {
        uint id;
        uint replaces;
        QString summary, body;
        QStringList actions;
    };
    QList<Tseen> seen;

    // Gives the first match at or after `from`, or null. The pointer goes into `seen` and may
    // dangle once another note arrives, so a test that lets the event loop run on copies the entry
    // first.
    const Tseen* find(const QString& summary, int from = 0) const {
        for (int i = from; i < seen.size(); ++i)
            if (seen[i].summary == summary) return &seen[i];
        return nullptr;
    }
    // Both pointers belong to the same buffer, because a const method does not detach the list. An
    // absent summary gives -1, so adding one to the result then means a search from the start.
    int index_of(const QString& summary, int from = 0) const {
        const Tseen* s = find(summary, from);
        return s ? static_cast<int>(s - seen.data()) : -1;
    }

public slots:
    // The parameter types make up the D-Bus signature, unused ones included; with another list the
    // client's call would not find this slot. A replacing note keeps its id: after two new notes
    // with ids 1 and 2, a call with `replaces` 2 returns 2, and the next new note gets 3.
    Q_SCRIPTABLE uint Notify(const QString&, uint replaces, const QString&, const QString& summary, const QString& body,
                             const QStringList& actions, const QVariantMap&, int) {
        const uint id = replaces ? replaces : ++last_id_;
        seen.push_back({id, replaces, summary, body, actions});
        return id;
    }
    // Announcing "body-markup" means that bodies are read as markup, which is why the test of
    // incoming calls expects an escaped body.
    Q_SCRIPTABLE QStringList GetCapabilities() { return {"actions", "body", "body-markup"}; }
    Q_SCRIPTABLE void CloseNotification(uint id) { closed.push_back(id); }

public:
    // Ids the client asked to close, in order of arrival. The entry in `seen` stays, so a test can
    // still compare the two.
    QList<uint> closed;

private:
    // Counted up before use, so the first id is 1. An id of 0 would be taken for "replaces
    // nothing" when passed back.
    uint last_id_ = 0;
};

// Collects PropertiesChanged of /Qvt.
class Tproperty_watch : public QObject {
    Q_OBJECT
public:
    // One map per signal, in order of arrival. A map holds just the properties that signal
    // reported, so a name may be missing from it.
    QList<QVariantMap> changes;
    // Each value the property took, in order, repeats dropped.
    QVariantList values_of(const QString& name) const {
        QVariantList out;
        // Only neighbouring repeats go: 3, 3, 4, 3 becomes 3, 4, 3, so a return to an earlier
        // state remains visible.
        for (const auto& c : changes)
            if (c.contains(name) && (out.isEmpty() || out.back() != c.value(name))) out << c.value(name);
        return out;
    }
public slots:
    // SetUp names this slot by a string in SLOT(), so a changed parameter list would compile and
    // fail when connecting. The interface is compared because the signal is common to the
    // interfaces of an object path.
    void changed(const QString& interface, const QVariantMap& values, const QStringList&) {
        if (interface == Tdesktop::bus_interface) changes << values;
    }
};

// A call that does not block the event loop, which also serves the called object here.
QDBusMessage call(QDBusConnection& bus, const QString& interface, const QString& method,
                  const QVariantList& arguments = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(Tdesktop::bus_service, Tdesktop::bus_path, interface, method);
    m.setArguments(arguments);
    QDBusPendingCall pending = bus.asyncCall(m);
    (void)QTest::qWaitFor([&] { return pending.isFinished(); }, wait_ms);
    // Without an answer in time this is a message of type InvalidMessage, so callers that compare
    // the type with ReplyMessage fail on a timeout just as on an error.
    return pending.reply();
}

QDBusMessage qvt_method(QDBusConnection& bus, const QString& method, const QVariantList& arguments = {}) {
    return call(bus, Tdesktop::bus_interface, method, arguments);
}

// Get wraps the value in a D-Bus variant, hence the two steps of unwrapping. An error or a missing
// answer gives an invalid QVariant, which lets the tests poll a property until it has the value
// they wait for.
QVariant property(QDBusConnection& bus, const QString& name) {
    const QDBusMessage reply = call(bus, "org.freedesktop.DBus.Properties", "Get", {Tdesktop::bus_interface, name});
    if (reply.type() != QDBusMessage::ReplyMessage) return {};
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// A code of -1 stands for a run without an exit code of its own: stopped after the time limit, in
// which case both outputs are empty, or ended by a crash.
struct Trun {
    int code = -1;
    QByteArray out, err;
};

class DesktopBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir(dir.path()).mkpath("runtime");
        // A runtime folder has to belong to its owner alone; the execute bit is what allows
        // entering it.
        QFile::setPermissions(dir.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        bus = std::make_unique<Tprivate_bus>(dir.path());
        ASSERT_TRUE(bus->running()) << bus->why_not().toStdString();
        // QtDBus keeps connections by name for the whole process. The running number gives each
        // test a fresh one instead of one an earlier test closed.
        test_side = bus->connect("test-side-" + QString::number(++connections));
        ASSERT_TRUE(test_side.isConnected());
        // The object is registered before the service name is taken, so whoever sees the name also
        // finds the object.
        ASSERT_TRUE(test_side.registerObject("/org/freedesktop/Notifications", &recorder,
                                             QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(test_side.registerService("org.freedesktop.Notifications"));
        // The empty service name accepts the signal from whichever connection sends it.
        // Subscribing before a Tdesktop exists is what lets the tests compare the whole sequence
        // of states from the first change on.
        test_side.connect(QString(), Tdesktop::bus_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                          &properties, SLOT(changed(QString, QVariantMap, QStringList)));
        // The bus takes the watch's match rule without an answer; a call on the same
        // connection returns after it, so no change of the client goes by unseen.
        ASSERT_TRUE(test_side.interface()->isServiceRegistered("org.freedesktop.Notifications").value());
    }
    // The order matters: the program was given a raw pointer to the desktop, so it goes first, and
    // the desktop goes before the connection it was built on. A test that made no client leaves
    // `qvt_side` without a name, and there is nothing to disconnect.
    void TearDown() override {
        program.reset();
        desktop.reset();
        QDBusConnection::disconnectFromBus(test_side.name());
        if (!qvt_side.name().isEmpty()) QDBusConnection::disconnectFromBus(qvt_side.name());
    }

    // `extra`: a line added to the settings key by hand.
    void start(const QStringList& sim_arguments, const QByteArray& extra = {}) {
        sim = std::make_unique<simtest::Tsim_process>(sim_arguments);
        ASSERT_TRUE(sim->started());
        Tprofile profile;
        profile.config_folder = (dir.path() + "/config").toStdString();
        profile.data_folder = (dir.path() + "/data").toStdString();
        profile.port = sim->port();
        profile.minidisp_use = false;
        profile.auto_minimize = false;
        ASSERT_TRUE(write_profile(profile));
        if (!extra.isEmpty()) {
            QFile file(dir.path() + "/config/qvt.toml");
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QByteArray text = file.readAll();
            file.close();
            ASSERT_TRUE(text.contains("[SOFTWARE.Quorvel.DADivuz]\n"));
            text.replace("[SOFTWARE.Quorvel.DADivuz]\n", "[SOFTWARE.Quorvel.DADivuz]\n" + extra + "\n");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        }
        qvt_side = bus->connect("qvt-side-" + QString::number(++connections));
        desktop = std::make_unique<Tdesktop>(qvt_side);
        program = std::make_unique<Tqvt_program>(Tqvt_options{
            .config_folder = profile.config_folder,
            .data_folder = profile.data_folder,
            .disconnect_wait_seconds = 5,
            .events = desktop.get(),
            .core_watches = {desktop.get()},
            .budget_notice = [this](const Tbudget_notice& notice) { show_budget_notice(*desktop, notice); },
        });
        wire_budget(*desktop, *program);  // as main() does
        desktop->attach(program->main_window());
        program->main_window().show();
    }

    Tfrm_qvrmain& window() { return program->main_window(); }
    // The null check allows waiting before g_status is set. The state is looked at between rounds
    // of events, so one that passes quickly can be missed; the tests wait for connected and
    // online, which last.
    bool wait_client(uint32_t state) {
        return QTest::qWaitFor([&] { return g_status && g_status->client_state() == state; }, wait_ms);
    }
    // Notes that have already arrived count too, so this may be called after the event. To wait
    // for a repeated summary, pass a `from` behind the earlier one.
    bool wait_note(const QString& summary, int from = 0) {
        return QTest::qWaitFor([&] { return recorder.find(summary, from) != nullptr; }, wait_ms);
    }
    bool sim_saw(const char* text) {
        return QTest::qWaitFor([&] { return sim->log().contains(text); }, wait_ms);
    }

    // The environment of a qvt started by the test: its own runtime, settings and bus.
    QProcessEnvironment child_environment(const QString& bus_address) const {
        // DISPLAY is inherited as main() set it, so the child and this process share a display
        // name, while the folders and the bus are replaced by the test's own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("child-config"));
        env.insert("XDG_DATA_HOME", dir.filePath("child-data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus_address);
        return env;
    }

    // The qvt binary with this test's runtime folder and display name; waits while the
    // event loop runs, since this process may be the instance it talks to.
    Trun run_qvt(const QStringList& arguments, const QString& bus_address = {}) {
        QProcess qvt;
        qvt.setProcessEnvironment(child_environment(bus_address.isEmpty() ? bus->address() : bus_address));
        qvt.start(QStringLiteral(QVT_PATH), arguments);
        (void)QTest::qWaitFor([&] { return qvt.state() == QProcess::NotRunning; }, wait_ms);
        if (qvt.state() != QProcess::NotRunning) {
            // A process that hangs must not outlive the test. Waiting after the kill lets it end
            // before the QProcess is destroyed, and the default Trun reports the failure as -1.
            qvt.kill();
            qvt.waitForFinished();
            return {};
        }
        return {qvt.exitStatus() == QProcess::NormalExit ? qvt.exitCode() : -1, qvt.readAllStandardOutput(),
                qvt.readAllStandardError()};
    }

    // The PropertiesChanged signals of one pass of the event loop after `pass`: a call on
    // the watching connection comes back after every signal sent before it.
    template <class F>
    QList<QVariantMap> signals_of_pass(const F& pass) {
        const qsizetype before = properties.changes.size();
        pass();
        QCoreApplication::processEvents();
        (void)property(test_side, "ClientState");
        return properties.changes.mid(before);
    }

    static inline int connections = 0;
    QTemporaryDir dir;
    std::unique_ptr<Tprivate_bus> bus;
    // An empty name gives a connection that is not connected until SetUp or start() assigns a real
    // one.
    QDBusConnection test_side{QString()};
    QDBusConnection qvt_side{QString()};
    Tnotification_recorder recorder;
    Tproperty_watch properties;
    std::unique_ptr<simtest::Tsim_process> sim;
    std::unique_ptr<Tdesktop> desktop;
    std::unique_ptr<Tqvt_program> program;
};

TEST_F(DesktopBus, NotificationsFollowTheSessionAndStayOnlineResetsTheIdleCounts) {
    start({"--login-type", "4", "--dial-seconds", "0.2", "--hangup-seconds", "0.2", "--traffic-interval", "1",
           "--calls", "0.7"});
    ASSERT_TRUE(wait_client(cs_connected));
    // Every report idle: the download limit above any rate the simulator sends.
    g_settings->autohangup->interval = 3;
    g_settings->autohangup->chk_down = true;
    g_settings->autohangup->down = 1 << 30;
    // With the upload and time limits off, idle download remains the single reason, which the
    // exact text of the hangup note below depends on.
    g_settings->autohangup->chk_up = false;
    g_settings->autohangup->chk_time = false;
    ASSERT_EQ(qvt_method(test_side, "SetAutomaticHangup", {true}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(window().mn_client_autohangup->isChecked());
    EXPECT_EQ(window().pn_statuscolor->text(), "A") << "the menu command's handler ran";

    // The limits are in place before the line opens, so the first report is already judged by
    // them. With interval 3 the counts run 1, 2 (warning), back to 0 by the action, then 1, 2
    // (second warning), 3 (hangup).
    ASSERT_EQ(qvt_method(test_side, "Online").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(wait_note("Line established"));

    // Two idle reports: the warning, with its action.
    ASSERT_TRUE(wait_note("Line idle: hanging up at the next report"));
    // A copy, since later notes can move the list's elements while the test waits.
    const auto warning = *recorder.find("Line idle: hanging up at the next report");
    EXPECT_EQ(warning.actions, (QStringList{"stay-online", "Stay online"}));
    EXPECT_EQ(g_runtime->down_idle_count, 2);
    // Sent from the connection that owns the service name, as a real notification service would.
    // The argument types have to be a uint and a string, in this order, to match the signal's
    // signature.
    QDBusMessage action = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                     "ActionInvoked");
    action << warning.id << QStringLiteral("stay-online");
    test_side.send(action);
    // The next idle report may come before this loop looks again: below two is the reset
    // (without it the count goes on to the hangup), and what follows shows the counts restart.
    ASSERT_TRUE(QTest::qWaitFor([] { return g_runtime->down_idle_count < 2; }, wait_ms)) << g_runtime->down_idle_count;
    EXPECT_EQ(g_runtime->up_idle_count, 0);

    // The counts start again: a second warning, then the hangup, which replaces it.
    const int after_first = recorder.index_of(warning.summary) + 1;
    // Searching behind the first warning is needed here, because otherwise the wait would end at
    // once with the old note.
    ASSERT_TRUE(wait_note(warning.summary, after_first));
    ASSERT_TRUE(wait_note("Automatic hangup"));
    const auto second_warning = *recorder.find(warning.summary, after_first);
    const auto hangup = *recorder.find("Automatic hangup");
    EXPECT_EQ(hangup.body, "Hanging up: download idle.");
    // The hangup note takes the place of the warning on screen, so a stale "Stay online" offer
    // does not remain.
    EXPECT_EQ(hangup.replaces, second_warning.id);
    ASSERT_TRUE(sim_saw("in  cmd_offline"));
    ASSERT_TRUE(wait_note("Line closed"));
    // The last digit is left open: the session lasts about as long as its five or so reports at
    // one second each, which stays below ten seconds.
    EXPECT_TRUE(recorder.find("Line closed")->body.startsWith("Online 0:00:0"))
        << recorder.find("Line closed")->body.toStdString();

    // Calls: the call line as the calls list has it, escaped for the service's markup.
    ASSERT_TRUE(wait_note("Incoming ISDN call"));
    const QString first_call = window().cb_calls->itemText(0);
    // The ">" of the arrow makes the escaped text differ from the plain one, so a body passed on
    // unescaped would fail the next comparison.
    EXPECT_TRUE(first_call.contains(" -> "));
    EXPECT_EQ(recorder.find("Incoming ISDN call")->body, first_call.toHtmlEscaped());

    // The connection lost (the simulator ends), told once.
    sim->terminate();
    ASSERT_TRUE(wait_note("Connection to the server lost"));
}

TEST_F(DesktopBus, AnIdleWarningGoesWhenTheLineIsBusyAgain) {
    start({"--login-type", "4", "--dial-seconds", "0.2", "--traffic-interval", "0.3"});
    ASSERT_TRUE(wait_client(cs_connected));
    g_settings->autohangup->interval = 3;
    g_settings->autohangup->chk_down = true;
    g_settings->autohangup->down = 1 << 30;
    // The window's handlers are called directly here, where the test above goes over the bus. The
    // limits are set beforehand so that no report is judged by the profile's values.
    window().mn_client_autohangupClick();
    window().bt_onlineClick();
    ASSERT_TRUE(wait_note("Line idle: hanging up at the next report"));
    g_settings->autohangup->down = 0;  // no rate is below 0: the next report is busy
    // The limit was changed in the gap between the second idle report and the third, 0.3 seconds
    // apart. The busy report then has to withdraw the warning by its id, and no hangup may follow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder.closed.isEmpty(); }, wait_ms));
    EXPECT_EQ(recorder.closed.front(), recorder.find("Line idle: hanging up at the next report")->id);
    EXPECT_EQ(recorder.find("Automatic hangup"), nullptr);
}

TEST_F(DesktopBus, NotifyOffShowsNothing) {
    start({"--login-type", "4", "--dial-seconds", "0.2", "--calls", "0.2"}, "notify = false");
    ASSERT_TRUE(wait_client(cs_connected));
    // Two listed calls prove that events worth a note did happen; an empty recorder would mean
    // little without them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().cb_calls->count() >= 2; }, wait_ms));
    // The streamed text is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(recorder.seen.isEmpty()) << recorder.seen.front().summary.toStdString();
}

TEST_F(DesktopBus, PropertiesFollowTheSessionAndMethodsSendTheCommandsOrSayWhyNot) {
    start({"--login-type", "4", "--dial-seconds", "0.3", "--hangup-seconds", "0.3", "--traffic-interval", "0.3"});
    ASSERT_TRUE(wait_client(cs_connected));
    // The bus property may follow the client's own state a little later, so it is polled once
    // before the others are compared directly.
    ASSERT_TRUE(QTest::qWaitFor([&] { return property(test_side, "ClientText") == "connected to server"; }, wait_ms));
    // The plain number is compared, not the constant, because programs on the bus depend on it.
    EXPECT_EQ(property(test_side, "ClientState"), QVariant::fromValue<uint>(3));
    EXPECT_EQ(property(test_side, "LineText"), "closed");

    const QDBusMessage refused = qvt_method(test_side, "Offline");
    EXPECT_EQ(refused.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(refused.errorName(), "org.quorvel.Qvt1.Error.Disabled");
    EXPECT_EQ(refused.errorMessage(), "\"offline\" is disabled now (client connected to server, line closed).");

    ASSERT_EQ(qvt_method(test_side, "Online").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(sim_saw("in  cmd_online"));
    ASSERT_TRUE(wait_client(cs_online));
    // Bytes above 0 show that a traffic report has come in, so the line properties read next are
    // those of a running session.
    ASSERT_TRUE(QTest::qWaitFor([&] { return property(test_side, "DownloadBytes").toInt() > 0; }, wait_ms));
    EXPECT_EQ(property(test_side, "ClientText"), "ONLINE");
    EXPECT_EQ(property(test_side, "LineText"), "ESTABLISHED");
    EXPECT_EQ(property(test_side, "Channels"), 1);
    // Reports keep coming meanwhile: the property catches up with the label.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return property(test_side, "DownloadRate").toString() == window().lb_down->text(); },
                        wait_ms));
    EXPECT_EQ(qvt_method(test_side, "Online").errorName(), "org.quorvel.Qvt1.Error.Disabled");

    ASSERT_EQ(qvt_method(test_side, "Offline").type(), QDBusMessage::ReplyMessage);
    ASSERT_TRUE(sim_saw("in  cmd_offline"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // A 0 at the end could also be a first report of a closed line. With more than one
            // value, the line has been in another state before.
            return properties.values_of("LineState").endsWith(QVariant::fromValue<uint>(0)) &&
                   properties.values_of("LineState").size() > 1;
        },
        wait_ms));
    const auto u = [](std::initializer_list<uint> values) {
        QVariantList out;
        for (uint v : values)
            out << QVariant::fromValue(v);
        return out;
    };
    // 3 is connected and 5 is online, so this is the way up, through one state between them, and
    // back down through another. The second 3 is kept because it does not stand next to the first.
    EXPECT_EQ(properties.values_of("ClientState"), u({2, 3, 4, 5, 6, 3}));
    EXPECT_EQ(properties.values_of("LineState"), u({1, 2, 4, 0})) << "dialing, up, closing, closed";
    EXPECT_TRUE(properties.values_of("ClientText").contains("connecting to server..."));
    EXPECT_FALSE(properties.values_of("DownloadBytes").isEmpty());
}

// A report's events (its states, its figures) make one PropertiesChanged with only what
// changed; a report that changes nothing makes none; every state passed is still told.
TEST_F(DesktopBus, AReportMakesAtMostOnePropertiesChangedWithOnlyWhatChanged) {
    qvt_side = bus->connect("qvt-side-" + QString::number(++connections));
    desktop = std::make_unique<Tdesktop>(qvt_side);
    desktop->set_figures_gap(std::chrono::milliseconds(0));  // every pass's figures told
    const Ttraffic_figures figures{4000, 3900, 52, 120, 100, 10, 3725};
    auto seen = signals_of_pass([&] {
        desktop->states_set(cs_online, ls_established, 1);
        desktop->traffic_report(figures);
        desktop->autohangup_evaluated({});
    });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].keys(), (QStringList{"Channels", "ClientState", "DownloadBytes", "DownloadRate", "LineState",
                                           "OnlineSeconds", "UploadBytes", "UploadRate"}));
    seen = signals_of_pass([&] {
        desktop->states_set(cs_online, ls_established, 1);
        desktop->traffic_report(figures);
    });
    EXPECT_TRUE(seen.isEmpty());
    seen = signals_of_pass([&] {
        desktop->states_set(cs_online, ls_established, 1);
        Ttraffic_figures next = figures;
        next.down_rate = 4100;
        desktop->traffic_report(next);
        next.down_rate = 4200;  // a second report in the same pass: its figures win
        desktop->traffic_report(next);
    });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0], (QVariantMap{{"DownloadRate", 4200}}));
    EXPECT_EQ(property(test_side, "DownloadRate"), 4200);
    seen = signals_of_pass([&] {
        desktop->states_set(cs_online, ls_closing, 1);
        desktop->states_set(cs_connected, ls_closed, 0);
    });
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], (QVariantMap{{"LineState", QVariant::fromValue<uint>(ls_closing)}}));
    EXPECT_EQ(seen[1], (QVariantMap{{"ClientState", QVariant::fromValue<uint>(cs_connected)},
                                    {"LineState", QVariant::fromValue<uint>(ls_closed)},
                                    {"Channels", 0}}));
}

// Reports that change only figures make one PropertiesChanged per gap (a listener is not
// woken 100 times a second), a reader asking meanwhile gets the latest figures, a change
// of state is told at once with the figures that waited, and the last figures are told
// once the gap has passed.
TEST_F(DesktopBus, FiguresAloneAreToldOncePerGapAndAStateAtOnce) {
    qvt_side = bus->connect("qvt-side-" + QString::number(++connections));
    desktop = std::make_unique<Tdesktop>(qvt_side);
    desktop->set_figures_gap(std::chrono::minutes(1));  // no pass of this test reaches its end
    Ttraffic_figures figures{4000, 3900, 52, 120, 100, 10, 3725};
    const auto report = [&](uint32_t line_state) {
        desktop->states_set(cs_online, line_state, 1);
        ++figures.down_rate;
        desktop->traffic_report(figures);
    };
    EXPECT_EQ(signals_of_pass([&] { report(ls_established); }).size(), 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(signals_of_pass([&] { report(ls_established); }).isEmpty()) << "report " << i;
    EXPECT_EQ(property(test_side, "DownloadRate"), figures.down_rate);

    const auto closing = signals_of_pass([&] { report(ls_closing); });
    ASSERT_EQ(closing.size(), 2) << "the figures that waited, told before the state moves on";
    EXPECT_EQ(closing[0].value("DownloadRate"), figures.down_rate - 1);
    EXPECT_EQ(closing[1],
              (QVariantMap{{"LineState", QVariant::fromValue<uint>(ls_closing)}, {"DownloadRate", figures.down_rate}}));

    desktop->set_figures_gap(std::chrono::milliseconds(20));
    report(ls_closing);
    report(ls_closing);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            (void)property(test_side, "ClientState");
            return !properties.changes.isEmpty() &&
                   properties.changes.last().value("DownloadRate") == QVariant(figures.down_rate);
        },
        Tprivate_bus::wait_ms))
        << "the last figures are told when the gap has passed";
}

// A report whose figures repeat is compared and dropped: at 100 reports a second the bus
// side costs it the one queued event that brings it to the comparison.
TEST_F(DesktopBus, ARepeatedReportCostsTheBusSideOneAllocation) {
    if (!alloc_counter::available()) GTEST_SKIP() << "allocations cannot be counted in this build";
    qvt_side = bus->connect("qvt-side-" + QString::number(++connections));
    desktop = std::make_unique<Tdesktop>(qvt_side);
    const Ttraffic_figures figures{4000, 3900, 52, 120, 100, 10, 3725};
    const auto report = [&] {
        desktop->states_set(cs_online, ls_established, 1);
        desktop->traffic_report(figures);
        desktop->autohangup_evaluated({});
        QCoreApplication::sendPostedEvents(desktop.get());
    };
    report();
    constexpr int reports = 100;
    const long allocations = alloc_counter::allocations_in([&] {
        for (int i = 0; i < reports; ++i)
            report();
    });
    EXPECT_LE(allocations, reports + reports / 10);  // and the event queue growing now and then
}

// Each further property a report changes costs the signal its name on the wire and its
// map entry, no more: the properties are marshalled as they are collected, with no map
// and no key strings of their own in between. And each keeps its type on the bus.
TEST_F(DesktopBus, AChangedPropertyCostsTheSignalTwoAllocationsAndKeepsItsType) {
    if (!alloc_counter::available()) GTEST_SKIP() << "allocations cannot be counted in this build";
    qvt_side = bus->connect("qvt-side-" + QString::number(++connections));
    desktop = std::make_unique<Tdesktop>(qvt_side);
    desktop->set_figures_gap(std::chrono::milliseconds(0));
    int step = 0;
    // The allocations of a pass whose report changes the first `changing` of the five
    // figures the bus tells, at its cheapest of a few passes.
    const auto pass = [&](int changing) {
        long least = -1;
        for (int repeat = 0; repeat < 5; ++repeat) {
            const int v = 1000 + ++step;
            const Ttraffic_figures f{v,
                                     7,
                                     changing >= 2 ? v : 52,
                                     changing >= 3 ? v : 120,
                                     100,
                                     changing >= 4 ? v : 10,
                                     changing >= 5 ? v : 3725};
            const long n = alloc_counter::allocations_in([&] {
                desktop->traffic_report(f);
                QCoreApplication::sendPostedEvents(desktop.get());
            });
            least = least < 0 ? n : std::min(least, n);
            // Comes back once the bus thread has sent the signal: no backlog of signals
            // grows the queue to it during the next pass.
            (void)property(test_side, "ClientState");
        }
        return least;
    };
    desktop->states_set(cs_online, ls_established, 1);
    (void)pass(5);
    const long one = pass(1), five = pass(5);
    EXPECT_LE(five - one, 4 * 2) << "one changed property: " << one << ", five: " << five;

    (void)property(test_side, "ClientState");  // every signal so far has come
    const qsizetype before = properties.changes.size();
    desktop->states_set(cs_connected, ls_closed, 0);
    desktop->traffic_report({-5, 7, 8, 9, 10, 11, 12});
    QCoreApplication::sendPostedEvents(desktop.get());
    (void)property(test_side, "ClientState");  // comes back after the signal
    ASSERT_EQ(properties.changes.size(), before + 1);
    const QVariantMap seen = properties.changes.last();
    const struct {
        const char* name;
        QMetaType type;
        QVariant value;
    } expected[] = {
        {"ClientState", QMetaType::fromType<uint>(), QVariant::fromValue<uint>(cs_connected)},
        {"LineState", QMetaType::fromType<uint>(), QVariant::fromValue<uint>(ls_closed)},
        {"Channels", QMetaType::fromType<int>(), 0},
        {"DownloadRate", QMetaType::fromType<int>(), -5},
        {"DownloadBytes", QMetaType::fromType<int>(), 8},
        {"UploadRate", QMetaType::fromType<int>(), 9},
        {"UploadBytes", QMetaType::fromType<int>(), 11},
        {"OnlineSeconds", QMetaType::fromType<int>(), 12},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(seen.contains(e.name));
        EXPECT_EQ(seen[e.name].metaType(), e.type);
        EXPECT_EQ(seen[e.name], e.value);
    }
}

// At exit the bus name is given back without waiting there; once the integration is
// gone, so is the name, though its connection stays: the next start can take it at once.
TEST_F(DesktopBus, AtExitTheNameIsGivenBackAndFreeOnceTheIntegrationIsGone) {
    qvt_side = bus->connect("qvt-side-" + QString::number(++connections));
    desktop = std::make_unique<Tdesktop>(qvt_side);
    ASSERT_TRUE(desktop->owns_bus_name());
    desktop->release_bus_name();
    desktop->release_bus_name();  // asked once
    desktop.reset();
    EXPECT_FALSE(test_side.interface()->isServiceRegistered(Tdesktop::bus_service).value());
    const QString next_name = "next-" + QString::number(++connections);
    {
        QDBusConnection next = bus->connect(next_name);
        EXPECT_TRUE(next.registerService(Tdesktop::bus_service));
        next.unregisterService(Tdesktop::bus_service);
    }
    QDBusConnection::disconnectFromBus(next_name);
}

// The interface a client sees on the bus is the one the shipped description promises.
TEST_F(DesktopBus, TheLiveInterfaceIsTheShippedDescription) {
    desktop = std::make_unique<Tdesktop>(qvt_side = bus->connect("qvt-side-" + QString::number(++connections)));
    ASSERT_TRUE(desktop->owns_bus_name());
    const QDBusMessage reply = call(test_side, "org.freedesktop.DBus.Introspectable", "Introspect");
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    QFile shipped(QStringLiteral(QVT_INTERFACE_XML));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));

    // "property Name type access" and "method Name(type direction, ...)", sorted.
    const auto members = [](const QString& xml) {
        QXmlStreamReader r(xml);
        QStringList out;
        bool ours = false;
        QString method;
        while (!r.atEnd()) {
            r.readNext();
            const auto a = r.attributes();
            if (r.isStartElement() && r.name() == u"interface") ours = a.value("name") == Tdesktop::bus_interface;
            if (!ours) continue;
            if (r.isStartElement() && r.name() == u"property")
                out << QStringLiteral("property %1 %2 %3").arg(a.value("name"), a.value("type"), a.value("access"));
            if (r.isStartElement() && r.name() == u"method") method = "method " + a.value("name").toString() + "(";
            if (r.isStartElement() && r.name() == u"arg" && !method.isEmpty())
                method += a.value("type").toString() + " " +
                          (a.hasAttribute("direction") ? a.value("direction").toString() : QStringLiteral("in")) + ",";
            if (r.isEndElement() && r.name() == u"method") out << method + ")", method.clear();
        }
        out.sort();
        return out;
    };
    const QStringList live = members(reply.arguments().value(0).toString());
    EXPECT_EQ(live.size(), 23);
    EXPECT_EQ(live, members(QString::fromUtf8(shipped.readAll())));
}

TEST_F(DesktopBus, ASecondStartRaisesTheFirstAndTheCommandLineDrivesIt) {
    start({"--login-type", "4", "--dial-seconds", "0.3", "--hangup-seconds", "0.3", "--traffic-interval", "0.3"});
    ASSERT_TRUE(wait_client(cs_connected));
    // This process plays the running instance: its lock and control socket.
    const Tinstance_lock lock(dir.filePath("runtime"), instance_name());
    ASSERT_TRUE(lock.primary());
    Tcontrol_server control(lock.socket_path(),
                            [this](const QByteArray& r, auto& after) { return desktop->answer(r, after); });
    ASSERT_TRUE(control.listen());

    window().showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().isMinimized(); }, wait_ms));
    const Trun second = run_qvt({});
    EXPECT_EQ(second.code, 0) << second.err.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window().isMinimized() && window().isVisible(); }, wait_ms));
    EXPECT_FALSE(QFile::exists(dir.filePath("child-config/quorvel"))) << "the second start read no settings";
    EXPECT_EQ(sim->log().count("connected from"), 1) << "and did not connect";

    const Trun status = run_qvt({"--status"});
    EXPECT_EQ(status.code, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.startsWith("connected to server, line closed, 0 channels, online 0:00:00"))
        << status.out.toStdString();
    const Trun refused = run_qvt({"--offline"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "qvt: \"offline\" is disabled now (client connected to server, line closed).\n");
    const Trun online = run_qvt({"--online"});
    EXPECT_EQ(online.code, 0) << online.err.toStdString();
    ASSERT_TRUE(sim_saw("in  cmd_online"));
    ASSERT_TRUE(wait_client(cs_online));
    const Trun json = run_qvt({"--status", "--json"});
    EXPECT_EQ(json.code, 0);
    const QJsonObject parsed = QJsonDocument::fromJson(json.out).object();
    EXPECT_EQ(parsed.value("client_state").toInt(), 5) << json.out.toStdString();
    EXPECT_EQ(parsed.value("line_text").toString(), "ESTABLISHED");
    EXPECT_EQ(json.out.count('\n'), 1) << "one line";
    EXPECT_EQ(run_qvt({"--offline"}).code, 0);
    ASSERT_TRUE(sim_saw("in  cmd_offline"));
    window().showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().isMinimized(); }, wait_ms));
    EXPECT_EQ(run_qvt({"--show"}).code, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window().isMinimized(); }, wait_ms));

    // Show on the bus does the same.
    window().showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().isMinimized(); }, wait_ms));
    EXPECT_EQ(qvt_method(test_side, "Show").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window().isMinimized(); }, wait_ms));

    // The Server menu from the command line, under its enabling rules.
    const Trun no_connect = run_qvt({"--connect"});
    EXPECT_EQ(no_connect.code, 1);
    EXPECT_TRUE(no_connect.err.contains("\"Connect\" is disabled now")) << no_connect.err.toStdString();
    EXPECT_EQ(run_qvt({"--disconnect"}).code, 0);
    ASSERT_TRUE(sim_saw("in  cmd_disconnect"));
    ASSERT_TRUE(wait_client(cs_disconnected));
    EXPECT_EQ(run_qvt({"--disconnect"}).code, 1) << "disabled once disconnected";
    EXPECT_EQ(run_qvt({"--connect"}).code, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->log().count("connected from") == 2; }, wait_ms));
    ASSERT_TRUE(wait_client(cs_connected));
    // Reconnect on the bus: Disconnect, then Connect.
    EXPECT_EQ(qvt_method(test_side, "Reconnect").type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim->log().count("connected from") == 3; }, wait_ms));
    EXPECT_TRUE(wait_client(cs_connected));
}

// The window, the bus properties, "qvt --status", the tray tooltip and, while it is shown,
// the mini display show the same figures after a report, an automatic hangup, a
// disconnect and a failed attempt: the start-up view once the connection is gone, not the
// last report's.
TEST_F(DesktopBus, EveryViewShowsTheSameFiguresAfterEachStep) {
    start({"--login-type", "4", "--dial-seconds", "0.2", "--hangup-seconds", "0.2", "--traffic-interval", "0.4"});
    ASSERT_TRUE(wait_client(cs_connected));
    const Tinstance_lock lock(dir.filePath("runtime"), instance_name());
    ASSERT_TRUE(lock.primary());
    Tcontrol_server control(lock.socket_path(),
                            [this](const QByteArray& r, auto& after) { return desktop->answer(r, after); });
    ASSERT_TRUE(control.listen());

    // Client text, line text, online time, download and upload rate, kilobytes down and up.
    const auto hms = [](int s) {
        return QString("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QChar('0')).arg(s % 60, 2, 10, QChar('0'));
    };
    const auto in_window = [&] {
        const Tfrm_qvrmain& w = window();
        return QStringList{w.sb_panel[1]->text(), w.sb_panel[2]->text(), w.sb_panel[0]->text(), w.lb_down->text(),
                           w.lb_up->text(),       w.lb_tdown->text(),    w.lb_tup->text()};
    };
    const auto on_bus = [&] {
        const QDBusMessage reply = call(test_side, "org.freedesktop.DBus.Properties", "GetAll",
                                        {Tdesktop::bus_interface});
        const QVariantMap p = qdbus_cast<QVariantMap>(reply.arguments().value(0));
        return QStringList{p.value("ClientText").toString(),
                           p.value("LineText").toString(),
                           hms(p.value("OnlineSeconds").toInt()),
                           QString::number(p.value("DownloadRate").toInt()),
                           QString::number(p.value("UploadRate").toInt()),
                           QString::number(p.value("DownloadBytes").toInt() / 1024),
                           QString::number(p.value("UploadBytes").toInt() / 1024)};
    };
    const auto in_status = [&] {
        const QJsonObject j = QJsonDocument::fromJson(run_qvt({"--status", "--json"}).out).object();
        return QStringList{j.value("client_text").toString(),
                           j.value("line_text").toString(),
                           hms(j.value("online_seconds").toInt()),
                           QString::number(j.value("download_rate").toInt()),
                           QString::number(j.value("upload_rate").toInt()),
                           QString::number(j.value("download_bytes").toInt() / 1024),
                           QString::number(j.value("upload_bytes").toInt() / 1024)};
    };
    // The tooltip's first two lines, as the window's texts say them.
    const auto tray_says = [](const QStringList& v) {
        return QString("QVT - %1, line %2\nonline %3, download %4 B/s, upload %5 B/s")
            .arg(v[0], v[1], v[2], v[3], v[4]);
    };
    // Online time, rates and kilobytes of the mini display, or the window's while it is hidden.
    bool mini_seen = false;
    const auto in_mini = [&](const QStringList& window_view) {
        const auto* mini = static_cast<TMinidispSupport*>(g_minidisp)->window();
        if (!mini) return window_view.mid(2);
        mini_seen = true;
        return QStringList{mini->lb_time->text(), mini->lb_down->text(), mini->lb_up->text(), mini->lb_tdown->text(),
                           mini->lb_tup->text()};
    };
    // Reports may come between the reads: the views agree once the window held still
    // across them. Returns what they showed then, or a mismatch.
    QString last;
    const auto agreed = [&]() -> std::optional<QStringList> {
        std::optional<QStringList> shown;
        (void)QTest::qWaitFor(
            [&] {
                const QStringList before = in_window(), bus_view = on_bus(), status_view = in_status();
                const QString tip = window().systray_icon->toolTip();
                const QStringList mini_view = in_mini(before);
                last = "window " + before.join('|') + "; bus " + bus_view.join('|') + "; status " +
                       status_view.join('|') + "; tray " + tip + "; mini display " + mini_view.join('|');
                if (before != in_window() || before != bus_view || before != status_view) return false;
                if (!tip.startsWith(tray_says(before)) || mini_view != before.mid(2)) return false;
                shown = before;
                return true;
            },
            wait_ms);
        return shown;
    };
    const QStringList none{"0:00:00", "0", "0", "0", "0"};

    auto shown = agreed();
    ASSERT_TRUE(shown) << last.toStdString();
    EXPECT_EQ(shown->mid(2), none) << "the start-up view";

    g_settings->minidisp_use = true;  // shown while the line is up
    window().bt_onlineClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window().lb_tdown->text() != "0"; }, wait_ms));
    shown = agreed();
    ASSERT_TRUE(shown) << "a report: " << last.toStdString();
    EXPECT_EQ(shown->at(0), "ONLINE");
    EXPECT_TRUE(mini_seen) << "the mini display was compared";

    // Every report idle: the download limit above any rate the simulator sends.
    g_settings->autohangup->interval = 2;
    g_settings->autohangup->chk_down = true;
    g_settings->autohangup->down = 1 << 30;
    g_settings->autohangup->chk_up = false;
    g_settings->autohangup->chk_time = false;
    window().mn_client_autohangupClick();
    ASSERT_TRUE(sim_saw("in  cmd_offline"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return g_status->line_state() == ls_closed; }, wait_ms));
    shown = agreed();
    ASSERT_TRUE(shown) << "an automatic hangup: " << last.toStdString();
    EXPECT_EQ(shown->mid(0, 2), (QStringList{"connected to server", "closed"}));
    EXPECT_NE(shown->at(5), "0") << "the last report's figures stay while connected";

    window().mn_server_disconnectClick();
    ASSERT_TRUE(wait_client(cs_disconnected));
    shown = agreed();
    ASSERT_TRUE(shown) << "a disconnect: " << last.toStdString();
    EXPECT_EQ(*shown, QStringList({"disconnected", "closed"}) + none);

    // Nobody listens any more: the next attempt fails.
    sim->terminate();
    QStringList texts;
    QObject::connect(&window(), &Tfrm_qvrmain::client_text_changed, [&](const QString& t) { texts << t; });
    // The attempt's box waits for OK in its own loop.
    QString box;
    const Tmodal_box_watch closer([&](QMessageBox& b) {
        box = b.windowTitle();
        b.accept();
    });
    window().mn_server_connectClick();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !box.isEmpty() && texts.size() >= 2 && texts.back() == "disconnected"; }, wait_ms))
        << texts.join('|').toStdString();
    EXPECT_EQ(box, "connection error");
    shown = agreed();
    ASSERT_TRUE(shown) << "a failed attempt: " << last.toStdString();
    EXPECT_EQ(*shown, QStringList({"disconnected", "closed"}) + none);
}

TEST_F(DesktopBus, OnlyALiveHolderOfTheLockMakesASecondStart) {
    const QString folder = dir.filePath("runtime");
    {
        const Tinstance_lock first(folder, "qvt-lock-test");
        ASSERT_TRUE(first.primary());
        // The refused lock is a temporary that is gone at the end of this statement. The next line
        // checks that its end did not release the lock of the first.
        EXPECT_FALSE(Tinstance_lock(folder, "qvt-lock-test").primary());
        EXPECT_TRUE(instance_running(folder, "qvt-lock-test"));
    }
    EXPECT_FALSE(instance_running(folder, "qvt-lock-test"));
    EXPECT_TRUE(Tinstance_lock(folder, "qvt-lock-test").primary()) << "released with its holder";

    // A lock left by a process that is gone (its pid in the file) is stale.
    QFile stale(folder + "/qvt-stale.lock");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // The pid lies above the largest one Linux gives out (4194304), so no live process can have
    // it. The host name is this machine's own, because a pid says something on its own host alone.
    stale.write("999999999\nqvt\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    EXPECT_FALSE(instance_running(folder, "qvt-stale"));
    EXPECT_TRUE(Tinstance_lock(folder, "qvt-stale").primary());

    // Where no lock can be made the program still starts.
    QFile blocker(dir.filePath("not-a-folder"));
    // A plain file stands where a folder would be needed, so the sub-folder cannot be created,
    // whatever rights the user has. Failing to lock must count as primary, or the program would
    // refuse to start.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(Tinstance_lock(dir.filePath("not-a-folder/sub"), "qvt").primary());
}

TEST_F(DesktopBus, CommandLineWithoutARunningInstanceSaysSo) {
    // The bus is up but this test's runtime folder holds no lock. Standard output stays empty, so
    // a script reading it does not take the message for a status.
    const Trun status = run_qvt({"--status"});
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(status.err, "qvt: QVT is not running on this display.\n");
    EXPECT_TRUE(status.out.isEmpty());
}

// The real binary, with no session bus at all: it starts, connects, and the command line
// still reaches it; SIGTERM ends it as Exit does.
TEST_F(DesktopBus, WithoutABusTheProgramRunsAndAnswersTheCommandLine) {
    sim = std::make_unique<simtest::Tsim_process>(QStringList{"--login-type", "4", "--dial-seconds", "0.3"});
    ASSERT_TRUE(sim->started());
    Tprofile profile;
    // These paths have to match what the child derives from the XDG variables in
    // child_environment(): the folder given there plus "quorvel".
    profile.config_folder = (dir.path() + "/child-config/quorvel").toStdString();
    profile.data_folder = (dir.path() + "/child-data/quorvel").toStdString();
    profile.port = sim->port();
    profile.minidisp_use = false;
    ASSERT_TRUE(write_profile(profile));

    // An address at which nothing listens, instead of an unset variable, which would let the D-Bus
    // library look for a session bus by itself.
    const QString no_bus = "unix:path=" + dir.filePath("no-bus-here");
    QProcess qvt;
    qvt.setProcessEnvironment(child_environment(no_bus));
    // Runs in the child between fork and exec, and the setting survives the exec. Should the test
    // process die, the client gets SIGTERM and does not stay behind.
    qvt.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    qvt.start(QStringLiteral(QVT_PATH), {});
    ASSERT_TRUE(qvt.waitForStarted());
    // The client is a separate process, so its state can be asked for through the command line
    // alone. Until it holds its lock, the output is empty and the polling goes on.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return run_qvt({"--status"}, no_bus).out.startsWith("connected to server"); }, wait_ms));
    EXPECT_EQ(run_qvt({"--online"}, no_bus).code, 0);
    ASSERT_TRUE(sim_saw("in  cmd_online"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return run_qvt({"--status"}, no_bus).out.startsWith("ONLINE"); }, wait_ms));
    EXPECT_EQ(run_qvt({}, no_bus).code, 0) << "a second start finds it without a bus too";

    qvt.terminate();  // SIGTERM to its pid
    ASSERT_TRUE(qvt.waitForFinished(wait_ms));
    EXPECT_EQ(qvt.exitCode(), 0);
    EXPECT_EQ(run_qvt({"--status"}, no_bus).code, 1) << "the lock went with it";
}

// The monthly budget on the wire: 59:55 of a 60-minute budget recorded this month. The
// first session warns one report before the end, "Stay online" keeps it up past 100 %;
// the next session is hung up at its first report, with its own reason.
TEST_F(DesktopBus, MonthlyBudgetWarnsStayOnlineLiftsItAndTheNextSessionIsHungUp) {
    QDir(dir.path()).mkpath("data");
    {
        Tusage_store store;
        ASSERT_EQ(store.open(usage_file_in((dir.path() + "/data").toStdString()), Tusage_store::Tmode::write),
                  std::nullopt);
        const int64_t now = QDateTime::currentMSecsSinceEpoch();
        // Inside this month, however late in it the test runs.
        const int64_t start = std::max(now - 7200'000, month_start_ms(month_of(now)));
        Tsession_record s;
        s.key = 1;
        s.start_ms = start;
        s.last_seen_ms = start + 1000;
        s.end_ms = s.last_seen_ms;
        s.online_secs = 3595;
        s.end = Tsession_end::offline;
        ASSERT_EQ(store.write({{s}, {}}), std::nullopt);
    }
    start({"--login-type", "4", "--dial-seconds", "0.2", "--hangup-seconds", "0.2", "--traffic-interval", "0.3"},
          "budget_minutes = 60\nbudget_hangup = true\ncost_per_minute = '0.05'\ncost_currency = 'EUR'");
    ASSERT_TRUE(wait_client(cs_connected));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->budget_monitor().month_use().online_secs == 3595; }, wait_ms));
    EXPECT_EQ(property(test_side, "BudgetMinutes").toInt(), 60);
    EXPECT_EQ(property(test_side, "MonthMinutes").toInt(), 59);
    EXPECT_TRUE(window().systray_icon->toolTip().endsWith("\nThis month: 59 of 60 min, 0 KB, 3.00 EUR"))
        << window().systray_icon->toolTip().toStdString();
    // A budget set in the window shows at once, without waiting for a report.
    Tbudget larger = program->budget_monitor().budget();
    larger.minutes = 120;
    ASSERT_TRUE(program->set_budget(larger));
    EXPECT_TRUE(window().systray_icon->toolTip().endsWith("\nThis month: 59 of 120 min, 0 KB, 3.00 EUR"))
        << window().systray_icon->toolTip().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return property(test_side, "BudgetMinutes").toInt() == 120; }, wait_ms));
    larger.minutes = 60;
    ASSERT_TRUE(program->set_budget(larger));

    window().bt_onlineClick();
    ASSERT_TRUE(wait_note("Monthly budget: 80 % used"));
    ASSERT_TRUE(wait_note("Monthly budget: hanging up at the next report"));
    const auto warning = *recorder.find("Monthly budget: hanging up at the next report");
    EXPECT_EQ(warning.actions, (QStringList{"stay-online-budget", "Stay online"}));
    QDBusMessage action = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                     "ActionInvoked");
    action << warning.id << QStringLiteral("stay-online-budget");
    test_side.send(action);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->budget_monitor().lifted(); }, wait_ms));
    // Past 100 % and two reports more: told, but the line stays up.
    ASSERT_TRUE(wait_note("Monthly budget used up"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->budget_monitor().month_use().online_secs >= 3602; }, wait_ms));
    EXPECT_EQ(recorder.find("Automatic hangup"), nullptr);
    EXPECT_FALSE(sim->log().contains("in  cmd_offline"));
    EXPECT_EQ(g_status->client_state(), uint32_t{cs_online});
    std::function<void()> none;
    const QJsonObject status = desktop->answer("status", none);
    EXPECT_TRUE(status.value("text").toString().contains(", this month 60 of 60 min, "))
        << status.value("text").toString().toStdString();
    EXPECT_EQ(status.value("status").toObject().value("budget_minutes").toInt(), 60);

    // The user's own offline; the next session is the budget's to end.
    window().bt_offlineClick();
    ASSERT_TRUE(wait_note("Line closed"));
    ASSERT_TRUE(wait_client(cs_connected));
    const int closed_before = recorder.index_of("Line closed");
    window().bt_onlineClick();
    ASSERT_TRUE(wait_note("Automatic hangup"));
    EXPECT_TRUE(recorder.find("Automatic hangup")->body.startsWith("Hanging up: monthly budget used up (60 of 60 min"))
        << recorder.find("Automatic hangup")->body.toStdString();
    ASSERT_TRUE(wait_note("Line closed", closed_before + 1));
    EXPECT_EQ(sim->log().count("in  cmd_offline"), 2);  // the user's, then the budget's
    EXPECT_EQ(recorder.find("Monthly budget: hanging up at the next report", recorder.index_of(warning.summary) + 1),
              nullptr);  // already past: no second warning

    // Its end in the history is the budget's.
    program->usage_recorder()->commit();
    Tusage_store read;
    ASSERT_EQ(read.open(usage_file_in((dir.path() + "/data").toStdString()), Tusage_store::Tmode::read), std::nullopt);
    const std::vector<Tsession_record> sessions = read.sessions();
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].end, Tsession_end::budget_hangup);
    EXPECT_EQ(sessions[1].end, Tsession_end::offline);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A display name of this run's own, so that the instance it plays and starts is not a
    // real one of this user.
    qputenv("DISPLAY", QByteArray(":qvt-desktop-test-") + QByteArray::number(QCoreApplication::applicationPid()));
    // With this one gone, the display of the user's Wayland session cannot take the place of the
    // name set above. The environment has to be ready before QApplication is made, and started
    // children inherit it.
    qunsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "desktop_bus_test.moc"

namespace {

// The properties answer without asking who calls, while the methods refuse another user:
// the session bus itself keeps every other user out. Its default rule lets a connection
// finish its authentication only as the bus's own user (or root, who may read this user's
// files anyway), so another user reaches neither a property nor the introspection of live
// values, even where the socket itself is open to everybody.
TEST_F(DesktopBus, TheSessionBusAdmitsNoOtherUserToReadTheProperties) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's call needs root to make";
    start({"--login-type", "4"});
    ASSERT_TRUE(wait_client(cs_connected));
    // Open the way to the socket to anyone: only the bus's own rule remains.
    ASSERT_EQ(::chmod(dir.path().toLocal8Bit().constData(), 0755), 0);
    ASSERT_EQ(::chmod((dir.path() + "/bus").toLocal8Bit().constData(), 0777), 0);
    const auto read_as = [&](const QStringList& who, const QString& what) {
        QProcess reader;
        QStringList arguments = who;
        arguments << "dbus-send"
                  << "--bus=" + bus->address() << "--print-reply"
                  << "--dest=" + Tdesktop::bus_service << Tdesktop::bus_path;
        if (what == "introspect")
            arguments << "org.freedesktop.DBus.Introspectable.Introspect";
        else
            arguments << "org.freedesktop.DBus.Properties.Get"
                      << "string:" + Tdesktop::bus_interface << "string:" + what;
        reader.setProcessChannelMode(QProcess::MergedChannels);
        reader.start("setpriv", arguments);
        // The event loop runs: this process answers the call.
        (void)QTest::qWaitFor([&] { return reader.state() == QProcess::NotRunning; }, wait_ms);
        return std::make_pair(reader.exitCode(), QString::fromLocal8Bit(reader.readAll()));
    };
    const QStringList itself{"--reuid=0", "--"};
    const QStringList other{"--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    for (const QString& what : {QStringLiteral("ClientText"), QStringLiteral("introspect")}) {
        SCOPED_TRACE(what.toStdString());
        const auto [own_code, own_text] = read_as(itself, what);
        EXPECT_EQ(own_code, 0) << own_text.toStdString();
        const auto [other_code, other_text] = read_as(other, what);
        EXPECT_NE(other_code, 0) << other_text.toStdString();
        EXPECT_FALSE(other_text.contains("connected to server")) << other_text.toStdString();
        // The daemon ends the connection before it is registered on the bus.
        EXPECT_TRUE(other_text.contains("Failed to register on connection") ||
                    other_text.contains("Failed to open connection"))
            << other_text.toStdString();
    }
}

}  // namespace
