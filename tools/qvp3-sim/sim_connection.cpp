/*
 * Runs the simulator's side of one client connection. Received bytes go from read_socket through
 * the framer to on_frame and on_packet, which settles acknowledgements, version and refusals
 * before the handler sees a command. Outgoing packets are built by send in one reused buffer and
 * passed to transmit, which writes them at once or, with the split option, queues them for a
 * timer. closing_ marks a connection that takes no more commands but still flushes its output;
 * closed_ marks one that is finished.
 */
#include "tools/qvp3-sim/sim_connection.h"

#include <QTcpSocket>
#include <algorithm>
#include <cstring>

#include "tools/qvp3-sim/sim_describe.h"

namespace {

// A client that does not read what it is sent is dropped beyond this much queued output.
constexpr qint64 max_write_backlog = 1 << 20;
// Qt's own read buffer is bounded too; the rest waits in the kernel.
constexpr qint64 read_buffer_size = 64 * 1024;
constexpr int read_chunk = 4096;
// Unanswered packets remembered per connection; older ones are forgotten (and logged).
constexpr size_t max_awaited_acks = 256;

}  // namespace

// Options, log and handler are kept by reference, so they must outlive the connection. Adding the
// id to the seed gives each connection its own random sequence, repeatable when a seed is set.
Tsim_connection::Tsim_connection(int id, QTcpSocket* socket, const Tsim_options& options, const Tsim_log& log,
                                 Tsim_handler& handler, QObject* parent)
    : QObject(parent),
      id_(id),
      socket_(socket),
      options_(options),
      log_(log),
      handler_(handler),
      rng_(options.seed.value_or(std::random_device{}()) + static_cast<uint32_t>(id)) {
    socket_->setParent(this);
    socket_->setReadBufferSize(read_buffer_size);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    piece_timer_.setSingleShot(true);
    connect(&piece_timer_, &QTimer::timeout, this, &Tsim_connection::send_next_piece);
    connect(&ack_check_timer_, &QTimer::timeout, this, &Tsim_connection::report_overdue_acks);
    ack_due_ms_ = static_cast<int>(options_.ack_seconds * 1000.0);
    // Looks about four times per acknowledgement period, within 10 to 1000 ms: 2 s gives 500 ms,
    // 0.02 s gives 10 ms instead of 5, and 20 s gives 1000 ms.
    ack_check_timer_.start(std::clamp(ack_due_ms_ / 4, 10, 1000));
    connect(socket_, &QTcpSocket::readyRead, this, &Tsim_connection::read_socket);
    connect(socket_, &QTcpSocket::disconnected, this, &Tsim_connection::on_disconnected);
    log_.line(id_, [&] {
        return QStringLiteral("connected from %1:%2").arg(socket_->peerAddress().toString()).arg(socket_->peerPort());
    });
}

void Tsim_connection::read_socket() {
    uint8_t chunk[read_chunk];
    // closed_ is tested again on each round because handling a frame can abort the connection.
    while (!closed_ && socket_->bytesAvailable() > 0) {
        const qint64 n = socket_->read(reinterpret_cast<char*>(chunk), sizeof chunk);
        if (n <= 0) break;
        framer_.feed({chunk, static_cast<size_t>(n)}, [this](const Tsim_framer::Tframe& f) { on_frame(f); });
    }
}

void Tsim_connection::on_frame(const Tsim_framer::Tframe& frame) {
    if (closed_ || closing_) return;  // a connection on its way out takes no more commands
    if (frame.kind == Tsim_framer::Tframe::Tkind::skipped) {
        log_.line(id_, [&] {
            return QStringLiteral("in  %1 bytes without magic skipped (resynchronising)").arg(frame.bytes.size());
        });
        return;
    }
    on_packet(frame.bytes);
}

void Tsim_connection::on_packet(std::span<const uint8_t> bytes) {
    // Bytes past this packet's size keep what earlier packets left there, so only the fields of
    // this command may be read.
    std::memcpy(receive_packet_.data(), bytes.data(), bytes.size());
    const auto header = receive_packet_.header();
    const int32_t command = header.command();
    log_.line(id_, [&] { return QStringLiteral("in  ") + sim_describe_packet(bytes); });
    // Handled before the acknowledgement rule, so that an acknowledgement is never itself
    // acknowledged.
    if (command == cmd_ack) {
        take_ack(receive_packet_.payload().ack().acked_command());
        return;
    }
    // Comes before the version and refusal checks: a packet that is then ignored or refused has
    // still been acknowledged, and the acknowledgement goes out ahead of any reply.
    if (command <= qvp3::last_acked_code) {
        if (options_.no_ack.contains(command))
            log_.line(id_, "    not acknowledged (--no-ack)");
        else
            send(cmd_ack, std::nullopt, [command](auto p) { p.ack().set_acked_command(command); });
    }
    if (header.version() != qvp3::version) {
        log_.line(id_, [&] {
            return QStringLiteral("    version %1 is not %2: ignored").arg(header.version()).arg(qvp3::version);
        });
        return;
    }
    if (options_.refuse.contains(command)) {
        send(cmd_refused, std::nullopt);
        return;
    }
    handler_.handle_command(*this, receive_packet_);
}

void Tsim_connection::send(int32_t command, std::optional<Tsim_status> status, const Tpayload_filler& fill) {
    if (closed_) return;
    const int size = Tqvp3_supp::size_of(command);
    // The buffer is reused, so without the zeroing, fields that `fill` leaves alone would carry
    // data of an earlier packet.
    std::memset(send_buffer_.data(), 0, static_cast<size_t>(send_buffer_.capacity()));
    send_buffer_.fill_header();
    auto header = send_buffer_.header();
    header.set_version(options_.version);
    header.set_command(command);
    header.set_line_no(1);
    if (status) {
        header.set_has_status(1);
        header.set_client_state(status->client_state);
        header.set_line_state(status->line_state);
        header.set_channels(status->channels);
    }
    if (fill) fill(send_buffer_.payload());
    ++sent_count_;
    // With a setting of 3, packets 3, 6, 9 and so on go out with the magic inverted;
    // acknowledgements count too, as they also pass through here. It is done before logging so
    // that the log shows the bytes really sent.
    if (options_.bad_magic_every > 0 && sent_count_ % options_.bad_magic_every == 0) header.set_magic(~qvp3::magic);
    log_.line(id_, [&] {
        return QStringLiteral("out ") + sim_describe_packet({send_buffer_.data(), static_cast<size_t>(size)});
    });
    if (command <= qvp3::last_acked_code && command != cmd_ack) expect_ack(command);
    transmit(send_buffer_.data(), size);
}

void Tsim_connection::expect_ack(int32_t command) {
    if (awaited_acks_.size() == max_awaited_acks) {
        log_.line(id_, [&] {
            return QStringLiteral("    %1 forgotten: too many unacknowledged packets")
                .arg(sim_command_name(awaited_acks_.front().command));
        });
        awaited_acks_.pop_front();
    }
    // Every entry gets the same time limit and is added at the back, so the front is due first.
    // report_overdue_acks relies on this order when it stops at the first entry that has not
    // expired.
    awaited_acks_.push_back({command, QDeadlineTimer(ack_due_ms_)});
}

void Tsim_connection::take_ack(int32_t acked) {
    // An acknowledgement names only a command, so the oldest entry with that command is settled.
    // The same command sent twice needs two acknowledgements.
    const auto it = std::find_if(awaited_acks_.begin(), awaited_acks_.end(),
                                 [acked](const Tawaited& a) { return a.command == acked; });
    if (it == awaited_acks_.end()) {
        log_.line(id_, "    acknowledges nothing that was sent");
        return;
    }
    awaited_acks_.erase(it);
}

void Tsim_connection::report_overdue_acks() {
    while (!awaited_acks_.empty() && awaited_acks_.front().due.hasExpired()) {
        log_.line(id_, [&] {
            return QStringLiteral("    %1 not acknowledged within %2 s")
                .arg(sim_command_name(awaited_acks_.front().command))
                .arg(options_.ack_seconds);
        });
        awaited_acks_.pop_front();
    }
}

void Tsim_connection::transmit(const uint8_t* data, int size) {
    if (options_.split) {
        pending_.append(reinterpret_cast<const char*>(data), size);
        // A timer already running is left alone; restarting it for each new packet would cut short
        // the pause between pieces.
        if (!piece_timer_.isActive()) piece_timer_.start(0);
    } else {
        socket_->write(reinterpret_cast<const char*>(data), size);
    }
    if (write_backlog_too_large()) {
        log_.line(id_, [&] {
            return QStringLiteral("client reads nothing: over %1 bytes queued, dropping it").arg(max_write_backlog);
        });
        abort();
    }
}

// Counts both queues, since in split mode most of the backlog may still be in pending_, which the
// socket knows nothing about.
bool Tsim_connection::write_backlog_too_large() const {
    return socket_->bytesToWrite() + pending_.size() > max_write_backlog;
}

void Tsim_connection::send_next_piece() {
    if (closed_ || pending_.isEmpty()) return;
    const auto piece = std::min<qsizetype>(std::uniform_int_distribution<int>(1, 7)(rng_), pending_.size());
    socket_->write(pending_.constData(), piece);
    // Pushes the piece out now; otherwise the socket could gather several pieces into one write
    // and undo the splitting.
    socket_->flush();
    pending_.remove(0, piece);
    if (!pending_.isEmpty())
        piece_timer_.start(std::uniform_int_distribution<int>(1, 4)(rng_));
    else if (closing_)
        socket_->disconnectFromHost();
}

void Tsim_connection::close_after_flush() {
    if (closed_ || closing_) return;
    closing_ = true;
    log_.line(id_, "closing");
    // The socket sends what it already holds before it disconnects, but it does not know of
    // pending_. While pieces remain there, send_next_piece disconnects after the last one.
    if (pending_.isEmpty()) socket_->disconnectFromHost();
}

void Tsim_connection::abort() {
    if (closed_) return;
    pending_.clear();
    piece_timer_.stop();
    socket_->abort();
    // abort() does not always emit disconnected (not for a socket still connecting).
    on_disconnected();
}

void Tsim_connection::on_disconnected() {
    // The socket's signal and abort() can both lead here for the same connection; the flag makes
    // sure the handler is told once.
    if (closed_) return;
    closed_ = true;
    piece_timer_.stop();
    ack_check_timer_.stop();
    if (framer_.held() > 0)
        log_.line(id_, [&] {
            return QStringLiteral("closed with %1 bytes of an unfinished packet (discarded)").arg(framer_.held());
        });
    else
        log_.line(id_, "closed");
    // Must stay last, as the handler releases this object. The release has to be deferred, because
    // this can run inside send or read_socket, which still use the object on return.
    handler_.connection_closed(*this);
}
