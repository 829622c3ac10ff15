#pragma once
// A dbus-daemon of the test's own on a socket in a temporary folder, ended with the test
// (and with the test process, should that die first).

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTest>
#include <csignal>
#include <sys/prctl.h>

class Tprivate_bus {
public:
    // Generous: a loaded machine may take seconds to start a process or answer a call.
    static constexpr int wait_ms = 30000;

    explicit Tprivate_bus(const QString& folder) {
        address_ = QStringLiteral("unix:path=%1/bus").arg(folder);
        daemon_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        daemon_.setProcessChannelMode(QProcess::MergedChannels);  // kept for a failure message
        // The socket file appears at bind(), before the daemon listens; the address it
        // prints comes once it accepts connections.
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {"--session", "--nofork", "--print-address=1", "--address=" + address_});
        daemon_.waitForStarted(wait_ms);
        (void)QTest::qWaitFor(
            [&] {
                output_ += daemon_.readAll();
                return ready() || daemon_.state() == QProcess::NotRunning;
            },
            wait_ms);
    }
    ~Tprivate_bus() {
        daemon_.terminate();
        daemon_.waitForFinished(wait_ms);
    }
    bool running() const { return daemon_.state() == QProcess::Running && ready(); }
    QString why_not() {
        output_ += daemon_.readAll();
        return (ready() ? QString() : QStringLiteral("no address printed; ")) + daemon_.errorString() + ": " +
               QString::fromLocal8Bit(output_);
    }
    QString address() const { return address_; }
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }

private:
    bool ready() const { return output_.contains((address_ + ",guid=").toUtf8()); }

    QProcess daemon_;
    QByteArray output_;
    QString address_;
};
