#pragma once
// The fake Secret Service (fake_secret_service.py) on the session's private bus: its item
// is locked and its prompts never complete. It writes one line per call it gets
// ("Prompt", "Dismiss", ...), which the tests count.

#include <QByteArray>
#include <QProcess>
#include <QTest>

#include "tests/keyring/keyring_harness.h"

class Tfake_secret_service {
public:
    explicit Tfake_secret_service(Tkeyring_session& session) {
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(QVT_FAKE_SECRET_SERVICE)});
        (void)QTest::qWaitFor([&] { return session.service_up() || process.state() == QProcess::NotRunning; },
                              Tprivate_bus::wait_ms);
    }
    ~Tfake_secret_service() {
        process.terminate();
        process.waitForFinished(Tprivate_bus::wait_ms);
    }

    bool running() const { return process.state() == QProcess::Running; }
    // Everything it wrote so far.
    const QByteArray& said() {
        text += process.readAll();
        return text;
    }
    // How many times it was called by the name.
    int times_called(const QByteArray& call) { return int(said().split('\n').count(call)); }
    bool called(const QByteArray& call, int times) {
        return QTest::qWaitFor([&] { return times_called(call) >= times; }, Tprivate_bus::wait_ms);
    }

private:
    QProcess process;
    QByteArray text;
};
