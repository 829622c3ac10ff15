#pragma once
// The client socket on QTcpSocket. Qt's state changes become the events lookup,
// connecting and connect; a connection that goes down becomes disconnect, raised once.
// A failed look-up or connection attempt is reported to the user in a modal box that names
// the server and the reason (after the socket's own signal has returned); it raises failed,
// not disconnect, since no connection was ever up. An attempt has a time limit, and an
// address must be IPv4 text: it is never handed to the name look-up.
//
// Both directions are bounded against a server that floods or stops reading: Qt reads at
// most read_buffer_bytes ahead of the client (then TCP makes the server wait), and a send
// that would leave more than max_waiting_to_send bytes unsent closes the connection and
// tells the user why.
//
// A send goes to the kernel at once when nothing waits before it, so that what we send is
// on its way before anything the send's caller does next. A close that we choose hands
// what is still waiting to the kernel and ends the stream with a FIN behind it: the peer
// receives every byte sent before the close (an acknowledgement sent just before, say),
// then the end of the stream, and no reset that could discard them.
//
// QTcpSocket lives in the network module (platform/qt/network.h), which the program loads
// only once its main window is painted. An open made before that raises lookup (and
// connecting, for an address) at once, as Qt does, and is held: it starts for real when
// the module arrives, or fails with the reason when the module cannot be loaded.

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "platform/client_socket.h"
#include "platform/qt/network.h"

class Tqt_client_socket final : public QObject, public Tclient_socket, private Ttcp_stream::Tevents {
    Q_OBJECT
public:
    // Shows a failure to the user: text and caption. Runs a modal box in production.
    using Terror_report = std::function<void(const QString& text, const QString& caption)>;

    static constexpr qint64 read_buffer_bytes = 64 * 1024;
    static constexpr qint64 max_waiting_to_send = 1024 * 1024;

    explicit Tqt_client_socket(QObject* parent = nullptr);
    // The network code from `network` rather than from the program's provider.
    explicit Tqt_client_socket(Tnetwork_provider& network, QObject* parent = nullptr);
    ~Tqt_client_socket() override;

    void set_error_report(Terror_report report) { error_report_ = std::move(report); }
    const Terror_report& error_report() const { return error_report_; }
    // How long a look-up and connection attempt may take before it is given up.
    static constexpr int default_attempt_limit_ms = 30000;
    void set_attempt_limit_ms(int limit_ms) { attempt_limit_ms_ = limit_ms; }

    bool set_address(std::string_view address) override;
    bool set_host(std::string_view host) override;
    bool set_port(int32_t port) override;
    bool is_active() const override;
    void open() override;
    void close() override;
    int32_t receive(std::span<uint8_t> into) override;
    int32_t send(std::span<const uint8_t> bytes) override;
    void set_events(Tsocket_events* events) override { events_ = events; }

    const std::string& address() const { return address_; }
    const std::string& host() const { return host_; }
    int32_t port() const { return port_; }
    // The server as the user configured it: "host:port".
    QString server_name() const;
    // Bytes Qt holds that the client has not read yet, and bytes not yet handed to TCP.
    qint64 buffered_to_read() const { return socket_ ? socket_->bytes_available() : 0; }
    qint64 waiting_to_send() const { return socket_ ? socket_->bytes_to_write() : 0; }

private:
    using Tstate = Ttcp_stream::Tstate;

    // Where an open goes: the address when one is set, else the host name.
    const std::string& target() const;

    Tstate state() const;
    // The held open, once the network module is there or known to be missing.
    void start_held_open();
    void connect_socket();

    // --- Ttcp_stream::Tevents ---
    void stream_state(Tstate state) override;
    void stream_connected() override;
    void stream_disconnected() override;
    void stream_error(bool remote_closed) override;
    void stream_readable() override;

    void raise_disconnect();
    void on_attempt_timeout();
    // Ends the attempt as failed: the failed event, then the box, once the socket's own
    // signal has returned.
    // `locations_hint`: the text says where the server's address is changed.
    void report_failure(const QString& reason, bool locations_hint = true);
    void report_missing_module();
    void report_later(const QString& text);

    // Sends what Qt still holds and hands the connection to a lingering close.
    void end_gracefully();

    Tnetwork_provider& network_;
    // Created at the first open that finds the network module.
    std::unique_ptr<Ttcp_stream> socket_;
    // While the socket aborts or closes inside our own calls, its events are not passed
    // on: the call raises the one event itself.
    bool quiet_ = false;
    // An open waits for the network module; lookup (and connecting) are raised already
    // and are not raised again once it starts.
    bool held_ = false;
    Tstate raised_ = Tstate::unconnected;
    Tsocket_events* events_ = nullptr;
    Terror_report error_report_;
    std::string address_;
    std::string host_;
    int32_t port_ = 16007;
    bool up_ = false;  // connect raised, disconnect not yet
    QTimer attempt_timer_;
    int attempt_limit_ms_ = default_attempt_limit_ms;
};
