#pragma once
// The monthly budget while the client runs: the month's use (the recorded sessions plus
// the running one), the notices at the warning level and at 100 % (once per month and
// level in a run), and with `hangup` on the hangup at 100 %, warned one report before,
// which "Stay online" lifts for the running session.
//
// The running session counts what each traffic report adds to the server's online time
// and totals, in the month the wall clock shows at that report. The month only moves
// forward: a clock set back across a month's end changes nothing, so no second counts
// twice; a DST change moves no month's edge past a report.
//
// A level is told once per month and budget: with a notice memory (the history) also
// across runs.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "history/usage_month.h"
#include "history/usage_tracker.h"
#include "protocol/client_events.h"
#include "protocol/line_budget.h"
#include "settings/budget_settings.h"

struct Tbudget_notice {
    enum class Tkind {
        level,           // the use reached `percent` of the budget (the warning level or 100)
        hangup_warning,  // the next report reaches 100 %: hanging up then ("Stay online")
        hangup,          // 100 % reached: cmd_offline queued (told once per session)
    };
    Tkind kind;
    int32_t percent = 0;
    Tmonth month;
    Tuse use;
    Tbudget budget;
    bool operator==(const Tbudget_notice&) const = default;
};

// How much of the budget `use` takes, in whole percent (the larger of minutes and
// volume); 0 without a limit.
int32_t used_percent(const Tuse& use, const Tbudget& budget);
// Whether `use` is at or past `percent` of a limit that is set.
bool reaches(const Tuse& use, const Tbudget& budget, int32_t percent);

// The budget's notices as texts (Qt-free; the desktop shows them): marked texts with %1,
// %2 for their arguments, so that a translation can place them.
struct Tbudget_note_text {
    std::string_view summary;
    std::vector<std::string> summary_args;
    std::string_view body;
    std::vector<std::string> body_args;  // the month's use, the month
    // With the arguments in, untranslated.
    std::string english_summary() const;
    std::string english_body() const;
};
Tbudget_note_text budget_note_text(const Tbudget_notice& notice);
// "312 of 600 min, 20480 of 102400 KB, 15.29 EUR" for the tooltip and the status line;
// only what is set.
std::string month_use_text(const Tuse& use, const Tbudget& budget);

class Tbudget_monitor final : public Tclient_events, public Tline_budget {
public:
    // The recorded sessions' use in that month; `with_open`: also sessions still open in
    // the history (at the start those of a program that died; later the running one,
    // which this counts itself).
    using Trecorded = std::function<Tuse(Tmonth month, bool with_open)>;
    using Ttell = std::function<void(const Tbudget_notice&)>;

    Tbudget_monitor(const Twall_clock& clock, Trecorded recorded, Ttell tell);

    // Where the notices told are kept across runs (the history): those told in a month,
    // and keeping one. Without it a level is told once per month in a run.
    using Tnotices_told = std::function<std::vector<std::string>(Tmonth)>;
    using Tkeep_notice = std::function<void(Tmonth, const std::string&)>;
    void set_notice_memory(Tnotices_told told, Tkeep_notice keep);

    void set_budget(const Tbudget& budget);
    const Tbudget& budget() const { return budget_; }
    // The month of the last look (the current one) and its use so far.
    Tmonth month();
    Tuse month_use();
    // Reads the recorded sessions again (the history changed under it, e.g. at start).
    void reload();
    // Lifts the budget hangup for the running session.
    void stay_online();
    bool lifted() const { return lifted_; }

    // --- Tclient_events ---
    void states_set(uint32_t client_state, uint32_t line_state, int32_t channels) override;
    void traffic_report(const Ttraffic_figures& figures) override;
    void autohangup_evaluated(const Tautohangup_outcome&) override {}
    void incoming_call(std::string_view) override {}
    void connection_lost() override;

    // --- Tline_budget ---
    bool hangup_due(const Ttraffic_figures& figures, uint32_t client_state) override;

private:
    void look(int64_t now);  // moves to the month the clock shows, never back
    void end_session();
    void check_levels();
    Tbudget_notice notice(Tbudget_notice::Tkind kind, int32_t percent) const;
    // A level's key: the level and the budget it is of ("80% of 600 min/0 KB"), so that a
    // new budget's levels are new notices.
    std::string level_key(int32_t percent) const;
    void recall_told();  // told_ from the memory, for the month and the budget
    void tell_level(int32_t percent);

    const Twall_clock& clock_;
    Trecorded recorded_;
    Ttell tell_;
    Tnotices_told notices_told_;
    Tkeep_notice keep_notice_;
    Tbudget budget_;
    bool loaded_ = false;
    Tmonth month_;
    Tuse recorded_use_;  // the month's sessions before the running one
    Tuse running_;       // the running session's part in this month
    bool session_ = false;
    Ttraffic_figures last_{};     // the running session's last report
    Tuse last_step_;              // what the last report added
    std::array<bool, 2> told_{};  // warning level, 100 %: told this month
    bool lifted_ = false;
    bool warned_ = false;   // the hangup warning was told this session
    bool hung_up_ = false;  // the hangup was told this session
};
