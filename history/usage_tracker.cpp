/*
 * Follows the client's states and traffic reports and makes session records of them, one open at a
 * time. A line seen as up opens the session, its loss closes it, and requests made before that (a
 * command, autohangup, the budget) are remembered to name the reason. Changes collect in batch_
 * until take_batch() hands them over.
 */
#include "history/usage_tracker.h"

#include <algorithm>

#include "protocol/client_states.h"
#include "protocol/qvp3_command.h"

namespace {

bool line_up(uint32_t line_state) { return line_state == ls_established || line_state == ls_manually_opened; }

// Without a logged-in connection the client sees no headers, so no line.
bool seeing(uint32_t client_state) { return client_state != cs_disconnected && client_state != cs_server_found; }

}  // namespace

void Tusage_tracker::states_set(uint32_t client_state, uint32_t line_state, int32_t channels) {
    if (exiting_) return;  // what the exit's disconnect shows is no new session
    // A disconnect asked for explains only the end of the connection it was asked in.
    const bool disconnect_asked = disconnect_asked_;
    if (!seeing(client_state)) disconnect_asked_ = false;
    const int64_t now = clock_.now_ms();
    const bool up = seeing(client_state) && line_up(line_state);
    if (!open_) {
        if (!up) return;
        open_session(now);
    }
    if (up) {
        session_.channels = std::max(session_.channels, channels);
        session_.self_online = session_.self_online || client_state == cs_online;
        session_.last_seen_ms = now;
        dirty_ = true;
        return;
    }
    // In request_, the value open means that no request is pending. The checks below go from weak
    // to strong: losing sight of the client overrules a request, and sleep overrules both.
    Tsession_end end = request_ != Tsession_end::open ? request_ : Tsession_end::other;
    if (!seeing(client_state)) {
        end = exiting_           ? Tsession_end::program_exit
              : disconnect_asked ? Tsession_end::disconnected
                                 : Tsession_end::connection_lost;
    }
    if (sleeping_) end = Tsession_end::sleep;
    close_session(now, end);
}

void Tusage_tracker::traffic_report(const Ttraffic_figures& f) {
    if (exiting_) return;
    const int64_t now = clock_.now_ms();
    // Reports are kept without a session too, under key 0.
    batch_.reports.push_back(
        {open_ ? session_.key : 0, now, f.down_rate, f.up_rate, f.down_bytes, f.up_bytes, f.online_secs});
    if (!open_) return;
    session_.online_secs = f.online_secs;
    session_.down_bytes = f.down_bytes;
    session_.up_bytes = f.up_bytes;
    session_.peak_down_rate = std::max(session_.peak_down_rate, f.down_rate);
    session_.peak_up_rate = std::max(session_.peak_up_rate, f.up_rate);
    session_.last_seen_ms = now;
    dirty_ = true;
    // A request that has not ended the line goes stale: it outlives request_reports reports and
    // the next one drops it, so a much later end is not put down to it.
    if (request_ != Tsession_end::open && ++request_age_ > request_reports) request_ = Tsession_end::open;
}

void Tusage_tracker::autohangup_evaluated(const Tautohangup_outcome& o) {
    if (!open_ || !o.hung_up()) return;
    // When both directions are idle, download is named.
    request_ = o.download_idle ? Tsession_end::autohangup_download
               : o.upload_idle ? Tsession_end::autohangup_upload
                               : Tsession_end::autohangup_time;
    request_age_ = 0;
}

void Tusage_tracker::connection_lost() {
    if (open_) close_session(clock_.now_ms(), sleeping_ ? Tsession_end::sleep : Tsession_end::connection_lost);
}

void Tusage_tracker::command_asked(int32_t command) {
    if (command == cmd_offline) offline_asked();
    // Remembered even without an open session, unlike an offline request; states_set() clears it
    // once the connection is gone.
    if (command == cmd_disconnect) disconnect_asked_ = true;
}

void Tusage_tracker::offline_asked() {
    if (!open_) return;
    request_ = Tsession_end::offline;
    request_age_ = 0;
}

void Tusage_tracker::budget_hangup_asked() {
    if (!open_) return;
    request_ = Tsession_end::budget_hangup;
    request_age_ = 0;
}

void Tusage_tracker::program_exiting() {
    // While this is set, states and reports are ignored, so no session opens after the last one is
    // closed.
    exiting_ = true;
    if (open_) close_session(clock_.now_ms(), Tsession_end::program_exit);
}

Tusage_batch Tusage_tracker::take_batch() {
    // The open session goes out as a copy under its key, so the store updates one row with each
    // later copy.
    if (dirty_) batch_.sessions.push_back(session_);
    dirty_ = false;
    Tusage_batch out = std::move(batch_);
    batch_ = {};
    return out;
}

void Tusage_tracker::open_session(int64_t now) {
    session_ = {};
    session_.key = next_key_++;
    session_.start_ms = now;
    session_.last_seen_ms = now;
    open_ = true;
    dirty_ = true;
    request_ = Tsession_end::open;
    request_age_ = 0;
}

void Tusage_tracker::close_session(int64_t now, Tsession_end end) {
    session_.end_ms = now;
    session_.last_seen_ms = now;
    session_.end = end;
    // The final copy; dirty_ is cleared below so that take_batch() does not add the session a
    // second time.
    batch_.sessions.push_back(session_);
    open_ = false;
    dirty_ = false;
    request_ = Tsession_end::open;
}
