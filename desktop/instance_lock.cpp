#include "desktop/instance_lock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/private_files.h"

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

namespace {

// A connected stream socket to the path, or -1 (nobody listens there, or no such path).
int connect_to(const QByteArray& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int result;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return fd;
    ::close(fd);
    return -1;
}

// Whether the socket has something to read (or its end) before the deadline.
bool readable(int fd, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int n = ::poll(&p, 1, int(std::max<qint64>(1, deadline.remainingTime())));
        if (n > 0) return true;
        if (n == 0 || errno != EINTR) return false;
    }
}

}  // namespace

// Plain POSIX sockets: this side runs in every command of the command line, which then
// loads Qt Core alone, not Qt Network with its own libraries.
Tremote_reply ask_instance(const QString& socket_path, const QByteArray& request, int timeout_ms) {
    const QDeadlineTimer deadline(timeout_ms);
    const QByteArray path = QFile::encodeName(socket_path);
    int fd = -1;
    // The lock is taken before the server listens: a starting instance may need a moment.
    while ((fd = connect_to(path)) < 0) {
        if (deadline.hasExpired()) return {};
        QThread::msleep(50);
    }
    const QByteArray line_out = request + '\n';
    for (qsizetype sent = 0; sent < line_out.size();) {
        const ssize_t n = ::send(fd, line_out.constData() + sent, size_t(line_out.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        sent += n;
    }
    QByteArray line;
    char buffer[4096];
    while (!line.endsWith('\n') && !deadline.hasExpired()) {
        if (!readable(fd, deadline)) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(buffer, n);
    }
    ::close(fd);
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject()) return {};
    return {true, doc.object()};
}
