/*
 * Implements the program's network services on Qt Network and hands them out as one table of
 * functions. A client stream wraps a TCP socket and turns its signals into calls on the listener
 * given to set_events; reads, writes and connects go straight through to the socket. A line server
 * takes one short text request per local connection, answers it through the caller's handler and
 * hangs up. Reachability changes reach a callback as a plain yes or no. Signals arrive through the
 * Qt event loop.
 */
#include "platform/qt/network/qt_network.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QNetworkInformation>
#include <QTcpSocket>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// --- the client's stream ---

Ttcp_stream::Tstate state_of(QAbstractSocket::SocketState state) {
    switch (state) {
    case QAbstractSocket::HostLookupState: return Ttcp_stream::Tstate::lookup;
    case QAbstractSocket::ConnectingState: return Ttcp_stream::Tstate::connecting;
    case QAbstractSocket::ConnectedState: return Ttcp_stream::Tstate::connected;
    case QAbstractSocket::ClosingState: return Ttcp_stream::Tstate::closing;
    default: return Ttcp_stream::Tstate::unconnected;
    }
}

class Tqt_tcp_stream final : public Ttcp_stream {
public:
    Tqt_tcp_stream() {
        QObject::connect(&socket_, &QAbstractSocket::stateChanged, [this](QAbstractSocket::SocketState state) {
            if (events_) events_->stream_state(state_of(state));
        });
        QObject::connect(&socket_, &QAbstractSocket::connected, [this] {
            if (events_) events_->stream_connected();
        });
        QObject::connect(&socket_, &QAbstractSocket::disconnected, [this] {
            if (events_) events_->stream_disconnected();
        });
        QObject::connect(&socket_, &QAbstractSocket::errorOccurred, [this](QAbstractSocket::SocketError error) {
            // Qt raises an error even when the peer closes in the ordinary way; the flag lets the
            // listener leave that case to the disconnected event.
            if (events_) events_->stream_error(error == QAbstractSocket::RemoteHostClosedError);
        });
        QObject::connect(&socket_, &QIODevice::readyRead, [this] {
            if (events_) events_->stream_readable();
        });
    }
    ~Tqt_tcp_stream() override {
        // The abort below can emit state and disconnected signals; with the listener cleared
        // first, the lambdas drop them instead of calling an object that may be half torn down.
        events_ = nullptr;
        socket_.abort();
    }

    void set_events(Tevents* events) override { events_ = events; }
    Tstate state() const override { return state_of(socket_.state()); }
    void connect_to(const QString& host, quint16 port, qint64 read_buffer_bytes) override {
        // Once the buffer is full Qt stops reading and TCP slows the sender. Zero would mean no
        // limit.
        socket_.setReadBufferSize(read_buffer_bytes);
        socket_.connectToHost(host, port);
    }
    void abort() override { socket_.abort(); }
    void flush() override { socket_.flush(); }
    // Minus one when there is no socket. Qt keeps ownership, so a caller that needs the connection
    // past abort() must dup the descriptor.
    int descriptor() const override { return static_cast<int>(socket_.socketDescriptor()); }
    qint64 read(char* into, qint64 size) override { return socket_.read(into, size); }
    qint64 write(const char* bytes, qint64 size) override { return socket_.write(bytes, size); }
    qint64 bytes_available() const override { return socket_.bytesAvailable(); }
    qint64 bytes_to_write() const override { return socket_.bytesToWrite(); }
    QString error_text() const override { return socket_.errorString(); }

private:
    QTcpSocket socket_;
    Tevents* events_ = nullptr;
};

// --- the control socket's server ---

constexpr qint64 max_request = 256;
constexpr int request_wait_ms = 5000;

bool same_user(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    // The kernel supplies these credentials, not the peer. If they can't be read, the peer counts
    // as another user.
    if (getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == geteuid();
}

class Tqt_line_server final : public Tline_server {
public:
    Tqt_line_server(const QString& path, Tline_handler handler) : handler_(std::move(handler)) {
        // A socket file left behind by a crashed run would make listen() fail.
        QLocalServer::removeServer(path);
        server_.setSocketOptions(QLocalServer::UserAccessOption);
        // Failure is not reported here; listening() tells it.
        server_.listen(path);
        QObject::connect(&server_, &QLocalServer::newConnection, [this] { take_connections(); });
    }

    bool listening() const override { return server_.isListening(); }

private:
    void take_connections() {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            // Connected before the user check, so that a refused socket is freed too.
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A peer that never finishes its line is not kept.
            QTimer::singleShot(request_wait_ms, socket, &QLocalSocket::abort);
            if (!same_user(*socket)) {
                socket->abort();
                continue;
            }
            QObject::connect(socket, &QLocalSocket::readyRead, &server_, [this, socket] { answer(*socket); });
        }
    }

    void answer(QLocalSocket& socket) {
        if (!socket.canReadLine()) {
            // Without a newline, 100 bytes keep waiting for more, while 257 end the connection.
            if (socket.bytesAvailable() > max_request) socket.abort();
            return;
        }
        const QByteArray request = socket.readLine(max_request).trimmed();
        std::function<void()> after;
        socket.write(handler_(request, after) + '\n');
        socket.flush();
        // Closes only after the pending reply bytes are written; the disconnected signal then
        // deletes the socket.
        socket.disconnectFromServer();
        // Off this socket's signal: a box opened by the command runs a nested loop.
        if (after) QTimer::singleShot(0, &server_, std::move(after));
    }

    QLocalServer server_;
    Tline_handler handler_;
};

// --- the network service ---

bool follow_reachability(QObject* context, std::function<void(bool reachable)> changed) {
    // The network service's backend only: the others guess from interfaces and would end
    // connections on a mere change of address.
    if (!QNetworkInformation::loadBackendByName(QStringLiteral("networkmanager"))) return false;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info) return false;
    const auto follow = [changed = std::move(changed)](QNetworkInformation::Reachability r) {
        // Unknown says nothing either way, so the caller keeps its last answer.
        if (r == QNetworkInformation::Reachability::Unknown) return;
        changed(r != QNetworkInformation::Reachability::Disconnected);
    };
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, context, follow);
    // Reports the present state before returning, so the callback must be ready to run inside this
    // call.
    follow(info->reachability());
    return true;
}

const Tnetwork_module module{
    .make_tcp_stream = [] { return std::unique_ptr<Ttcp_stream>(std::make_unique<Tqt_tcp_stream>()); },
    .serve_lines = [](const QString& path, Tline_handler handler) -> std::unique_ptr<Tline_server> {
        return std::make_unique<Tqt_line_server>(path, std::move(handler));
    },
    .follow_reachability = follow_reachability,
};

}  // namespace

// The reference, and the code of objects made through it, last only while the library holding them
// stays loaded.
const Tnetwork_module& qt_network_module() { return module; }
