#pragma once
// The client socket as the Qt-free layers see it: a non-blocking TCP client whose events
// arrive on the user-interface thread. The Qt adapter lives in platform/qt.

#include <cstdint>
#include <span>
#include <string_view>

// Receiver of the socket's events, in the order a connection raises them:
// lookup, connecting, connect, then read (any number of times) and disconnect. An attempt
// that fails (refused, no such host, timed out, an unusable address) raises failed instead
// of connect, after its look-up or connecting; no disconnect follows it.
class Tsocket_events {
public:
    virtual void on_lookup() = 0;
    virtual void on_connecting() = 0;
    virtual void on_connect() = 0;
    virtual void on_disconnect() = 0;
    virtual void on_read() = 0;
    virtual void on_failed() = 0;

protected:
    ~Tsocket_events() = default;
};

class Tclient_socket {
public:
    virtual ~Tclient_socket() = default;

    // Target of the next open. Each is refused (returns false) while the socket is active,
    // that is while a connection is open, being looked up or being opened.
    virtual bool set_address(std::string_view address) = 0;  // IPv4 text, never looked up; empty: none
    virtual bool set_host(std::string_view host) = 0;        // name to resolve; empty: none
    virtual bool set_port(int32_t port) = 0;
    virtual bool is_active() const = 0;

    // Starts the look-up and connection; returns at once, progress comes as events.
    virtual void open() = 0;
    // When the socket is open, looking up or connecting, raises on_disconnect before it
    // returns; otherwise does nothing.
    virtual void close() = 0;

    // Reads what is waiting into the area; 0 or less when nothing is waiting or the
    // connection is not open.
    virtual int32_t receive(std::span<uint8_t> into) = 0;
    // Sends the bytes; returns the count sent, 0 when not connected.
    virtual int32_t send(std::span<const uint8_t> bytes) = 0;

    // Where events go; nullptr detaches.
    virtual void set_events(Tsocket_events* events) = 0;
};
