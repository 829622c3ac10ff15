/*
 * Links the budget monitor with the desktop integration, in both directions. A notice is turned
 * into a notification with a kind, a summary and a body, while callbacks let the desktop fetch the
 * month's figures, pass on the choice to stay online and learn of a changed budget. The callbacks
 * hold references, so the desktop and the monitor must still exist whenever one is called.
 */
#include "app/budget_glue.h"

#include "app/qvt_program.h"

void show_budget_notice(Tdesktop& desktop, const Tbudget_notice& notice) {
    const Tbudget_note_text text = budget_note_text(notice);
    const Tnote::Tkind kind = notice.kind == Tbudget_notice::Tkind::hangup_warning ? Tnote::Tkind::budget_warning
                              : notice.kind == Tbudget_notice::Tkind::hangup       ? Tnote::Tkind::budget_hangup
                                                                                   : Tnote::Tkind::budget_level;
    const auto args = [](const std::vector<std::string>& data) {
        std::vector<Tnote_arg> out;
        for (const std::string& d : data)
            out.push_back({d, {}});
        return out;
    };
    desktop.budget_notice(kind, {text.summary, args(text.summary_args)}, {text.body, args(text.body_args)});
}

void wire_budget(Tdesktop& desktop, Tqvt_program& program) {
    Tbudget_monitor& monitor = program.budget_monitor();
    desktop.set_month_source([&monitor] {
        const Tuse use = monitor.month_use();
        const Tbudget& b = monitor.budget();
        Tmonth_snapshot s;
        s.shown = b.set();
        // Whole minutes, rounded down: 3599 seconds give 59. The cap comes before the cast, so a
        // huge total stays at INT32_MAX.
        s.minutes = static_cast<int32_t>(std::min<int64_t>(use.online_secs / 60, INT32_MAX));
        s.kilobytes = static_cast<int32_t>(std::min<int64_t>(use.kilobytes(), INT32_MAX));
        s.budget_minutes = b.minutes;
        if (s.shown) s.text = month_use_text(use, b);
        return s;
    });
    desktop.set_budget_stay_online([&monitor] { monitor.stay_online(); });
    program.on_budget_changed([&desktop] { desktop.month_changed(); });
}
