#pragma once
// The simulated server: accepts clients, logs them in and shares one ISDN line among them.
// Line and client states are the client's own (Tclient_state, Tline_state).

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <memory>

#include "protocol/client_states.h"
#include "tools/qvp3-sim/sim_connection.h"
#include "tools/qvp3-sim/sim_log.h"
#include "tools/qvp3-sim/sim_options.h"
#include "tools/qvp3-sim/sim_traffic.h"

class Tsim_server : public QObject, private Tsim_handler {
    Q_OBJECT

public:
    Tsim_server(const Tsim_options& options, const Tsim_log& log, QObject* parent = nullptr);

    // Starts listening; on failure returns false with a sentence in `error`.
    bool listen(QString& error);
    QString address_text() const;

    // Ends the simulator: `farewell` (if not 0) goes to every client, each connection is
    // closed once its output is out, and the event loop quits when all are gone.
    void stop(int32_t farewell);

private:
    void handle_command(Tsim_connection& c, const Tqvp3& packet) override;
    void connection_closed(Tsim_connection& c) override;

    void accept_connections();
    // Stops accepting after a failed accept (errno `error`) until a client leaves.
    void pause_accepting(int error);
    void resume_accepting();
    void on_login(Tsim_connection& c, const Tqvp3& packet);
    bool credentials_good(const Tqvp3& packet) const;
    void on_online(Tsim_connection& c);
    void on_offline(Tsim_connection& c);
    void on_channel(Tsim_connection& c, int32_t channels);
    void on_status_request(Tsim_connection& c);

    // Takes the client off the line: it becomes 3, or `state_if_last` when it was the last
    // one using the line, which then hangs up.
    void leave_line(Tsim_connection& c, uint32_t state_if_last);
    void log_out(Tsim_connection& c);
    bool anyone_on_line(const Tsim_connection* except) const;
    void start_dialing();
    void line_up();
    void start_hangup();
    void line_closed();
    void set_line(uint32_t state, int32_t channels);

    void send_traffic();
    void send_call();
    Tsim_status status_of(const Tsim_connection& c) const;
    void push_status(Tsim_connection& c);
    void push_status_to_all();
    QList<Tsim_connection*> logged_in() const;
    static int milliseconds(double seconds);

    const Tsim_options& options_;
    const Tsim_log& log_;
    QTcpServer server_;
    QList<Tsim_connection*> connections_;
    int next_id_ = 1;
    bool stopping_ = false;
    // Readable when connections wait; disabled while out of descriptors, until a client
    // leaves or the retry timer fires.
    std::unique_ptr<QSocketNotifier> accept_notifier_;
    bool accept_pause_logged_ = false;
    QTimer accept_retry_timer_;

    uint32_t line_state_ = ls_closed;
    int32_t channels_ = 0;
    QTimer dial_timer_, hangup_timer_, traffic_timer_, calls_timer_, stop_deadline_;
    QElapsedTimer online_clock_;
    Tsim_traffic traffic_;
    int call_count_ = 0;
};
