#include "desktop/instance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/private_files.h"

namespace {

constexpr qint64 max_request = 256;
constexpr int request_wait_ms = 5000;

bool same_user(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == geteuid();
}

}  // namespace

QString instance_name() {
    QByteArray display = qgetenv("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = qgetenv("DISPLAY");
    if (display.isEmpty()) display = "none";
    QString name = QStringLiteral("qvt-");
    for (const char c : display) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '-';
        name += plain ? QChar::fromLatin1(c) : QChar('_');
    }
    return name;
}

QString runtime_folder() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

QString instance_socket_path(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name + QStringLiteral(".socket"));
}

Tinstance_lock::Tinstance_lock(const QString& folder, const QString& name)
    : socket_path_(instance_socket_path(folder, name)) {
    const QString path = QDir(folder).filePath(name + QStringLiteral(".lock"));
    // Qt's lock would read a FIFO or device there (and wait or never end) and follow a link.
    if (const std::string problem = private_files::entry_problem(path.toStdString()); !problem.empty()) {
        problem_ = QString::fromStdString(problem);
        primary_ = true;
        return;
    }
    lock_ = std::make_unique<QLockFile>(path);
    // Stale only when its process is gone, never by age: an instance may run for weeks.
    lock_->setStaleLockTime(0);
    // Only a lock held by a live process makes this a second start; a folder where no lock
    // can be made leaves the program running as if there were no such lock.
    primary_ = lock_->tryLock(0) || lock_->error() != QLockFile::LockFailedError;
}

bool instance_running(const QString& folder, const QString& name) {
    const QString path = QDir(folder).filePath(name + QStringLiteral(".lock"));
    if (!private_files::entry_problem(path.toStdString()).empty()) return false;
    QLockFile lock(path);
    qint64 pid = 0;
    QString host, application;
    if (!lock.getLockInfo(&pid, &host, &application) || pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Tcontrol_server::Tcontrol_server(const QString& socket_path, Thandler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    // Holding the lock makes a socket of ours left there ours to replace; anything else
    // under the name is left alone, and the instance runs without its socket.
    struct stat st {};
    if (::lstat(socket_path.toLocal8Bit().constData(), &st) == 0 && (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid())) {
        problem_ = QStringLiteral("%1 is %2, not a socket of this user")
                       .arg(socket_path, QString::fromStdString(private_files::kind_of(st)));
        return;
    }
    QLocalServer::removeServer(socket_path);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(socket_path);
    connect(&server_, &QLocalServer::newConnection, this, &Tcontrol_server::take_connection);
}

void Tcontrol_server::take_connection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A peer that never finishes its line is not kept.
        QTimer::singleShot(request_wait_ms, socket, &QLocalSocket::abort);
        if (!same_user(*socket)) {
            socket->abort();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > max_request) socket->abort();
                return;
            }
            const QByteArray request = socket->readLine(max_request).trimmed();
            std::function<void()> after;
            const QJsonObject reply = handler_(request, after);
            socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
            socket->flush();
            socket->disconnectFromServer();
            // Off this socket's signal: a box opened by the command runs a nested loop.
            if (after) QTimer::singleShot(0, this, std::move(after));
        });
    }
}

Tremote_reply ask_instance(const QString& socket_path, const QByteArray& request, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    QLocalSocket socket;
    // The lock is taken before the server listens: a starting instance may need a moment.
    for (;;) {
        socket.connectToServer(socket_path);
        if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) break;
        if (deadline.hasExpired()) return {};
        QThread::msleep(50);
    }
    socket.write(request + '\n');
    socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    QByteArray line;
    while (!line.endsWith('\n') && !deadline.hasExpired()) {
        if (!socket.bytesAvailable() &&
            !socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
            break;
        line += socket.readAll();
    }
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject()) return {};
    return {true, doc.object()};
}
