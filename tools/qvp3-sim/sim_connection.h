#pragma once
// One client connection: framing of what the client sends, the acknowledgement rule, the
// fault switches that change what goes out, and the log lines of both directions. What a
// command means is left to the handler (the server).

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <random>

#include "protocol/client_states.h"
#include "protocol/qvp3.h"
#include "tools/qvp3-sim/sim_framer.h"
#include "tools/qvp3-sim/sim_log.h"
#include "tools/qvp3-sim/sim_options.h"

class QTcpSocket;
class Tsim_connection;

// The status fields of a server header.
struct Tsim_status {
    uint32_t client_state;
    uint32_t line_state;
    int32_t channels;
};

class Tsim_handler {
public:
    // A packet of this version with a command that is neither an acknowledgement nor refused.
    virtual void handle_command(Tsim_connection& connection, const Tqvp3& packet) = 0;
    // The connection is gone; the handler releases it (deleteLater).
    virtual void connection_closed(Tsim_connection& connection) = 0;

protected:
    ~Tsim_handler() = default;
};

class Tsim_connection : public QObject {
    Q_OBJECT

public:
    using Tpayload_filler = std::function<void(qvp3::Tpayload_view<uint8_t>)>;

    // Takes the socket (reparented to this object).
    Tsim_connection(int id, QTcpSocket* socket, const Tsim_options& options, const Tsim_log& log, Tsim_handler& handler,
                    QObject* parent);

    int id() const { return id_; }

    // Builds and sends one packet: magic and version (as the fault switches say), the code,
    // the status when given, the payload bytes zeroed and then filled by `fill`.
    void send(int32_t command, std::optional<Tsim_status> status, const Tpayload_filler& fill = {});
    // Closes once everything queued has gone out.
    void close_after_flush();
    // Closes at once, dropping what is queued.
    void abort();

    // Session state kept by the handler.
    bool logged_in = false;
    uint32_t client_state = cs_server_found;  // connected, not logged in

private:
    void read_socket();
    void on_frame(const Tsim_framer::Tframe& frame);
    void on_packet(std::span<const uint8_t> bytes);
    void transmit(const uint8_t* data, int size);
    void send_next_piece();
    void on_disconnected();
    bool write_backlog_too_large() const;
    // The client's side of the acknowledgement rule: what it still owes is logged when overdue.
    void expect_ack(int32_t command);
    void take_ack(int32_t acked);
    void report_overdue_acks();

    int id_;
    QTcpSocket* socket_;
    const Tsim_options& options_;
    const Tsim_log& log_;
    Tsim_handler& handler_;
    Tsim_framer framer_;
    Tqvp3 send_buffer_;
    Tqvp3 receive_packet_;
    int sent_count_ = 0;
    // --split: bytes not yet handed to the socket, sent piece by piece by the timer.
    QByteArray pending_;
    QTimer piece_timer_;
    std::mt19937 rng_;
    struct Tawaited {
        int32_t command;
        QDeadlineTimer due;
    };
    std::deque<Tawaited> awaited_acks_;
    QTimer ack_check_timer_;
    int ack_due_ms_ = 0;
    bool closing_ = false;
    bool closed_ = false;
};
