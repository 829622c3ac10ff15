#include "desktop/instance.h"

#include <QJsonDocument>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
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
