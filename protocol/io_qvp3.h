#pragma once
// The protocol engine: frames the server's byte stream into packets, acknowledges and
// checks them and hands each one on; sends every command of ours through one queue that
// keeps it until the server acknowledges it.

#include <cstdint>
#include <memory>

#include "platform/app_services.h"
#include "platform/client_socket.h"
#include "platform/clock.h"
#include "protocol/client_events.h"
#include "protocol/command_origin.h"
#include "protocol/list_anchor.h"
#include "protocol/qvp3.h"
#include "protocol/runtime.h"

// A queued command. Owned by the queue; destroying it frees its payload and unlinks it.
class TOrderQueueItem : public MyTListItem {
public:
    explicit TOrderQueueItem(TListAnchor& queue) : MyTListItem(queue) {}

    int32_t command = 0;
    bool sent = false;
    int64_t last_sent = 0;  // clock seconds of the last sending
    int32_t length = 0;     // payload bytes; size_of(command) - 32
    std::unique_ptr<uint8_t[]> payload;
    int32_t tries = 0;
    Tcommand_origin origin = Tcommand_origin::routine;
};

// Receives every checked server packet that is not an acknowledgement.
class Tpacket_dispatcher {
public:
    virtual void dispatch(const Tqvp3& packet) = 0;

protected:
    ~Tpacket_dispatcher() = default;
};

class alignas(64) Tio_qvp3 {
public:
    Tio_qvp3(Tclient_socket& socket, Tclock& clock, Tapp_services& app, Truntime& runtime);
    ~Tio_qvp3();
    Tio_qvp3(const Tio_qvp3&) = delete;
    Tio_qvp3& operator=(const Tio_qvp3&) = delete;

    // Where dispatch hands the packets; nullptr (the default) drops them after the checks.
    void set_dispatcher(Tpacket_dispatcher* dispatcher) { dispatcher_ = dispatcher; }
    // Told of a server that speaks another protocol version; none: nobody.
    void set_events(Tclient_events* events) { events_ = events; }

    // --- receiving ---
    void reset();
    // The socket's read event: the receive loop, unless one is already running further
    // down the stack (suspended in a nested event loop).
    void tcp_sock_read(Tclient_socket& sender);
    void receive(Tclient_socket& sender);
    bool is_complete() const;
    void send_ack(int32_t code);
    void build_ack(int32_t code);
    bool check_header();
    void dispatch();
    void drop_packet();

    // --- sending ---
    // The most commands the queue holds. Only a server that has stopped acknowledging
    // fills it. A full queue makes room by dropping what the server provoked or what is
    // overdue; a routine or provoked command that finds no room is dropped with its
    // payload, one the user asked for is queued all the same.
    static constexpr int32_t max_queued = 256;

    // Queues a command; the queue owns the payload. Sends at once when nothing is due first.
    void enqueue(int32_t command, std::unique_ptr<uint8_t[]> payload = nullptr, int32_t length = 0,
                 Tcommand_origin origin = Tcommand_origin::routine);
    // Sends at most one due command: the oldest one the user asked for, else the oldest of
    // all (an overdue one again before a newer unsent one).
    void service_queue();
    // Destroys every command whose third sending is overdue (no sending, no box).
    void drop_expired();
    bool send_item(TOrderQueueItem& item);
    void build_command(const TOrderQueueItem& item);
    void remove_acked(int32_t code);

    // --- observation (tests, tools) ---
    int32_t fill() const { return fill_; }
    const TListAnchor& queue() const { return *queue_; }
    const Tqvp3& receive_buffer() const { return *receive_buffer_; }
    const Tqvp3& send_buffer() const { return *send_buffer_; }

private:
    // The receive loop and its acknowledgement, inlined into their callers in the engine.
    [[gnu::always_inline]] inline void receive_loop(Tclient_socket& sender);
    [[gnu::always_inline]] inline void send_ack_inline(int32_t code);
    // Removes the first `size` bytes of the receive buffer, whose bytes start at `bytes`
    // (the loop holds that address already).
    void drop_front(uint8_t* bytes, int32_t size);
    // A command of that code queued and still owed a sending or an acknowledgement.
    bool waiting(int32_t command, int64_t now) const;
    // Drops one provoked command, else one overdue routine one; false when there is none.
    bool drop_for_room(int64_t now);

    // The engine creates its parts in the order queue, receive buffer, send buffer and
    // destroys them in that same order. Plain members always die in the reverse order of
    // their construction, so the parts are held by pointer, created one by one in the
    // constructor and released one by one in the destructor.
    std::unique_ptr<Tqvp3> send_buffer_;
    Tclient_socket& socket_;
    std::unique_ptr<Tqvp3> receive_buffer_;
    std::unique_ptr<TListAnchor> queue_;
    int32_t fill_ = 0;
    Truntime& runtime_;
    Tpacket_dispatcher* dispatcher_ = nullptr;
    uint64_t resets_ = 0;  // lets the receive loop see a reset that ran under it
    // Everything above is read for every packet and fits one cache line; what is below
    // is not.
    Tclock& clock_;
    Tapp_services& app_;
    Tclient_events* events_ = nullptr;
};
