#include "core/connection.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/shown_text.h"
#include "protocol/qvp3.h"

Tconnection::Tconnection(Tclient_socket& socket, Tio_qvp3& engine, Tstatus& status, Tapp_services& app, Tclock& clock,
                         int32_t disconnect_wait_seconds)
    : socket_(socket),
      engine_(engine),
      status_(status),
      app_(app),
      clock_(clock),
      wait_seconds_(disconnect_wait_seconds) {}

void Tconnection::tcp_sock_lookup() { status_.show_client_text(QVT_TEXT("qvt", "looking up server IP...")); }

void Tconnection::tcp_sock_connecting() {
    status_.set_client_state(cs_disconnected);
    status_.show_client_text(QVT_TEXT("qvt", "connecting to server..."));  // replaces the state's own text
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
    show_no_connection();
    // An attempt ended by close(): the state never left 1, so nothing else replaces
    // "connecting to server...".
    if (!was_connected) status_.show_client_text(QVT_TEXT("qvt", "disconnected"));
    if (events_ && was_connected && !user_disconnect_) events_->connection_lost();
}

void Tconnection::show_no_connection() {
    // Nothing the server reported holds once the connection is gone: the line, its
    // channels and its figures go back to what the window shows at start.
    status_.set_line_state(ls_closed);
    status_.set_channel_count(0);
    status_.clear_traffic();
    if (!traffic_) return;
    for (const Ttraffic_label label : traffic_value_labels)
        traffic_->set_label(label, "0");
    traffic_->set_bar(Ttraffic_bar::pb_down, 0);
    traffic_->set_bar(Ttraffic_bar::pb_up, 0);
    traffic_->set_online_time("0:00:00");
}

void Tconnection::on_failed() {
    show_no_connection();
    // The state never left 1, so nothing else replaces "connecting to server...".
    status_.show_client_text(QVT_TEXT("qvt", "disconnected"));
}

void Tconnection::end_attempt() {
    if (status_.client_state() == cs_disconnected && socket_.is_active()) socket_.close();
}

void Tconnection::tcp_sock_read() { engine_.tcp_sock_read(socket_); }

void Tconnection::mn_server_connectClick() {
    try {
        socket_.open();
    } catch (...) {
        // A failed open leaves the client disconnected; the user may try again.
    }
}

void Tconnection::mn_server_disconnectClick(Tdisconnect_wait_view* wait_view) {
    disconnect(wait_seconds_, true, wait_view);
}

void Tconnection::disconnect_within(int32_t wait_seconds) { disconnect(wait_seconds, false, nullptr); }

void Tconnection::disconnect(int32_t wait_seconds, bool warn, Tdisconnect_wait_view* wait_view) {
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
        engine_.enqueue(cmd_disconnect, nullptr, 0, Tcommand_origin::asked);
        const bool waited_out = wait_for_disconnect(t0, wait_seconds, wait_view);
        if (warn && waited_out && status_.client_state() != cs_disconnected)
            app_.message_box(QVT_TEXT("qvt", "Unable to cleanly disconnect from the server."),
                             QVT_TEXT("qvt", "connection warning"));
    }
    if (status_.client_state() != cs_disconnected) close_connection();
}

void Tconnection::close_connection() {
    socket_.close();
    if (status_.client_state() != cs_disconnected) tcp_sock_disconnect();
}

bool Tconnection::wait_for_disconnect(int64_t t0, int32_t wait_seconds, Tdisconnect_wait_view* wait_view) {
    // A wait may nest (a handler inside it runs "&Disconnect" again); a request to end the
    // inner one ends the outer one too.
    const bool outer = std::exchange(waiting_, true);
    if (!outer) wait_end_requested_ = false;
    struct Tend {
        Tconnection& c;
        Tdisconnect_wait_view* view;
        bool outer;
        ~Tend() {
            c.waiting_ = outer;
            if (!outer) c.wait_end_requested_ = false;
            if (view) view->wait_finished();
        }
    } end{*this, wait_view, outer};
    if (wait_view) wait_view->wait_started(wait_seconds);

    // Sleeps on events (the server's closing runs tcp_sock_disconnect, which ends the
    // wait); never longer than what is left of the wait time, and with a view to keep up
    // to date, never longer than a second.
    for (;;) {
        if (status_.client_state() == cs_disconnected) return true;
        if (wait_end_requested_) return false;
        const int64_t elapsed = clock_.now_seconds() - t0;
        const int64_t left = wait_seconds - elapsed;
        if (left <= 0) return true;
        if (wait_view) wait_view->wait_progress(static_cast<int32_t>(elapsed));
        const int64_t slice = wait_view ? 1 : left;
        app_.process_events(static_cast<int32_t>(std::min<int64_t>(slice * 1000, INT32_MAX)));
    }
}
