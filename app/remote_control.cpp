/*
 * Carries one request from the command line to the running instance and turns the answer into
 * printed text and an exit code of 0 or 1. Both entry points find the instance's socket path and
 * hand it to ask(), which does a single exchange. When a wait was asked for, ask() goes on into
 * wait_for_line(), which polls with "status" requests until the line settles. Nothing is kept
 * between polls but the deadline and whether dialing was seen.
 */
#include "app/remote_control.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QThread>
#include <algorithm>
#include <cstdio>

#include "desktop/instance_lock.h"
#include "protocol/client_states.h"

namespace {

constexpr int answer_wait_ms = 5000;
constexpr qint64 poll_ms = 200;

void complain(const QString& text) { std::fprintf(stderr, "qvt: %s\n", text.toLocal8Bit().constData()); }

// After --online (--offline) was taken: asks for the state until this client is online with
// the line up (no longer online), the attempt failed, or the time is over.
int wait_for_line(const QString& socket_path, bool up, double seconds) {
    // Fractions count to the millisecond: 2.5 gives 2500. With 0 the state is still asked once
    // before the time is found to be over.
    const QDeadlineTimer deadline(qint64(seconds * 1000));
    bool dialed = false;
    for (;;) {
        const Tremote_reply reply = ask_instance(socket_path, "status", answer_wait_ms);
        // An answer without "ok" reads as false, so it ends the wait like no answer at all.
        if (!reply.reached || !reply.answer.value(QStringLiteral("ok")).toBool()) {
            complain(QStringLiteral("the running QVT does not answer."));
            return 1;
        }
        const QJsonObject status = reply.answer.value(QStringLiteral("status")).toObject();
        const auto client = uint32_t(status.value(QStringLiteral("client_state")).toInteger());
        const auto line = uint32_t(status.value(QStringLiteral("line_state")).toInteger());
        const QString states = QStringLiteral("client %1, line %2")
                                   .arg(status.value(QStringLiteral("client_text")).toString(),
                                        status.value(QStringLiteral("line_text")).toString());
        if (up) {
            if (client == cs_online && (line == ls_established || line == ls_manually_opened)) return 0;
            // Remembered because the first polls may still show the state from before the command:
            // cs_hanging_up on the first poll keeps waiting, but after a poll that saw cs_dialing
            // it means failure.
            if (client == cs_dialing) dialed = true;
            // Dialing that ended anywhere but online, or the server gone: it will not come up.
            if ((dialed && client != cs_dialing && client != cs_online) || client == cs_disconnected ||
                client == cs_server_found) {
                complain(QStringLiteral("the line did not come up (%1).").arg(states));
                return 1;
            }
        } else if (client != cs_online && client != cs_hanging_up) {
            return 0;
        }
        // Tested after the states, so a line that is ready on the last poll still succeeds.
        if (deadline.hasExpired()) {
            complain(QStringLiteral("the line did not come %1 within %2 seconds (%3).")
                         .arg(up ? QStringLiteral("up") : QStringLiteral("down"))
                         .arg(seconds)
                         .arg(states));
            return 1;
        }
        // Sleeps no longer than the time left: with 70 ms remaining, 70 instead of 200, and at
        // least 1.
        QThread::msleep(std::min<qint64>(poll_ms, std::max<qint64>(1, deadline.remainingTime())));
    }
}

int ask(const QString& socket_path, const Tremote_command& command) {
    const Tremote_reply reply = ask_instance(socket_path, command.request, answer_wait_ms);
    if (!reply.reached) {
        complain(QStringLiteral("the running QVT does not answer."));
        return 1;
    }
    if (!reply.answer.value(QStringLiteral("ok")).toBool()) {
        complain(reply.answer.value(QStringLiteral("error")).toString());
        return 1;
    }
    // Only "status" writes to standard output; other requests succeed silently.
    if (command.request == "status") {
        const QByteArray out =
            command.json
                ? QJsonDocument(reply.answer.value(QStringLiteral("status")).toObject()).toJson(QJsonDocument::Compact)
                : reply.answer.value(QStringLiteral("text")).toString().toUtf8();
        std::fprintf(stdout, "%s\n", out.constData());
    }
    // Any request but "online" waits for the line to go down.
    if (command.wait_seconds) return wait_for_line(socket_path, command.request == "online", *command.wait_seconds);
    return 0;
}

}  // namespace

int run_remote_command(const Tremote_command& command) {
    // No application object: its set-up (event dispatcher, logging rules) is a good part of
    // the command's own time, and the socket is only waited on, never watched.
    const QString folder = runtime_folder();
    const QString name = instance_name();
    if (!instance_running(folder, name)) {
        complain(QStringLiteral("QVT is not running on this display."));
        return 1;
    }
    return ask(instance_socket_path(folder, name), command);
}

int raise_running_instance(const Tinstance_lock& lock, int argc, char** argv) {
    QCoreApplication application(argc, argv);
    // Without wait_seconds, ask() returns after the one answer.
    return ask(lock.socket_path(), Tremote_command{.request = "show"});
}
