#include "platform/qt/qt_client_socket.h"

#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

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

// While it lives, what the socket raises inside our own call is not passed on.
class Tquiet {
public:
    explicit Tquiet(bool& flag) : flag_(flag), was_(std::exchange(flag, true)) {}
    ~Tquiet() { flag_ = was_; }
    Tquiet(const Tquiet&) = delete;
    Tquiet& operator=(const Tquiet&) = delete;

private:
    bool& flag_;
    bool was_;
};

}  // namespace

Tqt_client_socket::Tqt_client_socket(QObject* parent) : Tqt_client_socket(Tnetwork_provider::program(), parent) {}

Tqt_client_socket::Tqt_client_socket(Tnetwork_provider& network, QObject* parent) : QObject(parent), network_(network) {
    error_report_ = [](const QString& text, const QString& caption) { QMessageBox::warning(nullptr, caption, text); };
    attempt_timer_.setSingleShot(true);
    connect(&attempt_timer_, &QTimer::timeout, this, &Tqt_client_socket::on_attempt_timeout);
}

Tqt_client_socket::~Tqt_client_socket() {
    // Nothing may be told of a connection torn down with its owner.
    events_ = nullptr;
    if (!socket_) return;
    socket_->set_events(nullptr);
    socket_->abort();
}

Tqt_client_socket::Tstate Tqt_client_socket::state() const {
    if (held_) return raised_;
    return socket_ ? socket_->state() : Tstate::unconnected;
}

bool Tqt_client_socket::is_active() const { return state() != Tstate::unconnected; }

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

const std::string& Tqt_client_socket::target() const { return address_.empty() ? host_ : address_; }

QString Tqt_client_socket::server_name() const { return QStringLiteral("%1:%2").arg(to_qstring(target())).arg(port_); }

void Tqt_client_socket::open() {
    if (is_active()) return;
    if (target().empty() || port_ <= 0 || port_ > 65535) {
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
    if (!socket_ && network_.settled() && !network_.module()) {
        report_missing_module();
        return;
    }
    attempt_timer_.start(attempt_limit_ms_);
    if (socket_ || network_.module()) {
        connect_socket();
        return;
    }
    // Qt raises the look-up inside its connect, and for an address the connecting too;
    // so does the held open, and the client shows its progress as it would.
    held_ = true;
    raised_ = Tstate::lookup;
    if (events_) events_->on_lookup();
    if (held_ && !address_.empty()) {
        raised_ = Tstate::connecting;
        if (events_) events_->on_connecting();
    }
    network_.when_settled(this, [this] { start_held_open(); });
}

void Tqt_client_socket::start_held_open() {
    if (!held_) return;
    held_ = false;
    if (!network_.module()) {
        raised_ = Tstate::unconnected;
        report_missing_module();
        return;
    }
    connect_socket();
}

void Tqt_client_socket::connect_socket() {
    if (!socket_) {
        socket_ = network_.module()->make_tcp_stream();
        socket_->set_events(this);
    }
    // The read cap: while a box holds the receive loop, nothing is read from Qt's buffer;
    // without a cap Qt would keep filling it from the network for as long as the server
    // sends. Qt raises the look-up (and connecting) inside the call; what a held open has
    // raised already is not raised again.
    socket_->connect_to(to_qstring(target()), static_cast<quint16>(port_), read_buffer_bytes);
    raised_ = Tstate::unconnected;
}

void Tqt_client_socket::report_missing_module() {
    report_failure(tr("the program's network module could not be loaded (%1).").arg(network_.problem()), false);
}

void Tqt_client_socket::on_attempt_timeout() {
    if (state() == Tstate::connected || !is_active()) return;
    held_ = false;
    raised_ = Tstate::unconnected;
    if (socket_) {
        const Tquiet quiet(quiet_);
        socket_->abort();
    }
    report_failure(tr("timed out"));
}

void Tqt_client_socket::report_failure(const QString& reason, bool locations_hint) {
    attempt_timer_.stop();
    // The second sentence says where the place is changed: the menu item is enabled now,
    // with no connection.
    QString text = tr("Unable to connect to the server %1: %2").arg(server_name(), reason);
    if (locations_hint)
        text += QLatin1Char('\n') + tr("The server's address and port are changed in File > \"Server locations...\".");
    // The box is modal; it runs once the socket has finished its own signal.
    QTimer::singleShot(0, this, [this, text] {
        if (events_) events_->on_failed();
        error_report_(text, tr("connection error"));
    });
}

void Tqt_client_socket::close() {
    if (!is_active()) return;
    attempt_timer_.stop();
    held_ = false;
    raised_ = Tstate::unconnected;
    // abort() may emit disconnected(); the events are raised here, once, before returning.
    if (socket_) {
        const Tquiet quiet(quiet_);
        if (socket_->state() == Tstate::connected) end_gracefully();
        socket_->abort();
    }
    raise_disconnect();
}

void Tqt_client_socket::end_gracefully() {
    // Events are held back: a flush that meets a reset ends the socket quietly, and the
    // caller raises the one disconnect.
    socket_->flush();
    const int fd = socket_->descriptor();
    if (fd < 0) return;
    // A second descriptor keeps the connection alive past Qt's abort, which closes its own.
    const int kept = ::dup(fd);
    if (kept >= 0) new Tlingering_close(kept, this);
}

int32_t Tqt_client_socket::receive(std::span<uint8_t> into) {
    if (state() != Tstate::connected || into.empty()) return 0;
    const qint64 n = socket_->read(reinterpret_cast<char*>(into.data()), static_cast<qint64>(into.size()));
    return n > 0 ? static_cast<int32_t>(n) : 0;
}

int32_t Tqt_client_socket::send(std::span<const uint8_t> bytes) {
    if (state() != Tstate::connected) return 0;
    const qint64 waiting = socket_->bytes_to_write();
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
        const int fd = socket_->descriptor();
        ssize_t n;
        do
            n = ::send(fd, data, bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        direct = n > 0 ? n : 0;
    }
    const auto size = static_cast<qint64>(bytes.size());
    if (direct == size) return static_cast<int32_t>(size);
    const qint64 n = socket_->write(data + direct, size - direct);
    return n > 0 ? static_cast<int32_t>(direct + n) : static_cast<int32_t>(direct);
}

void Tqt_client_socket::stream_state(Tstate state) {
    if (quiet_ || !events_) return;
    if (state == Tstate::lookup && raised_ == Tstate::unconnected)
        events_->on_lookup();
    else if (state == Tstate::connecting && raised_ != Tstate::connecting)
        events_->on_connecting();
}

void Tqt_client_socket::stream_connected() {
    if (quiet_) return;
    attempt_timer_.stop();
    up_ = true;
    if (events_) events_->on_connect();
}

void Tqt_client_socket::stream_disconnected() {
    if (!quiet_ && up_) raise_disconnect();
}

void Tqt_client_socket::raise_disconnect() {
    // Raised for a connection that was up, and for close() during a look-up or an attempt.
    up_ = false;
    if (events_) events_->on_disconnect();
}

void Tqt_client_socket::stream_error(bool remote_closed) {
    // A server closing the connection is not an error; the disconnect event tells it.
    if (quiet_ || remote_closed || up_) return;
    report_failure(socket_->error_text());
}

void Tqt_client_socket::stream_readable() {
    if (!quiet_ && events_) events_->on_read();
}

void Tqt_client_socket::report_later(const QString& text) {
    // The box is modal; it runs once the socket has finished its own signal or call.
    QTimer::singleShot(0, this, [this, text] { error_report_(text, tr("connection error")); });
}
