#include "protocol/io_qvp3.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/shown_text.h"

namespace {

constexpr int64_t ack_timeout_seconds = 4;
constexpr int32_t max_tries = 3;

// Counts a read handler in for as long as it runs, however it is left.
class Tread_depth_guard {
public:
    explicit Tread_depth_guard(int32_t& depth) : depth_(depth) { ++depth_; }
    ~Tread_depth_guard() { --depth_; }
    Tread_depth_guard(const Tread_depth_guard&) = delete;
    Tread_depth_guard& operator=(const Tread_depth_guard&) = delete;
    bool outermost() const { return depth_ <= 1; }

private:
    int32_t& depth_;
};

// Starts an outgoing packet of `size` bytes: magic and version, and zeros in every other
// byte, so that nothing of an earlier packet (or of the buffer's first, undefined
// contents) goes out in the fields we leave unused.
void begin_packet(Tqvp3& out, int32_t size) {
    std::memset(out.data(), 0, static_cast<size_t>(size));
    out.fill_header();
}

// Sent, and its acknowledgement more than the timeout late.
bool overdue(const TOrderQueueItem& item, int64_t now) {
    return item.sent && now > item.last_sent + ack_timeout_seconds;
}

// build_ack's work, in a form the receive loop gets inline: it runs for most packets.
// Every one of the 36 bytes is stored once, each field in order, so that the compiler
// can join neighbouring stores; and every store goes through the one pointer read here
// (a byte store may alias anything, so a pointer read again from the buffer object would
// be loaded again after each store).
inline void write_ack(uint8_t* out, int32_t code, uint32_t line_no) {
    const qvp3::Theader_view<uint8_t> header(out);
    header.set_magic(qvp3::magic);
    header.set_version(qvp3::version);
    qvp3::store_u16(out + 6, 0);  // the two bytes after the version
    header.set_command(cmd_ack);
    header.set_has_status(0);
    header.set_client_state(0);
    header.set_line_no(line_no);
    header.set_line_state(0);
    header.set_channels(0);
    qvp3::Tpayload_view<uint8_t>(out).ack().set_acked_command(code);
    static_assert(Tqvp3_supp::size_of(cmd_ack) == 36, "every byte of the acknowledgement is stored above");
}

// The header test that nearly every packet passes, inline; check_header handles a failure.
inline bool header_passes(const uint8_t* packet) {
    const qvp3::Theader_view<const uint8_t> header(packet);
    return header.magic() == qvp3::magic && header.version() == qvp3::version;
}

TOrderQueueItem& as_order(MyTListItem& item) {
    // The queue holds nothing but queued commands.
    return static_cast<TOrderQueueItem&>(item);
}

}  // namespace

Tio_qvp3::Tio_qvp3(Tclient_socket& socket, Tclock& clock, Tapp_services& app, Truntime& runtime)
    : socket_(socket), runtime_(runtime), clock_(clock), app_(app) {
    queue_ = std::make_unique<TListAnchor>();
    receive_buffer_ = std::make_unique<Tqvp3>();
    send_buffer_ = std::make_unique<Tqvp3>();
    reset();
}

Tio_qvp3::~Tio_qvp3() {
    queue_.reset();
    receive_buffer_.reset();
    send_buffer_.reset();
}

// --- receiving ------------------------------------------------------------------------

void Tio_qvp3::reset() {
    fill_ = 0;
    queue_->clear();
    ++resets_;
}

void Tio_qvp3::tcp_sock_read(Tclient_socket& sender) {
    const Tread_depth_guard guard(runtime_.read_depth);
    // A deeper read event comes from a nested event loop (a box or dialog opened by the
    // dispatch); the suspended loop below reads the waiting bytes when it continues.
    if (guard.outermost()) receive_loop(sender);
}

void Tio_qvp3::receive(Tclient_socket& sender) { receive_loop(sender); }

inline void Tio_qvp3::drop_front(uint8_t* bytes, int32_t size) {
    fill_ -= size;
    std::memmove(bytes, bytes + size, static_cast<size_t>(fill_));
}

[[gnu::always_inline]] inline void Tio_qvp3::send_ack_inline(int32_t code) {
    if (code > qvp3::last_acked_code) return;
    uint8_t* const out = send_buffer_->data();
    write_ack(out, code, runtime_.line_no);  // build_ack
    // A lost acknowledgement is neither reported nor repeated.
    socket_.send(std::span<const uint8_t>(out, static_cast<size_t>(Tqvp3_supp::size_of(cmd_ack))));
}

// Inline in the read event, which runs it once per read, mostly for a few bytes: one
// prologue per read instead of two.
[[gnu::always_inline]] inline void Tio_qvp3::receive_loop(Tclient_socket& sender) {
    // The buffer is allocated once with the engine and never moves, so its address is
    // read once here rather than again after every call out of the loop.
    uint8_t* const bytes = receive_buffer_->data();
    constexpr int32_t capacity = Tqvp3_supp::max_packet_size();
    for (;;) {
        const int32_t space = capacity - fill_;
        const int32_t n = sender.receive(std::span<uint8_t>(bytes + fill_, static_cast<size_t>(space)));
        if (n > 0) fill_ += std::min(n, space);  // the buffer bound holds whatever a socket claims
        // is_complete, with the packet's size looked up once for the whole packet.
        if (fill_ < qvp3::header_size) return;
        const int32_t command = qvp3::Theader_view<const uint8_t>(bytes).command();
        const int32_t size = Tqvp3_supp::size_of(command);
        if (fill_ < size) return;

        // Anything below may run a nested event loop whose handlers reset the engine; the
        // buffer is then empty already and must be left alone.
        const uint64_t resets_before = resets_;
        if (command == cmd_ack) {
            // With nothing queued there is nothing to remove and nothing to send.
            if (queue_->first) remove_acked(qvp3::Tack_view<const uint8_t>(bytes).acked_command());
        } else {
            // A reset during the acknowledgement (the peer reset the connection while we
            // sent) has emptied the buffer: its header belongs to a connection that is gone.
            send_ack_inline(command);
            if (resets_ != resets_before) continue;
            if (!header_passes(bytes) && !check_header()) continue;
            dispatch();
        }
        if (resets_ != resets_before) continue;
        drop_front(bytes, size);
    }
}

bool Tio_qvp3::is_complete() const {
    return fill_ >= qvp3::header_size && fill_ >= Tqvp3_supp::size_of(receive_buffer_->header().command());
}

void Tio_qvp3::send_ack(int32_t code) { send_ack_inline(code); }

void Tio_qvp3::build_ack(int32_t code) { write_ack(send_buffer_->data(), code, runtime_.line_no); }

bool Tio_qvp3::check_header() {
    const auto header = std::as_const(*receive_buffer_).header();
    if (header.magic() != qvp3::magic) {
        reset();
        return false;
    }
    if (header.version() != qvp3::version) {
        if (events_) events_->server_refused(Tserver_refusal::protocol_version);
        app_.message_box(QVT_TEXT("qvt", "Quorvel server uses not the same protocol version as this client!"),
                         QVT_TEXT("qvt", "Protocol conflict"));
        reset();
        return false;
    }
    return true;
}

void Tio_qvp3::dispatch() {
    if (dispatcher_) dispatcher_->dispatch(*receive_buffer_);
}

void Tio_qvp3::drop_packet() {
    drop_front(receive_buffer_->data(), Tqvp3_supp::size_of(receive_buffer_->header().command()));
}

// --- sending --------------------------------------------------------------------------

void Tio_qvp3::enqueue(int32_t command, std::unique_ptr<uint8_t[]> payload, int32_t length, Tcommand_origin origin) {
    // A server that reports faster than it acknowledges would otherwise get one more copy
    // of the same bare header per report. The copy waiting says all a second one would,
    // and is repeated until acknowledged.
    const bool repeated = origin == Tcommand_origin::provoked && !payload && waiting(command, clock_.now_seconds());
    if (!repeated) {
        // Room comes first from commands whose third sending is overdue, then from what the
        // server provoked or what is overdue; the rest may be on their way and are owed
        // their retries.
        if (queue_->count >= max_queued) {
            drop_expired();
            // More than one leaves only while commands the user asked for stand over the bound.
            const int64_t now = clock_.now_seconds();
            while (queue_->count >= max_queued && drop_for_room(now)) {}
        }
        // What the user asked for comes at the pace of a hand, never of the server: it is
        // queued over the bound rather than lost.
        if (queue_->count < max_queued || origin == Tcommand_origin::asked) {
            auto& item = tlist_append<TOrderQueueItem>(*queue_);
            item.command = command;
            item.payload = std::move(payload);
            item.length = length;
            item.origin = origin;
        }
    }
    service_queue();
}

bool Tio_qvp3::waiting(int32_t command, int64_t now) const {
    for (const MyTListItem* p = queue_->first; p; p = p->next) {
        const auto& item = static_cast<const TOrderQueueItem&>(*p);
        const bool expired = item.tries >= max_tries && overdue(item, now);
        if (item.command == command && !item.payload && !expired) return true;
    }
    return false;
}

bool Tio_qvp3::drop_for_room(int64_t now) {
    for (MyTListItem* p = queue_->first; p; p = p->next) {
        if (as_order(*p).origin == Tcommand_origin::provoked) {
            tlist_destroy(*p);
            return true;
        }
    }
    for (MyTListItem* p = queue_->first; p; p = p->next) {
        const TOrderQueueItem& item = as_order(*p);
        if (item.origin != Tcommand_origin::asked && overdue(item, now)) {
            tlist_destroy(*p);
            return true;
        }
    }
    return false;
}

void Tio_qvp3::service_queue() {
    if (!queue_->first) return;  // most acknowledgements find nothing else waiting
    const int64_t now = clock_.now_seconds();
    // The oldest due command; one the user asked for that is due goes before it, wherever
    // it stands, so that no backlog of the server's making holds it up.
    TOrderQueueItem* next_due = nullptr;
    MyTListItem* cursor = queue_->first;
    while (cursor) {
        TOrderQueueItem& item = as_order(*cursor);
        cursor = cursor->next;
        const bool late = overdue(item, now);
        const bool due = !item.sent || (late && item.tries < max_tries);
        if (due && item.origin == Tcommand_origin::asked) {
            // The send may open a box whose nested loop changes or empties the queue:
            // nothing of the walk is used after it.
            send_item(item);
            return;
        }
        if (next_due) continue;
        if (due)
            next_due = &item;
        else if (late)
            tlist_destroy(item);  // sent three times and never acknowledged
    }
    if (next_due) send_item(*next_due);
}

void Tio_qvp3::drop_expired() {
    const int64_t now = clock_.now_seconds();
    for (MyTListItem* cursor = queue_->first; cursor;) {
        TOrderQueueItem& item = as_order(*cursor);
        cursor = cursor->next;
        if (item.tries >= max_tries && overdue(item, now)) tlist_destroy(item);
    }
}

bool Tio_qvp3::send_item(TOrderQueueItem& item) {
    build_command(item);
    const int32_t size = Tqvp3_supp::size_of(item.command);
    const uint64_t resets_before = resets_;
    const int32_t sent = socket_.send(std::span<const uint8_t>(send_buffer_->data(), static_cast<size_t>(size)));
    // A socket may report the connection's end from inside the send; that reset has
    // destroyed the item with the rest of the queue.
    if (resets_ != resets_before) return false;
    if (sent != size) {
        // The box runs a nested loop that may destroy the item: it is not touched after.
        app_.message_box(QVT_TEXT("qvt", "Unable to send command."), QVT_TEXT("qvt", "socket error"));
        return false;
    }
    item.tries += 1;
    item.last_sent = clock_.now_seconds();
    item.sent = true;
    return true;
}

void Tio_qvp3::build_command(const TOrderQueueItem& item) {
    Tqvp3& out = *send_buffer_;
    const int32_t size = Tqvp3_supp::size_of(item.command);
    begin_packet(out, size);
    out.header().set_command(item.command);
    out.header().set_has_status(0);
    out.header().set_line_no(runtime_.line_no);
    // The payload is cut to the packet's size: a longer one must not run past the buffer.
    const int32_t room = size - qvp3::payload_offset;
    const int32_t length = std::clamp(item.length, 0, room);
    if (item.payload && length > 0) std::memcpy(out.payload().bytes(), item.payload.get(), static_cast<size_t>(length));
}

void Tio_qvp3::remove_acked(int32_t code) {
    for (MyTListItem* p = queue_->first; p; p = p->next) {
        if (as_order(*p).command == code) {
            tlist_destroy(*p);
            break;
        }
    }
    service_queue();
}
