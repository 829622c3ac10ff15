#include "desktop/desktop_model.h"

#include <array>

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

}  // namespace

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
        session_ = {};
        return {{Tnote::Tkind::line_up, "Line established",
                 line_state == ls_manually_opened ? "The ISDN line was opened by hand." : "The ISDN line is up.",
                 false}};
    }
    last_hangup_reasons_.clear();
    return {{Tnote::Tkind::line_down, "Line closed",
             "Online " + hms(session_.online_secs) + ", " + kilobytes(session_.down_bytes) + " down, " +
                 kilobytes(session_.up_bytes) + " up.",
             false}};
}

void Tnote_planner::traffic_report(const Ttraffic_figures& figures) {
    if (line_up_) session_ = figures;
}

bool idle_warning_due(const Tautohangup_outcome& o) {
    if (o.hung_up() || o.interval < 2) return false;
    return o.up_idle_count == o.interval - 1 || o.down_idle_count == o.interval - 1;
}

std::string hangup_reasons(const Tautohangup_outcome& o) {
    std::string reasons;
    const auto add = [&](bool fired, std::string_view why) {
        if (!fired) return;
        if (!reasons.empty()) reasons += ", ";
        reasons += why;
    };
    add(o.download_idle, "download idle");
    add(o.upload_idle, "upload idle");
    add(o.online_time, "online-time limit");
    return reasons;
}

std::vector<Tnote> Tnote_planner::autohangup_evaluated(const Tautohangup_outcome& o) {
    if (o.hung_up()) {
        // Every report queues the hangup again while the condition holds; one note says so.
        std::string reasons = hangup_reasons(o);
        if (reasons == last_hangup_reasons_) return {};
        last_hangup_reasons_ = reasons;
        return {{Tnote::Tkind::hangup, "Automatic hangup", "Hanging up: " + reasons + ".", false}};
    }
    last_hangup_reasons_.clear();
    if (!idle_warning_due(o)) return {};
    std::string idle;
    if (o.down_idle_count == o.interval - 1) idle = "download";
    if (o.up_idle_count == o.interval - 1) idle += idle.empty() ? "upload" : " and upload";
    return {{Tnote::Tkind::idle_warning, "Line idle: hanging up at the next report",
             "The " + idle + " stayed below its limit for " + std::to_string(o.interval - 1) + " of " +
                 std::to_string(o.interval) + " reports.",
             true}};
}

std::vector<Tnote> Tnote_planner::incoming_call(std::string_view call_line) {
    return {{Tnote::Tkind::call, "Incoming ISDN call", std::string(call_line), false}};
}

std::vector<Tnote> Tnote_planner::connection_lost() {
    line_up_ = false;
    last_hangup_reasons_.clear();
    return {{Tnote::Tkind::lost, "Connection to the server lost", "The client is disconnected.", false}};
}

std::string status_line(const Tclient_snapshot& s) {
    const Ttraffic_figures& t = s.traffic;
    std::string line = s.client_text + ", line " + s.line_text + ", " + std::to_string(s.channels) +
                       (s.channels == 1 ? " channel" : " channels");
    line += ", online " + hms(t.online_secs);
    line += ", down " + std::to_string(t.down_rate) + " B/s (" + kilobytes(t.down_bytes) + ")";
    line += ", up " + std::to_string(t.up_rate) + " B/s (" + kilobytes(t.up_bytes) + ")";
    line += s.automatic_hangup ? ", automatic hangup on" : ", automatic hangup off";
    if (s.reconnect_in >= 0)
        line += ", reconnecting in " + std::to_string(s.reconnect_in) + " s";
    else if (s.reconnect)
        line += ", reconnect on";
    return line;
}
