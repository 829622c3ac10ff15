#pragma once
// The desktop integration's own logic, free of Qt: which tray picture stands for the
// client's states, which notifications a run of events calls for and what they say, and
// the one-line status text of the command line. The Qt side (desktop.h) only delivers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/client_events.h"

// What the bus methods and the command line can ask for.
enum class Tcontrol { online, offline, autohangup_on, autohangup_off, show, connect, disconnect, reconnect };

// The five tray pictures.
enum class Ttray_picture { disconnected, connected, dialing, online_one, online_two };

// Disconnected until the server is found; online (by channel count) while the line is up
// or this client is online; dialing while this client dials or hangs up or the line dials
// or closes; otherwise connected with the line closed.
Ttray_picture tray_picture(uint32_t client_state, uint32_t line_state, int32_t channels);
std::string_view tray_picture_name(Ttray_picture picture);  // "online-two", ...

// An argument of a note's text: data shown as it is, or marked texts (QVT_TEXT) that are
// translated where shown and joined by ", ".
struct Tnote_arg {
    std::string data;
    std::vector<std::string_view> marked;
    friend bool operator==(const Tnote_arg&, const Tnote_arg&) = default;
};

// A note's text: a marked text with %1, %2... for its arguments, so that a translation
// can place them. english() is the text with the arguments in, untranslated.
struct Tnote_text {
    std::string_view format;
    std::vector<Tnote_arg> args;
    std::string english() const;
    friend bool operator==(const Tnote_text&, const Tnote_text&) = default;
};

// Puts args into format in one pass ("%N" for the Nth, from 1, up to 9), so that an
// argument that holds "%1" itself (a call's line from the server) stays as it is.
std::string fill_note_text(std::string_view format, const std::vector<std::string>& args);

// One desktop notification. Texts are plain; the Qt side escapes them for the server's
// markup.
struct Tnote {
    enum class Tkind {
        call,
        line_up,
        line_down,
        lost,
        idle_warning,
        hangup,
        budget_level,
        budget_warning,
        budget_hangup,
        sleep
    };
    Tkind kind;
    Tnote_text summary;
    Tnote_text body;
    bool stay_online_action = false;  // offers "Stay online"
    friend bool operator==(const Tnote&, const Tnote&) = default;
};

// Follows the client's events and says which notifications they call for. It keeps the
// figures of the line's session (from its last traffic report) for the closing note.
class Tnote_planner {
public:
    std::vector<Tnote> states_set(uint32_t client_state, uint32_t line_state);
    void traffic_report(const Ttraffic_figures& figures);
    std::vector<Tnote> autohangup_evaluated(const Tautohangup_outcome& outcome);
    std::vector<Tnote> incoming_call(std::string_view call_line);
    std::vector<Tnote> connection_lost();

private:
    bool line_up_ = false;
    Ttraffic_figures session_{};
    std::string last_hangup_reasons_;  // not told twice in a row
};

// True when a direction's idle count just reached interval - 1: the next idle report
// hangs up.
bool idle_warning_due(const Tautohangup_outcome& outcome);
// "download idle, online-time limit" for what fired.
std::string hangup_reasons(const Tautohangup_outcome& outcome);

// The calendar month's use while a monthly budget is set.
struct Tmonth_snapshot {
    bool shown = false;  // a budget or a cost is set
    int32_t minutes = 0;
    int32_t kilobytes = 0;
    int32_t budget_minutes = 0;  // 0: none
    std::string text;            // "312 of 600 min, 20480 KB, 15.29 EUR"
    friend bool operator==(const Tmonth_snapshot&, const Tmonth_snapshot&) = default;
};

// What the bus properties and "--status" show.
struct Tclient_snapshot {
    uint32_t client_state = 1;
    std::string client_text = "disconnected";
    uint32_t line_state = 0;
    std::string line_text = "closed";
    int32_t channels = 0;
    Ttraffic_figures traffic{};
    bool automatic_hangup = false;
    bool reconnect = false;     // the setting `reconnect`
    int32_t reconnect_in = -1;  // seconds until the next attempt; -1: none scheduled
    Tmonth_snapshot month;
    friend bool operator==(const Tclient_snapshot&, const Tclient_snapshot&) = default;
};

// "ONLINE, line ESTABLISHED, 2 channels, online 0:05:12, down 1200 B/s (4 KB), up 30 B/s
// (1 KB), automatic hangup on", then ", reconnecting in 4 s" while an attempt is
// scheduled, or ", reconnect on" while the setting is on, and with a budget ", this month
// 312 of 600 min, ...".
std::string status_line(const Tclient_snapshot& s);
