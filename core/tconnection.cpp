#include "core/tconnection.h"

#include <algorithm>
#include <cstdint>

#include "protocol/qvp3.h"
#include "platform/shown_text.h"

Tconnection::Tconnection(Tclient_socket& socket, Tio_qvp3& engine, Tstatus& status,
                         Tstatus_view& view, Tapp_services& app, Tclock& clock,
                         int32_t disconnect_wait_seconds)
    : socket_(socket), engine_(engine), status_(status), view_(view), app_(app), clock_(clock),
      wait_seconds_(disconnect_wait_seconds) {}

void Tconnection::tcp_sock_lookup() { view_.set_client_text(QVT_TEXT("qvt", "looking up server IP...")); }

void Tconnection::tcp_sock_connecting() {
    status_.set_client_state(cs_disconnected);
    view_.set_client_text(QVT_TEXT("qvt", "connecting to server..."));  // replaces the state's own text
}

void Tconnection::tcp_sock_connect() {
    // Reset first, so that a new connection starts with a queue holding only cmd_connect.
    engine_.reset();
    status_.set_client_state(cs_server_found);
    engine_.enqueue(cmd_connect);
}

void Tconnection::tcp_sock_disconnect() {
    const bool was_connected = status_.client_state() != cs_disconnected;
    // The state first (it closes the mini display and stops the refresh), then the engine.
    status_.set_client_state(cs_disconnected);
    engine_.reset();
    if (events_ && was_connected && !user_disconnect_) events_->connection_lost();
}

void Tconnection::tcp_sock_read() { engine_.tcp_sock_read(socket_); }

void Tconnection::mn_server_connectClick() {
    try {
        socket_.open();
    } catch (...) {
        // A failed open leaves the client disconnected; the user may try again.
    }
}

void Tconnection::mn_server_disconnectClick() {
    // Restored on the way out: a nested loop of the wait may run a second "&Disconnect".
    const bool outer = user_disconnect_;
    user_disconnect_ = true;
    struct Trestore {
        bool& flag;
        bool value;
        ~Trestore() { flag = value; }
    } restore{user_disconnect_, outer};
    const int64_t t0 = clock_.now_seconds();
    const uint32_t state = status_.client_state();
    if (state != cs_disconnected && state != cs_server_found) {
        engine_.enqueue(cmd_disconnect);
        wait_for_disconnect(t0);
        if (status_.client_state() != cs_disconnected)
            app_.message_box(QVT_TEXT("qvt", "Unable to cleanly disconnect from the server."), QVT_TEXT("qvt", "connection warning"));
    }
    if (status_.client_state() != cs_disconnected) socket_.close();
}

void Tconnection::wait_for_disconnect(int64_t t0) {
    // Sleeps on events (the server's closing runs tcp_sock_disconnect, which ends the
    // wait); never longer than what is left of the wait time.
    for (;;) {
        if (status_.client_state() == cs_disconnected) return;
        const int64_t left = wait_seconds_ - (clock_.now_seconds() - t0);
        if (left <= 0) return;
        app_.process_events(static_cast<int32_t>(std::min<int64_t>(left * 1000, INT32_MAX)));
    }
}
