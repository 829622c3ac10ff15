// The monthly budget while the client runs, against a fake wall clock in a fixed zone:
// the month's use (recorded plus running), the notices once per month and level, the
// hangup at 100 % with its warning one report before and "Stay online", and the month's
// end and a clock set back never counting a second twice.

#include "history/budget_monitor.h"

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <vector>

#include "protocol/client_states.h"
#include "tests/unit/history/time_zone.h"

namespace {

class Tfake_clock final : public Twall_clock {
public:
    int64_t now_ms() const override { return ms; }
    int64_t ms = 0;
};

int64_t utc(int year, int month, int day, int h = 0, int m = 0, int s = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return int64_t(timegm(&t)) * 1000;
}

using K = Tbudget_notice::Tkind;

struct Trig {
    explicit Trig(Tbudget budget = {}) {
        monitor.set_budget(budget);
        monitor.reload();
    }
    Tzone zone{"Europe/Berlin"};
    Tfake_clock clock{};
    std::map<Tmonth, Tuse> recorded;  // what the history holds (closed sessions)
    std::vector<std::pair<Tmonth, bool>> asked;
    std::vector<Tbudget_notice> told;
    Tbudget_monitor monitor{clock,
                            [this](Tmonth m, bool with_open) {
                                asked.emplace_back(m, with_open);
                                return recorded[m];
                            },
                            [this](const Tbudget_notice& n) { told.push_back(n); }};
    uint32_t client = cs_online;
    int32_t secs = 0, down = 0;
    int hangups = 0;

    void line_up() { monitor.states_set(client, ls_established, 1); }
    void line_down() { monitor.states_set(cs_connected, ls_closed, 0); }
    // One report `seconds` after the last, the server's counters moved on as much.
    void report(int seconds = 3, int32_t bytes = 0) {
        clock.ms += seconds * 1000;
        secs += seconds;
        down += bytes;
        const Ttraffic_figures f{0, 0, down, 0, 0, 0, secs};
        monitor.traffic_report(f);
        if (monitor.hangup_due(f, client)) ++hangups;
    }
    std::vector<K> kinds() const {
        std::vector<K> k;
        for (const auto& n : told)
            k.push_back(n.kind);
        return k;
    }
};

Tbudget minutes(int32_t m, bool hangup = false) {
    Tbudget b;
    b.minutes = m;
    b.hangup = hangup;
    return b;
}

TEST(BudgetMonitor, MonthUseIsRecordedPlusRunningAndEndedSessionsStay) {
    Trig rig(minutes(600));
    rig.clock.ms = utc(2026, 3, 10, 8);
    rig.recorded[{2026, 3}] = {600, 2048, 1024, 2};
    rig.monitor.reload();
    EXPECT_EQ(rig.asked.back(), (std::pair<Tmonth, bool>{{2026, 3}, true}));  // at start: also the open ones
    rig.line_up();
    // A client that logs in to a line already up an hour: the first report counts it all,
    // as the history records it.
    rig.secs = 3600 - 3;
    rig.report(3, 4096);
    EXPECT_EQ(rig.monitor.month_use(), (Tuse{4200, 2048 + 4096, 1024, 3}));
    rig.report(3, 1024);
    rig.line_down();
    rig.line_up();
    rig.secs = 0;
    rig.down = 0;
    rig.report(60, 0);
    EXPECT_EQ(rig.monitor.month_use().online_secs, 600 + 3603 + 60);
    EXPECT_EQ(rig.monitor.month_use().sessions, 4);
    // A counter of the server that went back started again: its new value is added.
    rig.secs = -7;
    rig.report(10);
    EXPECT_EQ(rig.monitor.month_use().online_secs, 600 + 3603 + 60 + 3);
}

TEST(BudgetMonitor, NoticesOncePerMonthAndLevel) {
    Trig rig(minutes(10));
    rig.clock.ms = utc(2026, 3, 31, 21, 40);  // 23:40 CEST
    rig.monitor.reload();
    rig.line_up();
    for (int i = 0; i < 200; ++i)
        rig.report(3);  // 10 minutes
    ASSERT_EQ(rig.told.size(), 2u);
    EXPECT_EQ(rig.told[0].kind, K::level);
    EXPECT_EQ(rig.told[0].percent, 80);
    EXPECT_EQ(rig.told[0].use.online_secs, 480);
    EXPECT_EQ(rig.told[1].percent, 100);
    EXPECT_EQ(rig.told[1].month, (Tmonth{2026, 3}));
    rig.report(3);
    rig.line_down();
    rig.line_up();
    rig.report(3);
    EXPECT_EQ(rig.told.size(), 2u);  // not again this month, nor in a new session
    // April: both levels again, counted from April's first report.
    rig.clock.ms = utc(2026, 3, 31, 22, 0, 1);
    rig.report(0);
    EXPECT_EQ(rig.monitor.month(), (Tmonth{2026, 4}));
    for (int i = 0; i < 200; ++i)
        rig.report(3);
    ASSERT_EQ(rig.told.size(), 4u);
    EXPECT_EQ(rig.told[2].percent, 80);
    EXPECT_EQ(rig.told[3].percent, 100);
    EXPECT_EQ(rig.told[3].month, (Tmonth{2026, 4}));
}

// With the history as its memory, a level told in one run is not told again in the next
// run of the same month; a new budget's levels are new notices.
TEST(BudgetMonitor, NoticesOncePerMonthAcrossRuns) {
    std::map<Tmonth, std::vector<std::string>> memory;
    const auto run = [&](Tbudget budget, int reports) {
        Trig rig(budget);
        rig.monitor.set_notice_memory([&](Tmonth m) { return memory[m]; },
                                      [&](Tmonth m, const std::string& key) { memory[m].push_back(key); });
        rig.clock.ms = utc(2026, 3, 10, 8);
        rig.recorded[{2026, 3}] = {420, 0, 0, 1};  // 7 of 10 minutes
        rig.monitor.reload();
        rig.line_up();
        for (int i = 0; i < reports; ++i)
            rig.report(3);
        std::vector<int32_t> percents;
        for (const auto& n : rig.told)
            percents.push_back(n.percent);
        return percents;
    };
    EXPECT_EQ(run(minutes(10), 20), (std::vector<int32_t>{80}));   // 8 of 10 minutes
    EXPECT_EQ(run(minutes(10), 20), (std::vector<int32_t>{}));     // the next run: told already
    EXPECT_EQ(run(minutes(10), 80), (std::vector<int32_t>{100}));  // only the new level
    EXPECT_EQ(run(minutes(10), 80), (std::vector<int32_t>{}));
    EXPECT_EQ(run(minutes(20), 300), (std::vector<int32_t>{80, 100}));  // a larger budget: its own levels
    EXPECT_EQ(memory[(Tmonth{2026, 3})].size(), 4u);
}

TEST(BudgetMonitor, PastBothLevelsAtStartTellsOnlyTheHigher) {
    Trig rig(minutes(10));
    rig.clock.ms = utc(2026, 3, 10, 8);
    rig.recorded[{2026, 3}] = {900, 0, 0, 1};
    rig.monitor.reload();
    rig.line_up();
    rig.report(3);
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_EQ(rig.told[0].percent, 100);
}

TEST(BudgetMonitor, VolumeBudgetCountsDownAndUp) {
    Tbudget b;
    b.kilobytes = 100;
    b.warn_percent = 50;
    Trig rig(b);
    rig.clock.ms = utc(2026, 3, 10, 8);
    rig.line_up();
    rig.report(3, 49 * 1024);
    EXPECT_TRUE(rig.told.empty());
    rig.report(3, 1024);
    ASSERT_EQ(rig.told.size(), 1u);
    EXPECT_EQ(rig.told[0].percent, 50);
    EXPECT_EQ(used_percent(rig.monitor.month_use(), b), 50);
}

TEST(BudgetMonitor, HangupAtTheBudgetWarnedOneReportBefore) {
    Trig rig(minutes(1, true));
    rig.clock.ms = utc(2026, 3, 10, 8);
    rig.line_up();
    std::vector<int> hangups_after;
    for (int i = 0; i < 22; ++i) {
        rig.report(3);
        hangups_after.push_back(rig.hangups);
    }
    // 57 s: the next report reaches 60 s. 60 s: hang up, and at every report after.
    EXPECT_EQ(rig.kinds(), (std::vector<K>{K::level, K::hangup_warning, K::level, K::hangup}));
    EXPECT_EQ(rig.told[1].use.online_secs, 57);
    EXPECT_EQ(hangups_after[18], 0);
    EXPECT_EQ(hangups_after[19], 1);
    EXPECT_EQ(hangups_after[21], 3);
}

TEST(BudgetMonitor, StayOnlineLiftsTheHangupForThisSessionOnly) {
    Trig rig(minutes(1, true));
    rig.clock.ms = utc(2026, 3, 10, 8);
    rig.line_up();
    for (int i = 0; i < 19; ++i)
        rig.report(3);
    ASSERT_EQ(rig.kinds().back(), K::hangup_warning);
    rig.monitor.stay_online();
    for (int i = 0; i < 10; ++i)
        rig.report(3);
    EXPECT_EQ(rig.hangups, 0);
    rig.line_down();
    rig.line_up();
    rig.report(3);
    EXPECT_EQ(rig.hangups, 1);
    EXPECT_EQ(rig.kinds().back(), K::hangup);
}

TEST(BudgetMonitor, NoHangupWhereItDoesNotApply) {
    struct Row {
        const char* name;
        Tbudget budget;
        uint32_t client;
        int hangups;
        size_t notices;
    };
    Tbudget cost_only;
    cost_only.cost_per_minute = 500;
    cost_only.hangup = true;
    for (const Row& r : {
             Row{"HangupOff", minutes(1, false), cs_online, 0, 2},
             // Another client holds the line: this client's offline would not close it.
             Row{"NotOnlineHere", minutes(1, true), cs_connected, 0, 2},
             Row{"DialingHere", minutes(1, true), cs_dialing, 0, 2},
             Row{"NoLimitSet", cost_only, cs_online, 0, 0},
             Row{"Unset", Tbudget{}, cs_online, 0, 0},
         }) {
        Trig rig(r.budget);
        rig.client = r.client;
        rig.clock.ms = utc(2026, 3, 10, 8);
        rig.line_up();
        for (int i = 0; i < 30; ++i)
            rig.report(3);
        EXPECT_EQ(rig.hangups, r.hangups) << r.name;
        EXPECT_EQ(rig.told.size(), r.notices) << r.name;
    }
}

TEST(BudgetMonitor, RunningSessionAcrossTheMonthsEndSplitsAtTheReport) {
    Trig rig(minutes(600));
    rig.clock.ms = utc(2026, 3, 31, 21, 59);  // 23:59 CEST
    rig.recorded[{2026, 3}] = {1000, 0, 0, 1};
    rig.recorded[{2026, 4}] = {0, 0, 0, 0};
    rig.monitor.reload();
    rig.line_up();
    for (int i = 0; i < 20; ++i)
        rig.report(3);
    // The reports at 23:59:03 to 23:59:57 are March's, the one at 0:00:00 April's.
    EXPECT_EQ(rig.monitor.month(), (Tmonth{2026, 4}));
    EXPECT_EQ(rig.monitor.month_use().online_secs, 3);
    EXPECT_EQ(rig.asked.back(), (std::pair<Tmonth, bool>{{2026, 4}, false}));  // the running one not from the history
    rig.report(3);
    EXPECT_EQ(rig.monitor.month_use().online_secs, 6);
}

TEST(BudgetMonitor, ClockSetBackNeverCountsTwice) {
    struct Row {
        const char* name;
        int64_t start;
        int64_t set_back_ms;
        Tmonth month_after;
        int64_t month_secs;  // of the 240 s online
    };
    for (const Row& r : {
             // 57 s before local midnight, then April; set back into March, the month stays
             // April: 57 s in March, 183 s in April, none twice.
             Row{"AcrossTheMonthsEnd", utc(2026, 3, 31, 21, 59), 10 * 60'000, Tmonth{2026, 4}, 183},
             Row{"WithinTheMonth", utc(2026, 3, 10, 8), 3600'000, Tmonth{2026, 3}, 240},
             // The night Berlin leaves summer time: 2:00-3:00 local happens twice.
             Row{"DaylightSavingEnds", utc(2026, 10, 25, 0, 58), 0, Tmonth{2026, 10}, 240},
         }) {
        Trig rig(minutes(600));
        rig.clock.ms = r.start;
        rig.monitor.reload();
        rig.line_up();
        for (int i = 0; i < 40; ++i)
            rig.report(3);
        rig.clock.ms -= r.set_back_ms;
        for (int i = 0; i < 40; ++i)
            rig.report(3);
        EXPECT_EQ(rig.monitor.month(), r.month_after) << r.name;
        EXPECT_EQ(rig.monitor.month_use().online_secs, r.month_secs) << r.name;
    }
}

TEST(BudgetMonitor, TextsSayWhatIsSet) {
    Tbudget b = minutes(600);
    b.cost_per_minute = 490;  // 0.049
    b.currency = "EUR";
    EXPECT_EQ(month_use_text({312 * 60 + 59, 10 * 1024 * 1024, 0, 4}, b), "312 of 600 min, 10240 KB, 15.34 EUR");
    EXPECT_EQ(month_use_text({60, 0, 0, 1}, Tbudget{}), "1 min, 0 KB");
    b.kilobytes = 20480;
    EXPECT_EQ(month_use_text({0, 0, 2048, 0}, b), "0 of 600 min, 2 of 20480 KB, 0.00 EUR");
    const Tbudget_notice n{K::hangup, 100, {2026, 3}, {36000, 0, 0, 9}, minutes(600, true)};
    EXPECT_EQ(budget_note_text(n).english_body(),
              "Hanging up: monthly budget used up (600 of 600 min, 0 KB in 2026-03).");
}

}  // namespace
