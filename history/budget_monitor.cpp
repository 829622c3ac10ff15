/*
 * Adds up the month's online time and traffic against the budget and decides when to tell the user
 * and when to hang up. The total has two parts: look picks the month and reads the recorded use,
 * traffic_report grows the running session's share, and end_session folds that share into the
 * recorded use. check_levels tells the level notices from this total as reports come in.
 * hangup_due judges the same total, not the figures passed to it, so traffic_report must have
 * taken them first.
 */
#include "history/budget_monitor.h"

#include <algorithm>

#include "platform/shown_text.h"
#include "protocol/client_states.h"

namespace {

bool line_up(uint32_t line_state) { return line_state == ls_established || line_state == ls_manually_opened; }
bool seeing(uint32_t client_state) { return client_state != cs_disconnected && client_state != cs_server_found; }

// What a counter of the server added since the last report; one that went back started
// again (a new count from 0).
int64_t step(int64_t now, int64_t before) {
    // A negative figure adds nothing. Otherwise 500 then 530 adds 30, and 500 then 20 adds 20, the
    // whole new count.
    if (now < 0) return 0;
    return now >= before ? now - before : now;
}

Tuse operator+(Tuse a, const Tuse& b) { return a += b; }

}  // namespace

// Widened to 64 bits before multiplying, with no division, so nothing is rounded away: 80 % of 600
// minutes is reached at exactly 28,800 seconds.
bool reaches(const Tuse& use, const Tbudget& b, int32_t percent) {
    // In whole numbers: secs * 100 >= percent * minutes * 60, and the same for KB.
    if (b.minutes > 0 && use.online_secs * 100 >= int64_t{percent} * b.minutes * 60) return true;
    if (b.kilobytes > 0 && use.kilobytes() * 100 >= int64_t{percent} * b.kilobytes) return true;
    return false;
}

int32_t used_percent(const Tuse& use, const Tbudget& b) {
    int64_t percent = 0;
    // Division rounds down: 35,999 seconds of 600 minutes give 99, not 100, in step with reaches.
    if (b.minutes > 0) percent = std::max<int64_t>(percent, use.online_secs * 100 / (int64_t{b.minutes} * 60));
    if (b.kilobytes > 0) percent = std::max<int64_t>(percent, use.kilobytes() * 100 / b.kilobytes);
    // The cap keeps a tiny limit with a large use inside int32_t.
    return static_cast<int32_t>(std::min<int64_t>(percent, 1'000'000));
}

std::string month_use_text(const Tuse& use, const Tbudget& b) {
    std::string text = std::to_string(use.online_secs / 60);
    if (b.minutes > 0) text += " of " + std::to_string(b.minutes);
    text += " min, " + std::to_string(use.kilobytes());
    if (b.kilobytes > 0) text += " of " + std::to_string(b.kilobytes);
    text += " KB";
    if (b.shows_cost()) {
        text += ", " + money_text(cost_of_seconds(use.online_secs, b.cost_per_minute));
        if (!b.currency.empty()) text += " " + b.currency;
    }
    return text;
}

namespace {

// "%1" to "%9" replaced in one pass, so that an argument holding "%1" stays as it is.
std::string fill(std::string_view format, const std::vector<std::string>& args) {
    std::string out;
    for (size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size() && format[i + 1] >= '1' && format[i + 1] <= '9') {
            const size_t n = size_t(format[i + 1] - '1');
            // A placeholder without an argument, and a % not followed by 1 to 9, are copied as
            // they stand: "%1 % used" with 80 gives "80 % used".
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

}  // namespace

std::string Tbudget_note_text::english_summary() const { return fill(summary, summary_args); }
std::string Tbudget_note_text::english_body() const { return fill(body, body_args); }

Tbudget_note_text budget_note_text(const Tbudget_notice& n) {
    std::vector<std::string> used{month_use_text(n.use, n.budget), n.month.text()};
    switch (n.kind) {
    case Tbudget_notice::Tkind::level:
        if (n.percent >= 100)
            return {QVT_TEXT("qvt", "Monthly budget used up"), {}, QVT_TEXT("qvt", "%1 in %2."), used};
        return {QVT_TEXT("qvt", "Monthly budget: %1 % used"),
                {std::to_string(n.percent)},
                QVT_TEXT("qvt", "%1 in %2."),
                used};
    case Tbudget_notice::Tkind::hangup_warning:
        return {QVT_TEXT("qvt", "Monthly budget: hanging up at the next report"),
                {},
                QVT_TEXT("qvt", "%1 in %2. \"Stay online\" keeps the line up for this session."),
                used};
    case Tbudget_notice::Tkind::hangup:
        return {QVT_TEXT("qvt", "Automatic hangup"),
                {},
                QVT_TEXT("qvt", "Hanging up: monthly budget used up (%1 in %2)."),
                used};
    }
    return {};
}

// The clock is kept by reference and must outlive the monitor. The history is not read here but at
// the first look.
Tbudget_monitor::Tbudget_monitor(const Twall_clock& clock, Trecorded recorded, Ttell tell)
    : clock_(clock), recorded_(std::move(recorded)), tell_(std::move(tell)) {}

void Tbudget_monitor::set_notice_memory(Tnotices_told told, Tkeep_notice keep) {
    notices_told_ = std::move(told);
    keep_notice_ = std::move(keep);
}

void Tbudget_monitor::set_budget(const Tbudget& budget) {
    // A new budget is a new count of levels: raised, its levels are new ones to tell.
    const bool changed = budget.minutes != budget_.minutes || budget.kilobytes != budget_.kilobytes ||
                         budget.warn_percent != budget_.warn_percent;
    budget_ = budget;
    // Only the limits and the warning level count as a change, not the hangup switch or the cost.
    // Before the first look there is nothing to recall; look does it then.
    if (changed && loaded_) recall_told();
}

std::string Tbudget_monitor::level_key(int32_t percent) const {
    // With a notice memory this text is kept and compared whole, so a change in its form makes
    // levels already told count as new.
    return std::to_string(percent) + "% of " + std::to_string(budget_.minutes) + " min/" +
           std::to_string(budget_.kilobytes) + " KB";
}

void Tbudget_monitor::recall_told() {
    told_ = {};
    if (!notices_told_) return;
    const std::vector<std::string> told = notices_told_(month_);
    const auto was_told = [&](int32_t percent) {
        return std::find(told.begin(), told.end(), level_key(percent)) != told.end();
    };
    told_ = {was_told(budget_.warn_percent), was_told(100)};
}

void Tbudget_monitor::tell_level(int32_t percent) {
    if (keep_notice_) keep_notice_(month_, level_key(percent));
    if (tell_) tell_(notice(Tbudget_notice::Tkind::level, percent));
}

void Tbudget_monitor::reload() {
    // Gets past look's early return. running_ survives, as look clears it only when loaded_ is
    // set.
    loaded_ = false;
    look(clock_.now_ms());
}

Tmonth Tbudget_monitor::month() {
    look(clock_.now_ms());
    return month_;
}

Tuse Tbudget_monitor::month_use() {
    look(clock_.now_ms());
    return recorded_use_ + running_;
}

void Tbudget_monitor::look(int64_t now) {
    const Tmonth shown = month_of(now);
    if (loaded_ && shown <= month_) return;
    // The running session's row in the history is what this counts itself.
    const bool with_open = !session_;
    // The month has moved on: what the session added so far belongs to the old one. last_ stays,
    // so a session at 3,000 seconds that next reports 3,060 adds only 60 to the new month.
    if (loaded_) running_ = {};
    month_ = shown;
    recorded_use_ = recorded_ ? recorded_(month_, with_open) : Tuse{};
    recall_told();
    loaded_ = true;
}

void Tbudget_monitor::stay_online() {
    if (session_) lifted_ = true;
}

void Tbudget_monitor::states_set(uint32_t client_state, uint32_t line_state, int32_t) {
    const bool up = seeing(client_state) && line_up(line_state);
    // Only a change matters; a repeated "up" must not reset the running count.
    if (up == session_) return;
    if (!up) {
        end_session();
        return;
    }
    look(clock_.now_ms());
    session_ = true;
    // Counting starts from zero, so the first report is added in full.
    last_ = {};
    last_step_ = {};
    running_ = {};
    running_.sessions = 1;
    lifted_ = warned_ = hung_up_ = false;
}

void Tbudget_monitor::connection_lost() { end_session(); }

void Tbudget_monitor::end_session() {
    if (!session_) return;
    // The history is not read again here, so the session's share has to move into the recorded
    // use. The return above makes a second end, such as connection_lost after a state change, add
    // nothing.
    recorded_use_ += running_;
    running_ = {};
    session_ = false;
    lifted_ = warned_ = hung_up_ = false;
}

void Tbudget_monitor::traffic_report(const Ttraffic_figures& f) {
    look(clock_.now_ms());
    if (!session_) return;
    last_step_ = {step(f.online_secs, last_.online_secs), step(f.down_bytes, last_.down_bytes),
                  step(f.up_bytes, last_.up_bytes), 0};
    last_ = f;
    running_ += last_step_;
    check_levels();
}

Tbudget_notice Tbudget_monitor::notice(Tbudget_notice::Tkind kind, int32_t percent) const {
    return {kind, percent, month_, recorded_use_ + running_, budget_};
}

void Tbudget_monitor::check_levels() {
    if (!budget_.any_limit()) return;
    const Tuse use = recorded_use_ + running_;
    // Past both at once (a start late in the month): only the higher is news.
    if (!told_[1] && reaches(use, budget_, 100)) {
        // The warning level is past too: kept as told, without a word of its own.
        if (!told_[0] && keep_notice_) keep_notice_(month_, level_key(budget_.warn_percent));
        told_ = {true, true};
        tell_level(100);
    } else if (!told_[0] && reaches(use, budget_, budget_.warn_percent)) {
        told_[0] = true;
        tell_level(budget_.warn_percent);
    }
}

bool Tbudget_monitor::hangup_due(const Ttraffic_figures&, uint32_t client_state) {
    if (!budget_.hangup || !budget_.any_limit() || !session_ || lifted_ || client_state != cs_online) return false;
    const Tuse use = recorded_use_ + running_;
    // True at later calls too while the use stays there; only the notice is held to one per
    // session.
    if (reaches(use, budget_, 100)) {
        if (!hung_up_ && tell_) tell_(notice(Tbudget_notice::Tkind::hangup, 100));
        hung_up_ = true;
        return true;
    }
    // Assumes the next report adds as much as the last: with 600 minutes (36,000 seconds), 35,950
    // used and a last step of 60, the forecast is 36,010 and the warning goes out; at 35,900 it
    // does not yet.
    if (!warned_ && reaches(use + last_step_, budget_, 100)) {
        warned_ = true;
        if (tell_) tell_(notice(Tbudget_notice::Tkind::hangup_warning, 100));
    }
    return false;
}
