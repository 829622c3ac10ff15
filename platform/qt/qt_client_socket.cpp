#include "platform/qt/qt_client_socket.h"

#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/qt/qt_ui.h"

namespace {

// How long a closed connection may stay open for reading while the peer takes in the last
// bytes we sent and closes its side.
constexpr int linger_ms = 2000;

// Reads and discards whatever waits on the descriptor; false once the peer has closed its
// side or the connection is gone.
bool discard_input(int fd) {
    char sink[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// The end of a connection we close: our side is shut for writing at once, so the FIN
// follows every byte already handed to the kernel. The descriptor stays open for a
// moment, reading and discarding, because closing a socket with unread input makes the
// kernel send a reset instead, and a reset may make the peer lose what we sent last.
class Tlingering_close final : public QObject {
public:
    Tlingering_close(int fd, QObject* parent) : QObject(parent), fd_(fd), notifier_(fd, QSocketNotifier::Read) {
        ::shutdown(fd_, SHUT_WR);
        if (!discard_input(fd_)) {
            finish();
            return;
        }
        connect(&notifier_, &QSocketNotifier::activated, this, [this] {
            if (!discard_input(fd_)) finish();
        });
        QTimer::singleShot(linger_ms, this, &Tlingering_close::finish);
    }
    ~Tlingering_close() override { release(); }

private:
    void finish() {
        release();
        deleteLater();
    }
    void release() {
        if (fd_ < 0) return;
        notifier_.setEnabled(false);
        discard_input(fd_);
        ::close(fd_);
        fd_ = -1;
    }

    int fd_;
    QSocketNotifier notifier_;
};

}  // namespace

Tqt_client_socket::Tqt_client_socket(QObject* parent) : QObject(parent) {
    // While a box holds the receive loop, nothing is read from Qt's buffer; without a cap
    // Qt would keep filling it from the network for as long as the server sends.
    socket_.setReadBufferSize(read_buffer_bytes);
    connect(&socket_, &QAbstractSocket::stateChanged, this, &Tqt_client_socket::on_state_changed);
    connect(&socket_, &QAbstractSocket::connected, this, &Tqt_client_socket::on_connected);
    connect(&socket_, &QAbstractSocket::disconnected, this, &Tqt_client_socket::on_disconnected);
    connect(&socket_, &QAbstractSocket::errorOccurred, this, &Tqt_client_socket::on_error);
    connect(&socket_, &QIODevice::readyRead, this, [this] {
        if (events_) events_->on_read();
    });
    error_report_ = [](const QString& text, const QString& caption) { QMessageBox::warning(nullptr, caption, text); };
    attempt_timer_.setSingleShot(true);
    connect(&attempt_timer_, &QTimer::timeout, this, &Tqt_client_socket::on_attempt_timeout);
}

Tqt_client_socket::~Tqt_client_socket() {
    // Nothing may be told of a connection torn down with its owner.
    events_ = nullptr;
    socket_.disconnect(this);
    socket_.abort();
}

bool Tqt_client_socket::is_active() const { return socket_.state() != QAbstractSocket::UnconnectedState; }

bool Tqt_client_socket::set_address(std::string_view address) {
    if (is_active()) return false;
    address_ = address;
    return true;
}

bool Tqt_client_socket::set_host(std::string_view host) {
    if (is_active()) return false;
    host_ = host;
    return true;
}

bool Tqt_client_socket::set_port(int32_t port) {
    if (is_active()) return false;
    port_ = port;
    return true;
}

QString Tqt_client_socket::server_name() const {
    const std::string& target = address_.empty() ? host_ : address_;
    return QStringLiteral("%1:%2").arg(to_qstring(target)).arg(port_);
}

void Tqt_client_socket::open() {
    if (is_active()) return;
    const std::string& target = address_.empty() ? host_ : address_;
    if (target.empty() || port_ <= 0 || port_ > 65535) {
        // Reported like any failed attempt, after open has returned.
        report_failure(tr("no valid server address or port is configured."));
        return;
    }
    // An address is taken as it stands: text that is not IPv4 would otherwise go to the
    // name look-up and reach whatever host that name has.
    in_addr parsed{};
    if (!address_.empty() && ::inet_pton(AF_INET, address_.c_str(), &parsed) != 1) {
        report_failure(tr("\"%1\" is not an IPv4 address.").arg(to_qstring(address_)));
        return;
    }
    attempt_timer_.start(attempt_limit_ms_);
    socket_.connectToHost(to_qstring(target), static_cast<quint16>(port_));
}

void Tqt_client_socket::on_attempt_timeout() {
    if (socket_.state() == QAbstractSocket::ConnectedState || !is_active()) return;
    {
        const QSignalBlocker quiet(socket_);
        socket_.abort();
    }
    report_failure(tr("timed out"));
}

void Tqt_client_socket::report_failure(const QString& reason) {
    attempt_timer_.stop();
    // The second sentence says where the place is changed: the menu item is enabled now,
    // with no connection.
    const QString text = tr("Unable to connect to the server %1: %2").arg(server_name(), reason) + QLatin1Char('\n') +
                         tr("The server's address and port are changed in File > \"Server locations...\".");
    // The box is modal; it runs once the socket has finished its own signal.
    QTimer::singleShot(0, this, [this, text] {
        if (events_) events_->on_failed();
        error_report_(text, tr("connection error"));
    });
}

void Tqt_client_socket::close() {
    if (!is_active()) return;
    attempt_timer_.stop();
    // abort() may emit disconnected(); the events are raised here, once, before returning.
    {
        const QSignalBlocker quiet(socket_);
        if (socket_.state() == QAbstractSocket::ConnectedState) end_gracefully();
        socket_.abort();
    }
    raise_disconnect();
}

void Tqt_client_socket::end_gracefully() {
    // Signals are blocked: a flush that meets a reset ends the socket quietly, and the
    // caller raises the one disconnect.
    socket_.flush();
    const auto fd = static_cast<int>(socket_.socketDescriptor());
    if (fd < 0) return;
    // A second descriptor keeps the connection alive past Qt's abort, which closes its own.
    const int kept = ::dup(fd);
    if (kept >= 0) new Tlingering_close(kept, this);
}

int32_t Tqt_client_socket::receive(std::span<uint8_t> into) {
    if (socket_.state() != QAbstractSocket::ConnectedState || into.empty()) return 0;
    const qint64 n = socket_.read(reinterpret_cast<char*>(into.data()), static_cast<qint64>(into.size()));
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

int32_t Tqt_client_socket::send(std::span<const uint8_t> bytes) {
    if (socket_.state() != QAbstractSocket::ConnectedState) return 0;
    const qint64 waiting = socket_.bytesToWrite();
    if (waiting + static_cast<qint64>(bytes.size()) > max_waiting_to_send) {
        // The server takes nothing of what we send (every packet of its is acknowledged),
        // so the bytes would pile up here without end. This close raises the disconnect
        // inside the call, which the engine expects of any send; the box follows once the
        // send has returned.
        close();
        const QString text = tr("The server %1 stopped reading what this client sends (%2 bytes "
                                "were waiting). The connection was closed.")
                                 .arg(server_name())
                                 .arg(waiting);
        report_later(text);
        return 0;
    }
    // When nothing waits before them, the bytes go to the kernel at once, so that they
    // are on the wire before whatever the caller does next (a close, a box). Not through
    // Qt's flush: one that meets a connection reset by the peer ends the socket and raises
    // the disconnect inside this call, under a caller that still holds parts of the old
    // connection. What the kernel does not take, and anything behind bytes still waiting,
    // goes to Qt's buffer; its write notifier sends it once control is back in the event
    // loop, and a reset found then is reported from there.
    const char* data = reinterpret_cast<const char*>(bytes.data());
    qint64 direct = 0;
    if (waiting == 0) {
        const auto fd = static_cast<int>(socket_.socketDescriptor());
        ssize_t n;
        do
            n = ::send(fd, data, bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        direct = n > 0 ? n : 0;
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (direct == size) return static_cast<int32_t>(size);
    const qint64 n = socket_.write(data + direct, size - direct);
    return n > 0 ? static_cast<int32_t>(direct + n) : static_cast<int32_t>(direct);
}

void Tqt_client_socket::on_state_changed(QAbstractSocket::SocketState state) {
    if (!events_) return;
    if (state == QAbstractSocket::HostLookupState)
        events_->on_lookup();
    else if (state == QAbstractSocket::ConnectingState)
        events_->on_connecting();
}

void Tqt_client_socket::on_connected() {
    attempt_timer_.stop();
    up_ = true;
    if (events_) events_->on_connect();
}

void Tqt_client_socket::on_disconnected() {
    if (up_) raise_disconnect();
}

void Tqt_client_socket::raise_disconnect() {
    // Raised for a connection that was up, and for close() during a look-up or an attempt.
    up_ = false;
    if (events_) events_->on_disconnect();
}

void Tqt_client_socket::on_error(QAbstractSocket::SocketError error) {
    // A server closing the connection is not an error; the disconnect event tells it.
    if (error == QAbstractSocket::RemoteHostClosedError || up_) return;
    report_failure(socket_.errorString());
}

void Tqt_client_socket::report_later(const QString& text) {
    // The box is modal; it runs once the socket has finished its own signal or call.
    QTimer::singleShot(0, this, [this, text] { error_report_(text, tr("connection error")); });
}
