#pragma once
// Drives the real qvp3-sim binary over loopback: starts it on an ephemeral port and talks
// to it through a raw QVP3 client. Every wait is bounded; waits run the event loop so that
// the simulator's log keeps being drained from its pipe.

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>

#include "protocol/qvp3.h"

namespace simtest {

inline constexpr int wait_ms = 3000;

// One packet as it came off the wire, cut by its command's size (the magic is not checked,
// so that faulty packets can be inspected).
struct Tpacket {
    std::array<uint8_t, 94> bytes{};
    int size = 0;
    qvp3::Theader_view<const uint8_t> header() const { return qvp3::Theader_view<const uint8_t>(bytes.data()); }
    qvp3::Tpayload_view<const uint8_t> payload() const { return qvp3::Tpayload_view<const uint8_t>(bytes.data()); }
    int32_t command() const { return header().command(); }
    bool is_status(uint32_t client, uint32_t line, int32_t channels) const;
    bool is_ack_of(int32_t code) const { return command() == cmd_ack && payload().ack().acked_command() == code; }
};

class Tsim_process {
public:
    // Starts the simulator with "--listen 127.0.0.1:0" and `arguments`; waits for its first line.
    // A `descriptor_limit` above 0 caps the simulator's open files.
    explicit Tsim_process(const QStringList& arguments, int descriptor_limit = 0);
    ~Tsim_process();
    Tsim_process(const Tsim_process&) = delete;
    Tsim_process& operator=(const Tsim_process&) = delete;

    bool started() const { return port_ != 0; }
    uint16_t port() const { return port_; }
    // Everything the simulator has written so far.
    const QByteArray& log() const { return log_; }
    bool running() const { return process_.state() != QProcess::NotRunning; }
    // Stops or continues the simulator (its pid only), to hold it busy.
    void pause(bool paused);
    // Sends SIGTERM to the simulator (its pid only) and waits for it; returns the exit code
    // or -1 when it had to be killed.
    int terminate();
    // Waits for it to exit by itself; returns the exit code or -1 on timeout.
    int wait_exit(int timeout_ms = wait_ms);

private:
    QProcess process_;
    QByteArray log_;
    uint16_t port_ = 0;
};

class Traw_client {
public:
    // Connects to 127.0.0.1:port (bounded wait).
    bool connect_to(uint16_t port);

    // Sends one packet in the client's form: magic, version, code, has_status 0, line_no 1.
    void send(int32_t command, const std::function<void(qvp3::Tpayload_view<uint8_t>)>& fill = {},
              uint16_t version = qvp3::version);
    void send_raw(const QByteArray& bytes);
    void send_login(uint32_t encryption, std::string_view name, std::string_view password);

    // The next packet, or none when none comes within the timeout.
    std::optional<Tpacket> next(int timeout_ms = wait_ms);
    // Reads on until a packet satisfies `match`; the packets passed over are kept in
    // `skipped` (cleared at each call).
    std::optional<Tpacket> wait_for(const std::function<bool(const Tpacket&)>& match, int timeout_ms = wait_ms);
    std::optional<Tpacket> wait_for_command(int32_t command, int timeout_ms = wait_ms);
    std::optional<Tpacket> wait_for_status(uint32_t client, uint32_t line, int32_t channels, int timeout_ms = wait_ms);
    // Logs in (connect, login request, login) and waits for the status of client state 3.
    bool log_in(uint32_t encryption = 4, std::string_view name = {}, std::string_view password = {});
    // True when the server closes the connection within the timeout.
    bool wait_closed(int timeout_ms = wait_ms);

    // Acknowledge the server's packets as a client does (on by default).
    bool auto_ack = true;
    std::deque<Tpacket> skipped;
    int reads = 0;         // socket reads that brought data
    int packets_read = 0;  // packets cut from them

private:
    void pump();

    QTcpSocket socket_;
    QByteArray pending_;
    std::deque<Tpacket> ready_;
};

}  // namespace simtest
