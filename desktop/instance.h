#pragma once
// One instance per user and display: the first start holds a lock file in the user's
// runtime folder and answers on a local socket beside it; a later start (or "qvt
// --status" and friends) finds the lock taken and talks to the running one instead. The
// lock is taken before the settings are read and kept until they are written, so two
// instances never connect at once nor write the settings file.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

#include "desktop/instance_lock.h"
#include "platform/qt/network.h"

// The running instance's side: one request line per connection, one JSON reply. Only
// peers of the same user are served. It listens from listen() on, which the program calls
// once its main window is painted and the network module is loaded: a caller meanwhile
// retries until its deadline.
class Tcontrol_server final {
public:
    // Gets the request and returns the reply; `after` (may stay empty) runs once the reply
    // is on its way, so that a command that opens a box does not hold the caller up.
    using Thandler = std::function<QJsonObject(const QByteArray& request, std::function<void()>& after)>;
    Tcontrol_server(const QString& socket_path, Thandler handler);
    // Listens through the network module; false, with the reason in problem(), when it
    // cannot.
    bool listen();
    bool listening() const { return server_ && server_->listening(); }
    // Why it does not listen; empty otherwise.
    QString problem() const { return problem_; }

private:
    QString socket_path_;
    QString problem_;
    Thandler handler_;
    std::unique_ptr<Tline_server> server_;
};
