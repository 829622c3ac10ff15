#pragma once
// What the client has just done, told to the additions that follow it (desktop
// notifications, the bus interface, the tray picture, a usage history). Each call comes
// after the step it reports has done its own work. A receiver only watches: it must not
// queue commands, change the states, show a modal box or run an event loop, so that the
// client behaves the same with or without one. Without a receiver nothing is told.

#include <cstdint>
#include <string_view>

#include "protocol/traffic_figures.h"

// What one evaluation of the automatic hangup did: which tests queued cmd_offline, and
// the idle counts and interval it left behind.
struct Tautohangup_outcome {
    bool upload_idle = false;    // the upload count reached the interval
    bool download_idle = false;  // the download count reached the interval
    bool online_time = false;    // the online-time limit was passed
    int32_t up_idle_count = 0;
    int32_t down_idle_count = 0;
    int32_t interval = 0;

    bool hung_up() const { return upload_idle || download_idle || online_time; }
};

// What the server refused: the login (cmd_auth_failed), a command (cmd_refused), or the
// client itself by speaking another protocol version.
enum class Tserver_refusal { login, command, protocol_version };

class Tclient_events {
public:
    // The state machine's client state, line state or channel count was set (also when it
    // did not change; nested runs tell each step).
    virtual void states_set(uint32_t client_state, uint32_t line_state, int32_t channels) = 0;
    // A traffic report was shown (before the automatic hangup looked at it).
    virtual void traffic_report(const Ttraffic_figures& figures) = 0;
    // The automatic hangup evaluated a report (only while "&Automatic hangup" is checked).
    virtual void autohangup_evaluated(const Tautohangup_outcome& outcome) = 0;
    // An incoming call was added to the calls list (before the optional box is shown).
    virtual void incoming_call(std::string_view call_line) = 0;
    // The connection to the server ended without the user's "&Disconnect" (or the exit)
    // asking for it.
    virtual void connection_lost() = 0;
    // The user asked for a command (online, offline, channel two, shutdown, disconnect),
    // before it is queued or, for the disconnect, before its wait. Most watchers need not.
    virtual void command_asked(int32_t /*command*/) {}
    // The user asked for a connection ("&Connect", from any control), before it is opened.
    virtual void connect_asked() {}
    // The server refused (told before the connection is closed and the box is shown).
    virtual void server_refused(Tserver_refusal) {}

protected:
    ~Tclient_events() = default;
};
