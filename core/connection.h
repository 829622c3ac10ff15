#pragma once
// The life of the server connection as the client drives it: what the socket's events do
// to the client state and the protocol engine, "&Connect", and "&Disconnect" with its wait
// for the server to end the connection. The main window's handlers only forward here; the
// composition root makes this object the socket's event receiver.

#include <cstdint>

#include "core/status.h"
#include "core/status_view.h"
#include "platform/app_services.h"
#include "platform/client_socket.h"
#include "platform/clock.h"
#include "protocol/client_events.h"
#include "protocol/client_ports.h"
#include "protocol/io_qvp3.h"

// Shows the disconnect wait while it runs: told when it starts, each second while it goes
// on, and when it is over, however it ended.
class Tdisconnect_wait_view {
public:
    virtual void wait_started(int32_t total_seconds) = 0;
    virtual void wait_progress(int32_t elapsed_seconds) = 0;
    virtual void wait_finished() = 0;

protected:
    ~Tdisconnect_wait_view() = default;
};

class Tconnection final : public Tsocket_events, public Tconnection_closer {
public:
    static constexpr int32_t default_disconnect_wait_seconds = 60;

    Tconnection(Tclient_socket& socket, Tio_qvp3& engine, Tstatus& status, Tapp_services& app, Tclock& clock,
                int32_t disconnect_wait_seconds = default_disconnect_wait_seconds);

    // Socket events.
    void tcp_sock_lookup();
    void tcp_sock_connecting();
    void tcp_sock_connect();
    void tcp_sock_disconnect();
    void tcp_sock_read();

    // Menu "&Connect": opens the socket; an exception from opening is ignored.
    void mn_server_connectClick();
    // Menu "&Disconnect", and the main window's destroy handler at exit: asks a logged-in
    // server to end the connection, waits (handling events) until it has or the wait time
    // has passed, warns when it has not, then closes the socket unless already closed.
    // A wait ended by end_wait gives no warning. The view, if any, follows the wait.
    void mn_server_disconnectClick(Tdisconnect_wait_view* wait_view = nullptr);
    // The same command with its own wait, and without the warning when the wait runs
    // out: before the machine sleeps, which waits for nobody.
    void disconnect_within(int32_t wait_seconds);
    // Ends a running disconnect wait at once (the user does not want to wait, or an exit
    // signal came); outside a wait it does nothing.
    void end_wait() { wait_end_requested_ = waiting_; }

    // Closes the socket; when it was closed already without the client noticing (a state
    // reported after the end), runs the disconnect handling itself, so that state and
    // socket never disagree.
    void close_connection() override;
    // Who is told when the connection ends unasked; none: nobody.
    void set_events(Tclient_events* events) { events_ = events; }

    // Tsocket_events
    void on_lookup() override { tcp_sock_lookup(); }
    void on_connecting() override { tcp_sock_connecting(); }
    void on_connect() override { tcp_sock_connect(); }
    void on_disconnect() override { tcp_sock_disconnect(); }
    void on_read() override { tcp_sock_read(); }
    // A failed attempt: the window shows "disconnected" again, as the state it never left.
    void on_failed() override;

    // The traffic display, put back to its start-up values when a connection ends.
    void set_traffic_view(Ttraffic_view* traffic) { traffic_ = traffic; }
    // "&Server locations..." Done while an attempt is under way (client state 1 with the
    // socket still busy): the attempt ends, so the new location can be applied.
    void end_attempt();

private:
    // What the window shows at start: no line, no traffic.
    void show_no_connection();
    // False when the wait was ended by end_wait.
    bool wait_for_disconnect(int64_t t0, int32_t wait_seconds, Tdisconnect_wait_view* wait_view);
    void disconnect(int32_t wait_seconds, bool warn, Tdisconnect_wait_view* wait_view);

    Tclient_socket& socket_;
    Tio_qvp3& engine_;
    Tstatus& status_;
    Tapp_services& app_;
    Tclock& clock_;
    int32_t wait_seconds_;
    Tclient_events* events_ = nullptr;
    Ttraffic_view* traffic_ = nullptr;
    bool user_disconnect_ = false;  // inside "&Disconnect": the end was asked for
    bool waiting_ = false;
    bool wait_end_requested_ = false;
};
