#pragma once
// One instance per user and display: the first start holds a lock file in the user's
// runtime folder and answers on a local socket beside it; a later start (or "qvt
// --status" and friends) finds the lock taken and talks to the running one instead. The
// lock is taken before the settings are read and kept until they are written, so two
// instances never connect at once nor write the settings file.

#include <QByteArray>
#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

#include "desktop/instance_lock.h"

// The running instance's side: one request line per connection, one JSON reply. Only
// peers of the same user are served.
class Tcontrol_server final : public QObject {
    Q_OBJECT
public:
    // Gets the request and returns the reply; `after` (may stay empty) runs once the reply
    // is on its way, so that a command that opens a box does not hold the caller up.
    using Thandler = std::function<QJsonObject(const QByteArray& request, std::function<void()>& after)>;
    Tcontrol_server(const QString& socket_path, Thandler handler, QObject* parent = nullptr);
    bool listening() const { return server_.isListening(); }
    // Why it does not listen because of what is at the socket's path; empty otherwise.
    QString problem() const { return problem_; }

private:
    void take_connection();

    QString problem_;
    QLocalServer server_;
    Thandler handler_;
};
