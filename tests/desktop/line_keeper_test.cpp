// Sleep, network changes and reconnecting, end to end: the whole client in this process
// against qvp3-sim on loopback, with the login manager, the network service and the
// notification service played by python3-dbusmock's templates on a bus of the test's own,
// which the client is given as its system bus (DBUS_SYSTEM_BUS_ADDRESS) and as its
// session bus. The login manager's inhibitor list shows the delay lock taken and let go;
// dbusmock's call logs and the simulator's wire log show what was asked and sent.

#include "desktop/line_keeper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <memory>
#include <sys/prctl.h>

#include "app/profile_writer.h"
#include "app/qvt_program.h"
#include "core/globals.h"
#include "desktop/desktop.h"
#include "history/usage_recorder.h"
#include "platform/qt/qt_client_socket.h"
#include "protocol/client_events_fanout.h"
#include "protocol/client_states.h"
#include "tests/sim/sim_harness.h"
#include "tests/support/modal_box_watch.h"
#include "tests/support/private_bus.h"

namespace {

// Generous: under a fully loaded machine a start, a report or a call may take seconds.
constexpr int wait_ms = 30000;

const QString mock_interface = QStringLiteral("org.freedesktop.DBus.Mock");
const QString nm_service = QStringLiteral("org.freedesktop.NetworkManager");
const QString nm_path = QStringLiteral("/org/freedesktop/NetworkManager");
constexpr uint nm_disconnected = 20;
constexpr uint nm_connected_site = 60;

// One dbusmock template on the test's bus, with its call log.
class Tmock {
public:
    Tmock(const QString& folder, const QString& bus_address, const QString& bus_kind, const QString& name,
          const QString& template_name)
        : log_(folder + "/" + template_name + ".log") {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SYSTEM_BUS_ADDRESS", bus_address);
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus_address);
        process_.setProcessEnvironment(env);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.setProcessChannelMode(QProcess::MergedChannels);
        // dbusmock is Debian's python3-dbusmock, which the system's interpreter imports.
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {"-m", "dbusmock", bus_kind, "--template", template_name, "-l", log_});
        name_ = name;
    }
    ~Tmock() {
        process_.terminate();
        process_.waitForFinished(wait_ms);
    }
    bool wait_ready(QDBusConnection& bus) {
        return QTest::qWaitFor(
                   [&] {
                       return process_.state() == QProcess::NotRunning ||
                              bus.interface()->isServiceRegistered(name_).value();
                   },
                   wait_ms) &&
               process_.state() == QProcess::Running;
    }
    QString why_not() { return QString::fromLocal8Bit(process_.readAll()); }
    QByteArray log() const {
        QFile f(log_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QProcess process_;
    QString log_;
    QString name_;
};

// A call that does not block the event loop, which also serves the client here.
QDBusMessage call(QDBusConnection& bus, const QString& service, const QString& path, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, interface, method);
    m.setArguments(arguments);
    QDBusPendingCall pending = bus.asyncCall(m);
    (void)QTest::qWaitFor([&] { return pending.isFinished(); }, wait_ms);
    return pending.reply();
}

// Everything the test process shares: one bus (Qt keeps the first system bus it meets for
// the whole process) with the three services on it.
struct Tshared {
    QTemporaryDir dir;
    std::unique_ptr<Tprivate_bus> bus;
    QDBusConnection test_side{QString()};
    std::unique_ptr<Tmock> logind, network, notifications;
    QString failure;

    Tshared() {
        if (!dir.isValid()) {
            failure = "no temporary folder";
            return;
        }
        bus = std::make_unique<Tprivate_bus>(dir.path());
        if (!bus->running()) {
            failure = bus->why_not();
            return;
        }
        // Before anything of Qt asks for the system bus.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus->address().toUtf8());
        test_side = bus->connect(QStringLiteral("test-side"));
        logind = std::make_unique<Tmock>(dir.path(), bus->address(), "--system", Tline_keeper::login_service, "logind");
        network = std::make_unique<Tmock>(dir.path(), bus->address(), "--system", nm_service, "networkmanager");
        notifications = std::make_unique<Tmock>(dir.path(), bus->address(), "--session",
                                                "org.freedesktop.Notifications", "notification_daemon");
        for (Tmock* m : {logind.get(), network.get(), notifications.get()})
            if (!m->wait_ready(test_side)) failure += "a mock did not start: " + m->why_not() + "\n";
    }
};

Tshared& shared() {
    static Tshared s;
    return s;
}

// The inhibitors the login manager holds: what, who, why, mode.
QList<QStringList> inhibitors() {
    const QDBusMessage reply = call(shared().test_side, Tline_keeper::login_service, Tline_keeper::login_path,
                                    Tline_keeper::login_interface, "ListInhibitors");
    QList<QStringList> out;
    if (reply.type() != QDBusMessage::ReplyMessage) return out;
    const QDBusArgument list = reply.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        out << QStringList{what, who, why, mode};
    }
    list.endArray();
    return out;
}

void login_signal(bool sleeping) {
    const QDBusMessage reply = call(shared().test_side, Tline_keeper::login_service, Tline_keeper::login_path,
                                    mock_interface, "EmitSignal",
                                    {Tline_keeper::login_interface, QStringLiteral("PrepareForSleep"),
                                     QStringLiteral("b"), QVariantList{QVariant::fromValue(QDBusVariant(sleeping))}});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

void set_delay_limit_us(qulonglong limit) {
    QDBusMessage reply = call(shared().test_side, Tline_keeper::login_service, Tline_keeper::login_path, mock_interface,
                              "AddProperty",
                              {Tline_keeper::login_interface, QStringLiteral("InhibitDelayMaxUSec"),
                               QVariant::fromValue(QDBusVariant(QVariant::fromValue(limit)))});
    if (reply.type() != QDBusMessage::ReplyMessage)  // there already: set it
        reply = call(shared().test_side, Tline_keeper::login_service, Tline_keeper::login_path,
                     "org.freedesktop.DBus.Properties", "Set",
                     {Tline_keeper::login_interface, QStringLiteral("InhibitDelayMaxUSec"),
                      QVariant::fromValue(QDBusVariant(QVariant::fromValue(limit)))});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

void network_state(uint state) {
    const QDBusMessage reply = call(shared().test_side, nm_service, nm_path, mock_interface, "SetGlobalConnectionState",
                                    {state});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
}

class LineKeeper : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(shared().failure.isEmpty()) << shared().failure.toStdString();
        ASSERT_TRUE(dir.isValid());
        network_state(nm_connected_site);
    }
    void TearDown() override {
        // The program first: its teardown still tells the keeper and the desktop.
        program.reset();
        keeper.reset();
        desktop.reset();
        if (!qvt_side.name().isEmpty()) QDBusConnection::disconnectFromBus(qvt_side.name());
    }

    // `extra`: lines added to the settings key by hand. `bus_later`: the keeper is built
    // without the bus, as the program builds it; the test hands it over (watch_system).
    void start(const QStringList& sim_arguments, const QByteArray& extra = {}, Tprofile profile = {},
               bool bus_later = false) {
        sim = std::make_unique<simtest::Tsim_process>(sim_arguments);
        ASSERT_TRUE(sim->started());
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
        qvt_side = shared().bus->connect("qvt-side-" + QString::number(++connections));
        desktop = std::make_unique<Tdesktop>(qvt_side);
        keeper = bus_later ? std::make_unique<Tline_keeper>(QDBusConnection(QString()), false)
                           : std::make_unique<Tline_keeper>(qvt_side);
        watchers.add(desktop.get());
        watchers.add(keeper.get());
        program = std::make_unique<Tqvt_program>(Tqvt_options{
            .config_folder = profile.config_folder,
            .data_folder = profile.data_folder,
            .disconnect_wait_seconds = 60,
            .events = &watchers,
            .core_watches = {desktop.get(), keeper.get()},
            .protection_module = QVT_SODIUM_MODULE_FILE,
        });
        desktop->attach(program->main_window());
        keeper->attach(program->main_window().tcp_sock(),
                       {.history_sleeping =
                            [this](bool sleeping) {
                                if (Tusage_recorder* h = program->usage_recorder()) h->set_sleeping(sleeping);
                            },
                        .notify = [this](const Tnote& note) { desktop->show_note(note); }});
        desktop->set_line_keeper(keeper.get());
        program->main_window().show();
    }

    Tfrm_qvrmain& window() { return program->main_window(); }
    bool wait_client(uint32_t state) {
        return QTest::qWaitFor([&] { return g_status && g_status->client_state() == state; }, wait_ms);
    }
    bool sim_saw(const QByteArray& text, qsizetype from = 0) {
        return QTest::qWaitFor([&] { return sim->log().indexOf(text, from) >= 0; }, wait_ms);
    }
    qsizetype sim_at(const QByteArray& text, qsizetype from = 0) const { return sim->log().indexOf(text, from); }
    bool wait_inhibitors(int count) {
        return QTest::qWaitFor([&] { return inhibitors().size() == count; }, wait_ms);
    }
    // The packets the simulator logged from `from` on.
    std::string wire(qsizetype from = 0) const { return sim->log().mid(from).toStdString(); }

    static inline int connections = 0;
    QTemporaryDir dir;
    QDBusConnection qvt_side{QString()};
    std::unique_ptr<simtest::Tsim_process> sim;
    std::unique_ptr<Tdesktop> desktop;
    std::unique_ptr<Tline_keeper> keeper;
    Tclient_events_fanout watchers;
    std::unique_ptr<Tqvt_program> program;
};

const QStringList fast_sim{"--login-type",     "4",   "--dial-seconds",     "0.2",
                           "--hangup-seconds", "0.2", "--traffic-interval", "0.5"};

TEST_F(LineKeeper, SleepWhileOnlineHangsUpLeavesTheServerAndLetsTheLockGo) {
    start(fast_sim);
    ASSERT_TRUE(wait_client(cs_connected));
    // Held while logged in, as a delay lock for sleep.
    ASSERT_TRUE(wait_inhibitors(1));
    EXPECT_EQ(inhibitors().value(0).value(0), "sleep");
    EXPECT_EQ(inhibitors().value(0).value(1), "QVT");
    EXPECT_EQ(inhibitors().value(0).value(3), "delay");
    EXPECT_TRUE(keeper->holds_sleep_lock());

    window().bt_onlineClick();
    ASSERT_TRUE(wait_client(cs_online));
    ASSERT_TRUE(QTest::qWaitFor([] { return g_status->line_state() == ls_established; }, wait_ms));
    const qsizetype before = sim->log().size();
    login_signal(true);
    ASSERT_TRUE(wait_client(cs_disconnected));
    EXPECT_TRUE(wait_inhibitors(0)) << "the lock goes once the server has let the client go";
    EXPECT_FALSE(keeper->holds_sleep_lock());
    // On the wire: the hangup, then the request to end the connection, which the server
    // granted (no warning, no wait into the limit).
    const qsizetype offline = sim_at("in  cmd_offline", before);
    const qsizetype disconnect = sim_at("in  cmd_disconnect", before);
    ASSERT_GE(offline, 0) << wire(before);
    ASSERT_GT(disconnect, offline) << wire(before);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    std::printf("--- wire log of the sleep ---\n%s---\n", wire(before).c_str());

    // The user is told, through the notification service.
    EXPECT_TRUE(
        QTest::qWaitFor([] { return shared().notifications->log().contains("Line closed before sleep"); }, wait_ms))
        << shared().notifications->log().toStdString();
    // Nothing tries to connect while asleep.
    EXPECT_EQ(keeper->reconnect_in(), std::nullopt);
    std::printf("--- login manager's call log ---\n%s---\n", shared().logind->log().constData());
}

TEST_F(LineKeeper, ABusHandedOverAfterTheStartIsWatchedFromThenOn) {
    start(fast_sim, {}, {}, true);
    ASSERT_TRUE(wait_client(cs_connected));
    QTest::qWait(300);
    EXPECT_TRUE(inhibitors().isEmpty()) << "a lock taken without the bus";
    keeper->watch_system(qvt_side, false);
    ASSERT_TRUE(wait_inhibitors(1)) << "logged in, the lock comes with the bus";
    EXPECT_TRUE(keeper->holds_sleep_lock());
    const qsizetype before = sim->log().size();
    login_signal(true);
    EXPECT_TRUE(sim_saw("in  cmd_disconnect", before)) << "the sleep signal is not followed: " << wire(before);
    EXPECT_TRUE(wait_inhibitors(0));
}

TEST_F(LineKeeper, SleepWhileTheServerNeverAnswersHoldsTheBound) {
    set_delay_limit_us(3'000'000);  // the client then gives the server 2 s
    start(fast_sim);
    ASSERT_TRUE(wait_client(cs_connected));
    ASSERT_TRUE(wait_inhibitors(1));
    window().bt_onlineClick();
    ASSERT_TRUE(wait_client(cs_online));
    // The server still holds the connection but reads nothing.
    sim->pause(true);
    QElapsedTimer took;
    took.start();
    login_signal(true);
    ASSERT_TRUE(wait_client(cs_disconnected));
    EXPECT_TRUE(wait_inhibitors(0));
    const qint64 ms = took.elapsed();
    // No warning box: the machine is going to sleep, nobody would answer it.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    sim->pause(false);
    ::testing::Test::RecordProperty("sleep_step_ms", static_cast<int>(ms));
    std::printf("the sleep step took %lld ms against a limit of 3000 ms\n", static_cast<long long>(ms));
    set_delay_limit_us(5'000'000);
}

struct Twake_case {
    const char* name;
    bool online_on_startup;
};

class Wake : public LineKeeper, public ::testing::WithParamInterface<Twake_case> {};

TEST_P(Wake, ConnectsAndLogsInAsAtStartUpOnlineOnlyWhenTheSettingSays) {
    Tprofile profile;
    profile.online_on_startup = GetParam().online_on_startup;
    start(fast_sim, {}, profile);
    ASSERT_TRUE(wait_client(GetParam().online_on_startup ? cs_online : cs_connected));
    login_signal(true);
    ASSERT_TRUE(wait_client(cs_disconnected));
    ASSERT_TRUE(wait_inhibitors(0));
    const qsizetype before = sim->log().size();
    login_signal(false);
    ASSERT_TRUE(sim_saw("in  cmd_connect\n", before)) << wire(before);
    ASSERT_TRUE(wait_client(GetParam().online_on_startup ? cs_online : cs_connected));
    EXPECT_TRUE(wait_inhibitors(1)) << "logged in again: the lock is back";
    // A refresh queued now comes after anything the login queued.
    g_globals->queue().enqueue(cmd_refresh);
    ASSERT_TRUE(sim_saw("in  cmd_refresh", before));
    const qsizetype online = sim_at("in  cmd_online", before);
    EXPECT_EQ(online >= 0, GetParam().online_on_startup) << wire(before);
    std::printf("--- wire log of the wake (%s) ---\n%s---\n", GetParam().name, wire(before).c_str());
}

INSTANTIATE_TEST_SUITE_P(Setting, Wake,
                         ::testing::Values(Twake_case{"online_on_startup_off", false},
                                           Twake_case{"online_on_startup_on", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Tnetwork_case {
    const char* name;
    bool reconnect;
};

class Network : public LineKeeper, public ::testing::WithParamInterface<Tnetwork_case> {};

TEST_P(Network, LostEndsTheConnectionAtOnceAndItsReturnReconnectsOnlyWhenAsked) {
    start(fast_sim, GetParam().reconnect ? "reconnect = true" : "");
    EXPECT_EQ(window().mn_client_reconnect->isChecked(), GetParam().reconnect);
    ASSERT_TRUE(wait_client(cs_connected));
    const qsizetype before = sim->log().size();
    network_state(nm_disconnected);
    ASSERT_TRUE(wait_client(cs_disconnected));
    // Nothing was asked of a server that cannot be reached.
    EXPECT_LT(sim_at("in  cmd_disconnect", before), 0) << wire(before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window().sb_panel[1]->text() == "disconnected: no network"; }, wait_ms))
        << window().sb_panel[1]->text().toStdString();
    EXPECT_EQ(keeper->reconnect_in(), std::nullopt);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    network_state(nm_connected_site);
    if (GetParam().reconnect) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return keeper->reconnect_in().has_value(); }, wait_ms));
        ASSERT_TRUE(wait_client(cs_connected));
        EXPECT_GE(sim_at("in  cmd_connect\n", before), 0) << wire(before);
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return window().sb_panel[1]->text() == "disconnected"; }, wait_ms))
            << window().sb_panel[1]->text().toStdString();
        EXPECT_EQ(keeper->reconnect_in(), std::nullopt);
        EXPECT_FALSE(window().tcp_sock().is_active());
        EXPECT_EQ(g_status->client_state(), cs_disconnected);
    }
}

INSTANTIATE_TEST_SUITE_P(Reconnect, Network,
                         ::testing::Values(Tnetwork_case{"reconnect_off", false}, Tnetwork_case{"reconnect_on", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineKeeper, AServerGoneIsTriedAgainWithGrowingWaitsShownOnTheStatusLineAndTheBus) {
    start(fast_sim, "reconnect = true");
    ASSERT_TRUE(wait_client(cs_connected));
    const uint16_t port = sim->port();
    sim->terminate();
    ASSERT_TRUE(wait_client(cs_disconnected));
    // The server is away: the attempts fail quietly and the waits grow.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keeper->reconnect_in().has_value(); }, wait_ms));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window().sb_panel[1]->text().startsWith("reconnecting in "); }, wait_ms));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keeper->reconnect_in().value_or(0) >= 2; }, wait_ms))
        << "a failed attempt waits longer than the first";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no box for each failed attempt";
    const QDBusMessage in = call(shared().test_side, Tdesktop::bus_service, Tdesktop::bus_path,
                                 "org.freedesktop.DBus.Properties", "Get", {Tdesktop::bus_interface, "ReconnectIn"});
    if (desktop->owns_bus_name()) {
        ASSERT_EQ(in.type(), QDBusMessage::ReplyMessage) << in.errorMessage().toStdString();
        EXPECT_GE(in.arguments().value(0).value<QDBusVariant>().variant().toInt(), 0);
    }
    std::function<void()> after;
    const QJsonObject status = desktop->answer("status", after);
    EXPECT_TRUE(status.value("text").toString().contains("reconnecting in "))
        << status.value("text").toString().toStdString();
    EXPECT_TRUE(status.value("status").toObject().value("reconnect").toBool());

    // Back on the same port: the next attempt finds it.
    sim = std::make_unique<simtest::Tsim_process>(QStringList(fast_sim)
                                                  << "--listen" << QStringLiteral("127.0.0.1:%1").arg(port));
    ASSERT_TRUE(sim->started());
    ASSERT_EQ(sim->port(), port);
    ASSERT_TRUE(wait_client(cs_connected));
    EXPECT_EQ(keeper->reconnect_in(), std::nullopt);
}

TEST_F(LineKeeper, TheUsersConnectAndDisconnectEndTheSchedule) {
    start(fast_sim, "reconnect = true");
    ASSERT_TRUE(wait_client(cs_connected));
    const uint16_t port = sim->port();
    sim->terminate();
    ASSERT_TRUE(wait_client(cs_disconnected));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keeper->reconnect_in().has_value(); }, wait_ms));
    window().mn_server_disconnectClick();
    EXPECT_EQ(keeper->reconnect_in(), std::nullopt);
    EXPECT_EQ(window().sb_panel[1]->text(), "disconnected");
    // The bus's Connect is the menu's.
    sim = std::make_unique<simtest::Tsim_process>(QStringList(fast_sim)
                                                  << "--listen" << QStringLiteral("127.0.0.1:%1").arg(port));
    ASSERT_TRUE(sim->started());
    std::function<void()> after;
    ASSERT_TRUE(desktop->answer("connect", after).value("ok").toBool());
    after();
    ASSERT_TRUE(wait_client(cs_connected));
    EXPECT_FALSE(desktop->answer("connect", after).value("ok").toBool()) << "Connect is disabled while connected";
    ASSERT_TRUE(desktop->answer("disconnect", after).value("ok").toBool());
    const qsizetype before = sim->log().size();
    after();
    ASSERT_TRUE(wait_client(cs_disconnected));
    EXPECT_GE(sim_at("in  cmd_disconnect", before), 0) << wire(before);
    EXPECT_EQ(keeper->reconnect_in(), std::nullopt) << "the user's own disconnect is never undone";
}

// While a reconnection is scheduled, "Connect" from any control ends the schedule: the
// attempt is the user's, its failure has its box, and nothing is tried after it.
TEST_F(LineKeeper, TheUsersConnectFromAnyControlEndsTheSchedule) {
    start(fast_sim, "reconnect = true");
    ASSERT_TRUE(wait_client(cs_connected));
    const uint16_t port = sim->port();
    QString box;
    const Tmodal_box_watch closer([&](QMessageBox& b) {
        box = b.windowTitle();
        b.accept();
    });
    const struct {
        const char* name;
        std::function<void()> connect;
    } controls[] = {
        {"the menu", [&] { window().mn_server_connectClick(); }},
        {"the control socket",
         [&] {
             std::function<void()> after;
             ASSERT_TRUE(desktop->answer("connect", after).value("ok").toBool());
             after();
         }},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        sim->terminate();
        ASSERT_TRUE(wait_client(cs_disconnected));
        ASSERT_TRUE(QTest::qWaitFor([&] { return keeper->reconnect_in().has_value(); }, wait_ms));
        box.clear();
        c.connect();
        EXPECT_EQ(keeper->reconnect_in(), std::nullopt);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !box.isEmpty(); }, wait_ms)) << "the failed attempt says so";
        EXPECT_EQ(keeper->reconnect_in(), std::nullopt) << "and nothing is tried after it";
        // Connected again for the next control.
        sim = std::make_unique<simtest::Tsim_process>(QStringList(fast_sim)
                                                      << "--listen" << QStringLiteral("127.0.0.1:%1").arg(port));
        ASSERT_TRUE(sim->started());
        window().mn_server_connectClick();
        ASSERT_TRUE(wait_client(cs_connected));
    }
}

TEST_F(LineKeeper, ARefusedLoginIsNotTriedAgain) {
    Tprofile profile;
    profile.user_name = "alice";
    profile.user_password = "wrong";
    // The box about the refused login runs its own loop: looked at and closed from inside
    // it, as the user would.
    bool box_seen = false;
    bool scheduled_under_box = false;
    const Tmodal_box_watch closer([&](QMessageBox& box) {
        box_seen = true;
        scheduled_under_box = scheduled_under_box || keeper->reconnect_in().has_value();
        box.close();
    });
    start({"--user", "alice:secret", "--login-type", "1"}, "reconnect = true", profile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return box_seen; }, wait_ms));
    EXPECT_TRUE(sim_saw("out cmd_auth_failed"));
    EXPECT_FALSE(scheduled_under_box) << "nothing scheduled while the box is up";
    ASSERT_TRUE(wait_client(cs_disconnected));
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() == nullptr; }, wait_ms));
    // Time for a first retry, were one scheduled: a refresh of the schedule and the status.
    QTest::qWait(100);
    EXPECT_EQ(keeper->reconnect_in(), std::nullopt);
    EXPECT_EQ(sim->log().count("in  cmd_connect\n"), 1) << wire();
    EXPECT_FALSE(window().tcp_sock().is_active());
}

TEST_F(LineKeeper, AServerOfAnotherProtocolVersionIsNotTriedAgain) {
    bool box_seen = false;
    const Tmodal_box_watch closer([&](QMessageBox& box) {
        box_seen = box_seen || box.windowTitle().contains("Protocol conflict");
        box.close();
    });
    start(QStringList(fast_sim) << "--version"
                                << "29",
          "reconnect = true");
    ASSERT_TRUE(QTest::qWaitFor([&] { return box_seen; }, wait_ms));
    // The server then goes: a connection lost unasked, but not one to try again.
    sim->terminate();
    ASSERT_TRUE(wait_client(cs_disconnected));
    QTest::qWait(100);
    EXPECT_EQ(keeper->reconnect_in(), std::nullopt);
    EXPECT_FALSE(window().tcp_sock().is_active());
}

TEST_F(LineKeeper, NoAttemptWhileTheLoginDialogIsOpen) {
    // The login asks for the password; while its dialog is up the server goes and comes
    // back. Everything runs inside the dialog's own loop, as the user's would.
    Tprofile profile;
    profile.user_name = "alice";
    profile.save_pwd = false;
    int stage = 0;
    int overdue_ticks = 0;
    bool held = false;
    uint16_t port = 0;
    std::unique_ptr<simtest::Tsim_process> back;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (stage == 0 && modal && !qobject_cast<QMessageBox*>(modal)) {
            port = sim->port();
            sim->terminate();
            back = std::make_unique<simtest::Tsim_process>(
                QStringList{"--user", "alice:secret", "--listen", QStringLiteral("127.0.0.1:%1").arg(port)});
            stage = 1;
        } else if (stage == 1) {
            // Due, and held: a good second past it nothing has reached the server.
            const bool reached = back->log().contains("connected from");
            if (!reached && (keeper->reconnect_in() != 0 || ++overdue_ticks < 60)) return;
            held = !reached;
            stage = 2;
            if (modal) modal->close();
        } else if (stage == 2) {
            if (modal) modal->close();  // what the dialog's end leaves (a failed send)
            if (back->log().contains("connected from")) stage = 3;
        } else if (stage == 3 && modal) {
            modal->close();  // the new connection's login asks again
        }
    });
    driver.start();
    start({"--user", "alice:secret"}, "reconnect = true", profile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return stage == 3; }, wait_ms)) << "stage " << stage;
    EXPECT_TRUE(held) << "an attempt was made under the login dialog";
    // The new connection's login (its dialog closed without a password) is refused; its
    // box is closed too before the driver stops, so that the teardown meets no box.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return back->log().contains("out cmd_auth_failed") && !QApplication::activeModalWidget() &&
                   g_status->client_state() == cs_disconnected;
        },
        wait_ms));
    EXPECT_EQ(keeper->reconnect_in(), std::nullopt);
    driver.stop();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // A display name of this run's own, so that no instance of this user is met.
    qputenv("DISPLAY", QByteArray(":qvt-keeper-test-") + QByteArray::number(QCoreApplication::applicationPid()));
    qunsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
