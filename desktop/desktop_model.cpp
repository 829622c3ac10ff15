/*
 * Turns the client's raw states and figures into what the desktop shows: the tray picture, the
 * notes and the one-line status. The planner remembers whether the line is up, the session's last
 * figures and the last hangup reasons, and compares new reports with them so that repeats give no
 * second note; it therefore has to see the reports in order. A note's text stays split into format
 * and arguments until fill_note_text joins them.
 */
#include "desktop/desktop_model.h"

#include <array>

#include "platform/shown_text.h"
#include "protocol/client_states.h"
#include "protocol/format.h"

namespace {

bool line_is_up(uint32_t line) { return line == ls_established || line == ls_manually_opened; }

std::string hms(int32_t seconds) {
    std::array<char, 14> text{};
    format_hms(seconds, text);
    return text.data();
}

std::string kilobytes(int32_t bytes) { return std::to_string(bytes / 1024) + " KB"; }

Tnote_text fixed(std::string_view text) { return {text, {}}; }
Tnote_arg data(std::string text) { return {std::move(text), {}}; }

}  // namespace

// Replaces %1 to %9 by the argument of that number: "%1 of %2" with "4" and "5" gives "4 of 5". A
// number beyond the arguments is left as written, as are %0 and a % at the end. Inserted text is
// not scanned again, so a %2 inside an argument stays as it is.
std::string fill_note_text(std::string_view format, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(format.size());
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
            const size_t n = static_cast<size_t>(format[i + 1] - '1');
            if (n < args.size()) {
                out += args[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

std::string Tnote_text::english() const {
    std::vector<std::string> filled;
    for (const Tnote_arg& a : args) {
        // With marked pieces present the argument's data is ignored; two pieces join as "download
        // idle, upload idle".
        if (a.marked.empty()) {
            filled.push_back(a.data);
            continue;
        }
        std::string joined;
        for (const std::string_view piece : a.marked)
            joined += (joined.empty() ? "" : ", ") + std::string(piece);
        filled.push_back(joined);
    }
    return fill_note_text(format, filled);
}

// The order of the tests decides: a client hanging up while the line is still established shows as
// online, since the line is tested before the dialing states. Fewer than two channels, even 0,
// give the picture for one.
Ttray_picture tray_picture(uint32_t client_state, uint32_t line_state, int32_t channels) {
    if (client_state == cs_disconnected) return Ttray_picture::disconnected;
    // Before the login the line's state is not known yet (or left from the last connection).
    if (client_state == cs_server_found) return Ttray_picture::connected;
    if (line_is_up(line_state) || client_state == cs_online)
        return channels >= 2 ? Ttray_picture::online_two : Ttray_picture::online_one;
    if (client_state == cs_dialing || client_state == cs_hanging_up || line_state == ls_dialing ||
        line_state == ls_closing)
        return Ttray_picture::dialing;
    return Ttray_picture::connected;
}

// tray_icon builds a resource path from these names, so a new or changed name needs an SVG to
// match.
std::string_view tray_picture_name(Ttray_picture picture) {
    switch (picture) {
    case Ttray_picture::disconnected: return "disconnected";
    case Ttray_picture::connected: return "connected";
    case Ttray_picture::dialing: return "dialing";
    case Ttray_picture::online_one: return "online-one";
    case Ttray_picture::online_two: return "online-two";
    }
    return "disconnected";
}

std::vector<Tnote> Tnote_planner::states_set(uint32_t client_state, uint32_t line_state) {
    // Without a connection the line's state is stale: only a reported one counts.
    if (client_state == cs_disconnected || client_state == cs_server_found) return {};
    // Closing is on the way down: the line is closed when the server says so.
    if (line_state == ls_closing) return {};
    const bool up = line_is_up(line_state);
    if (up == line_up_) return {};
    line_up_ = up;
    if (up) {
        // Without this, a session that closes before its first report would be told with the
        // figures of the one before.
        session_ = {};
        return {{Tnote::Tkind::line_up, fixed(QVT_TEXT("qvt", "Line established")),
                 fixed(line_state == ls_manually_opened ? QVT_TEXT("qvt", "The ISDN line was opened by hand.")
                                                        : QVT_TEXT("qvt", "The ISDN line is up.")),
                 false}};
    }
    last_hangup_reasons_.clear();
    return {{Tnote::Tkind::line_down,
             fixed(QVT_TEXT("qvt", "Line closed")),
             {QVT_TEXT("qvt", "Online %1, %2 KB down, %3 KB up."),
              {data(hms(session_.online_secs)), data(std::to_string(session_.down_bytes / 1024)),
               data(std::to_string(session_.up_bytes / 1024))}},
             false}};
}

void Tnote_planner::traffic_report(const Ttraffic_figures& figures) {
    // line_up_ stays true while the line is closing, so late reports still count; once it is
    // closed, further reports no longer touch the totals.
    if (line_up_) session_ = figures;
}

bool idle_warning_due(const Tautohangup_outcome& o) {
    // With an interval of 5 the warning is due at a count of 4. An interval of 1 would make it due
    // at a count of 0, before any idle report, hence the lower bound of 2.
    if (o.hung_up() || o.interval < 2) return false;
    return o.up_idle_count == o.interval - 1 || o.down_idle_count == o.interval - 1;
}

namespace {

std::vector<std::string_view> hangup_reason_texts(const Tautohangup_outcome& o) {
    std::vector<std::string_view> reasons;
    if (o.download_idle) reasons.push_back(QVT_TEXT("qvt", "download idle"));
    if (o.upload_idle) reasons.push_back(QVT_TEXT("qvt", "upload idle"));
    if (o.online_time) reasons.push_back(QVT_TEXT("qvt", "online-time limit"));
    return reasons;
}

}  // namespace

std::string hangup_reasons(const Tautohangup_outcome& o) {
    return Tnote_text{"%1", {{{}, hangup_reason_texts(o)}}}.english();
}

std::vector<Tnote> Tnote_planner::autohangup_evaluated(const Tautohangup_outcome& o) {
    if (o.hung_up()) {
        // Every report queues the hangup again while the condition holds; one note says so.
        std::string reasons = hangup_reasons(o);
        // Compared as text: "download idle" a second time is silent, while "download idle, upload
        // idle" after it gives a new note.
        if (reasons == last_hangup_reasons_) return {};
        last_hangup_reasons_ = reasons;
        return {{Tnote::Tkind::hangup,
                 fixed(QVT_TEXT("qvt", "Automatic hangup")),
                 {QVT_TEXT("qvt", "Hanging up: %1."), {{{}, hangup_reason_texts(o)}}},
                 false}};
    }
    // A report without a hangup ends the run, so the same reasons are told again the next time.
    last_hangup_reasons_.clear();
    if (!idle_warning_due(o)) return {};
    const bool down = o.down_idle_count == o.interval - 1;
    const bool up = o.up_idle_count == o.interval - 1;
    const std::string_view format =
        down && up ? QVT_TEXT("qvt", "The download and upload stayed below its limit for %1 of %2 reports.")
        : down     ? QVT_TEXT("qvt", "The download stayed below its limit for %1 of %2 reports.")
                   : QVT_TEXT("qvt", "The upload stayed below its limit for %1 of %2 reports.");
    return {{Tnote::Tkind::idle_warning,
             fixed(QVT_TEXT("qvt", "Line idle: hanging up at the next report")),
             {format, {data(std::to_string(o.interval - 1)), data(std::to_string(o.interval))}},
             true}};
}

std::vector<Tnote> Tnote_planner::incoming_call(std::string_view call_line) {
    // The call line goes in as an argument, so a % in it is not read as a placeholder.
    return {{Tnote::Tkind::call,
             fixed(QVT_TEXT("qvt", "Incoming ISDN call")),
             {"%1", {data(std::string(call_line))}},
             false}};
}

std::vector<Tnote> Tnote_planner::connection_lost() {
    // states_set ignores a disconnected client, so the line is marked down here; otherwise a line
    // found up after the next login would give no note.
    line_up_ = false;
    last_hangup_reasons_.clear();
    return {{Tnote::Tkind::lost, fixed(QVT_TEXT("qvt", "Connection to the server lost")),
             fixed(QVT_TEXT("qvt", "The client is disconnected.")), false}};
}

std::string status_line(const Tclient_snapshot& s) {
    const Ttraffic_figures& t = s.traffic;
    std::string line = s.client_text + ", line " + s.line_text + ", " + std::to_string(s.channels) +
                       (s.channels == 1 ? " channel" : " channels");
    line += ", online " + hms(t.online_secs);
    line += ", down " + std::to_string(t.down_rate) + " B/s (" + kilobytes(t.down_bytes) + ")";
    line += ", up " + std::to_string(t.up_rate) + " B/s (" + kilobytes(t.up_bytes) + ")";
    line += s.automatic_hangup ? ", automatic hangup on" : ", automatic hangup off";
    // A countdown takes the place of "reconnect on"; 0 seconds still counts as one.
    if (s.reconnect_in >= 0)
        line += ", reconnecting in " + std::to_string(s.reconnect_in) + " s";
    else if (s.reconnect)
        line += ", reconnect on";
    if (s.month.shown) line += ", this month " + s.month.text;
    return line;
}
