#pragma once
// A dbus-daemon of the test's own on a socket in a temporary folder, ended with the test
// (and with the test process, should that die first).

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>
#include <QDBusConnection>
#include <csignal>
#include <sys/prctl.h>

class Tprivate_bus {
public:
    static constexpr int wait_ms = 10000;

    explicit Tprivate_bus(const QString& folder) {
        address_ = QStringLiteral("unix:path=%1/bus").arg(folder);
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon_.setProcessChannelMode(QProcess::MergedChannels);  // kept for a failure message
        daemon_.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--address=" + address_});
        daemon_.waitForStarted(wait_ms);
        (void)QTest::qWaitFor([&] { return QFile::exists(folder + "/bus") || daemon_.state() == QProcess::NotRunning; },
                              wait_ms);
    }
    ~Tprivate_bus() {
        daemon_.terminate();
        daemon_.waitForFinished(wait_ms);
    }
    bool running() const { return daemon_.state() == QProcess::Running; }
    QString why_not() { return daemon_.errorString() + ": " + QString::fromLocal8Bit(daemon_.readAll()); }
    QString address() const { return address_; }
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }

private:
    QProcess daemon_;
    QString address_;
};
