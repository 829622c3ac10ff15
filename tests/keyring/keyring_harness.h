#pragma once
// The session of a keyring test: a private session bus with a Secret Service on it
// (gnome-keyring-daemon, its keyring unlocked with a test password), or no bus at all.
// Set up once per process, before anything touches the session bus, which both Qt and
// the keyring library connect to once.

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "platform/keyring/secret_service_keyring.h"
#include "tests/support/private_bus.h"

// The keyring module of this build.
inline QString keyring_module() { return QStringLiteral(QVT_KEYRING_MODULE_FILE); }

// Whether the keyring module, or the libsecret it brings, is loaded in this process.
inline bool keyring_module_mapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return true;
    const QByteArray text = maps.readAll();
    return text.contains("qvt-keyring.so") || text.contains("libsecret-1.so");
}

// The answer of one keyring call, waited for with events running.
template <typename Call>
Tkeyring_answer keyring_answer(Call&& call) {
    std::optional<Tkeyring_answer> answer;
    call([&](const Tkeyring_answer& a) { answer = a; });
    (void)QTest::qWaitFor([&] { return answer.has_value(); }, Tprivate_bus::wait_ms);
    return answer.value_or(Tkeyring_answer{});
}

class Tkeyring_session {
public:
    static constexpr const char* unlock_password = "keyring-test-unlock";

    // with_service false: the bus runs, nobody offers the Secret Service on it.
    explicit Tkeyring_session(bool with_service = true) {
        qputenv("HOME", folder.path().toLocal8Bit());
        qputenv("XDG_DATA_HOME", (folder.path() + "/data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (folder.path() + "/config").toLocal8Bit());
        qputenv("XDG_RUNTIME_DIR", folder.path().toLocal8Bit());
        qunsetenv("XDG_CURRENT_DESKTOP");
        bus = std::make_unique<Tprivate_bus>(folder.path());
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toLocal8Bit());
        if (with_service) start_service();
    }
    ~Tkeyring_session() {
        if (stopped) resume();
        service.terminate();
        service.waitForFinished(Tprivate_bus::wait_ms);
    }

    bool service_up() {
        auto* names = QDBusConnection::sessionBus().interface();
        return names && names->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value();
    }
    // What the service wrote on its standard output and error so far.
    QByteArray service_output() { return service_text += service.readAll(); }

    // The service stops answering (and answers again after resume).
    void stop() { stopped = ::kill(static_cast<pid_t>(service.processId()), SIGSTOP) == 0; }
    void resume() {
        if (::kill(static_cast<pid_t>(service.processId()), SIGCONT) == 0) stopped = false;
    }

    QTemporaryDir folder;
    std::unique_ptr<Tprivate_bus> bus;
    QProcess service;

private:
    void start_service() {
        service.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        service.setProcessChannelMode(QProcess::MergedChannels);
        service.start(QStringLiteral("gnome-keyring-daemon"), {"--foreground", "--unlock", "--components=secrets"});
        service.waitForStarted(Tprivate_bus::wait_ms);
        service.write(unlock_password);
        service.closeWriteChannel();
        (void)QTest::qWaitFor([&] { return service_up() || service.state() == QProcess::NotRunning; },
                              Tprivate_bus::wait_ms);
    }

    bool stopped = false;
    QByteArray service_text;
};
