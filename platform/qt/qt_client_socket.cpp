#include "platform/qt/qt_client_socket.h"

#include <QMessageBox>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/qt/qt_ui.h"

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
    const QString text = tr("Unable to connect to the server %1: %2").arg(server_name(), reason);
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
        socket_.abort();
    }
    raise_disconnect();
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
    // No flush here: a flush that meets a connection reset by the peer ends the socket
    // and raises the disconnect inside this call, under a caller that still holds parts of
    // the old connection. Qt's write notifier sends the bytes once control is back in the
    // event loop, and a reset found then is reported from there.
    const qint64 n = socket_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    return n > 0 ? static_cast<int32_t>(n) : 0;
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
