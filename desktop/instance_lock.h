#pragma once
// The one instance seen from outside it: its lock, its name and socket, and the calling
// side of its control socket. Qt Core alone, so that the command line's commands load
// no more; the serving side is instance.h's.

#include <QByteArray>
#include <QJsonObject>
#include <QLockFile>
#include <QString>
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

// The calling side.
struct Tremote_reply {
    bool reached = false;  // an instance answered
    QJsonObject answer;    // {"ok": bool, "error": text, "status": {...}}
};
Tremote_reply ask_instance(const QString& socket_path, const QByteArray& request, int timeout_ms);
