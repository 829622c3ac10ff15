#pragma once
// The history as text, without Qt: the terminal's tables, the month against its budget and
// the sessions as CSV. The command line prints them; the window exports the same CSV.

#include <cstdint>
#include <string>
#include <vector>

#include "history/usage_month.h"
#include "history/usage_types.h"
#include "settings/budget_settings.h"

// Online time, volume and sessions of one local day or month.
struct Tusage_period {
    std::string period;  // local "YYYY-MM-DD" or "YYYY-MM"
    int64_t online_secs = 0;
    int64_t down_bytes = 0;
    int64_t up_bytes = 0;
    int32_t sessions = 0;
};

namespace usage_text {

// Hours without wrapping, then minutes and seconds: 3725 gives "1:02:05".
std::string hours_minutes_seconds(int64_t seconds);
// UTC, ISO 8601 to the second: "2026-12-06T11:00:00Z".
std::string utc_text(int64_t ms);
// A cost as text: "15.29 EUR".
std::string cost_text(Tprice cost, const Tbudget& budget);

// The CSV's columns, in order (the README lists them).
std::string sessions_csv_header(bool with_cost = false);
// One RFC 4180 line per session after the header, each ended by CRLF; times in UTC, ISO
// 8601; an open session has no end. With a cost per minute set, a last column `cost`
// (the session's online time at it).
void append_sessions_csv(std::string& out, const std::vector<Tsession_record>& sessions, const Tbudget& budget = {});

// The per-day table: a heading, a line per day, a total.
void append_day_table(std::string& out, const std::vector<Tusage_period>& days);
// One month's days (those of `days` in it), with their cost when the budget has a price.
void append_month_days(std::string& out, Tmonth month, const std::vector<Tusage_period>& days, const Tbudget& budget);
// The month's use against the budget, one figure a line.
void append_month_summary(std::string& out, Tmonth month, const Tuse& use, const Tbudget& budget);

}  // namespace usage_text
