#pragma once
// One instance per user and display: the first start holds a lock file in the user's
// runtime folder and answers on a local socket beside it; a later start (or "qvt
// --status" and friends) finds the lock taken and talks to the running one instead. The
// lock is taken before the settings are read and kept until they are written, so two
// instances never connect at once nor write the settings file.

#include <QByteArray>
#include <QJsonObject>
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

// "qvt-" and the display the program runs on (Wayland's, else X's), kept to file-name
// characters; one per user, since the folder is the user's own.
QString instance_name();
// $XDG_RUNTIME_DIR (Qt's fallback when unset).
QString runtime_folder();

// The control socket of the instance of that name.
QString instance_socket_path(const QString& folder, const QString& name);

class Tinstance_lock {
public:
    Tinstance_lock(const QString& folder, const QString& name);
    // True when this is the first start (or no lock can be made there at all).
    bool primary() const { return primary_; }
    QString socket_path() const { return socket_path_; }
    // Why no lock is held although this is the first start (something other than a
    // regular file of this user is in its place); empty when it is held.
    QString problem() const { return problem_; }
    // Lets the lock go now (its file is removed), before the object's end.
    void release() { lock_.reset(); }

private:
    std::unique_ptr<QLockFile> lock_;
    QString problem_;
    QString socket_path_;
    bool primary_ = false;
};

// Whether a live process holds the lock (looked at without taking it).
bool instance_running(const QString& folder, const QString& name);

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

// The calling side.
struct Tremote_reply {
    bool reached = false;  // an instance answered
    QJsonObject answer;    // {"ok": bool, "error": text, "status": {...}}
};
Tremote_reply ask_instance(const QString& socket_path, const QByteArray& request, int timeout_ms);
