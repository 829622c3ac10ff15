#pragma once
// Turns what the client is told (states, traffic reports, automatic hangup outcomes) and
// what its user asks for (offline, disconnect, exit) into usage records. It only collects:
// `take_batch` hands what changed to whoever writes it, so nothing here touches a disk
// and the receive path pays for a few assignments per report.
//
// A session is one run of the line seen by this client: it opens when the client is
// logged in and the line is up (established or opened by hand), and ends when the line
// leaves those states or the client stops seeing it (connection gone, program exit).

#include <cstdint>

#include "history/usage_types.h"
#include "protocol/client_events.h"

// Wall-clock time in UTC milliseconds since 1970.
class Twall_clock {
public:
    virtual int64_t now_ms() const = 0;

protected:
    ~Twall_clock() = default;
};

class Tusage_tracker final : public Tclient_events {
public:
    // How many reports a request to go offline stays the likely reason for the line going
    // down: with other clients still on the line the server keeps it up, and a later end
    // is theirs.
    static constexpr int request_reports = 5;

    explicit Tusage_tracker(const Twall_clock& clock) : clock_(clock) {}

    // --- Tclient_events ---
    void states_set(uint32_t client_state, uint32_t line_state, int32_t channels) override;
    void traffic_report(const Ttraffic_figures& figures) override;
    void autohangup_evaluated(const Tautohangup_outcome& outcome) override;
    void incoming_call(std::string_view) override {}
    void connection_lost() override;
    // cmd_offline and cmd_disconnect: the likely reason for the line's or the
    // connection's end.
    void command_asked(int32_t command) override;

    // --- what the user asked for ---
    void offline_asked();
    // The monthly budget queued the hangup.
    void budget_hangup_asked();
    // "&Disconnect" was asked for: the connection's end that follows is the user's.
    void set_disconnect_asked(bool asked) { disconnect_asked_ = asked; }
    bool disconnect_asked() const { return disconnect_asked_; }
    // True while the client closes the line and the connection before the machine sleeps:
    // whatever ends the session meanwhile ends it as sleep.
    void set_sleeping(bool sleeping) { sleeping_ = sleeping; }
    // The program is ending: a session still open ends as a program exit.
    void program_exiting();

    bool session_open() const { return open_; }
    // What changed since the last call (sessions in their current state, new reports).
    Tusage_batch take_batch();

private:
    void open_session(int64_t now);
    void close_session(int64_t now, Tsession_end end);

    const Twall_clock& clock_;
    bool open_ = false;
    bool dirty_ = false;  // the current session changed since the last batch
    Tsession_record session_;
    int64_t next_key_ = 1;
    Tusage_batch batch_;
    Tsession_end request_ = Tsession_end::open;  // the last hangup asked for, if any
    int request_age_ = 0;                        // reports since it was asked
    bool disconnect_asked_ = false;
    bool sleeping_ = false;
    bool exiting_ = false;
};
