#pragma once
// The history as text: per-day totals for the terminal and the sessions as CSV (the
// command line prints them, the window exports the CSV).

#include <QDate>
#include <QTextStream>
#include <filesystem>
#include <optional>
#include <vector>

#include "history/usage_store.h"
#include "settings/budget_settings.h"

// The CSV's columns, in order (the README lists them).
QString sessions_csv_header(bool with_cost = false);
// One RFC 4180 line per session; times in UTC, ISO 8601; an open session has no end.
// With a cost per minute set, a last column `cost` (the session's online time at it).
void write_sessions_csv(QTextStream& out, const std::vector<Tsession_record>& sessions, const Tbudget& budget = {});

// Hours without wrapping, then minutes and seconds: 3725 gives "1:02:05".
QString hours_minutes_seconds(int64_t seconds);

// Local midnight at the start of `day`, in UTC milliseconds.
int64_t local_day_start_ms(const QDate& day);

struct Tusage_query {
    std::optional<QDate> since;   // none: everything
    bool csv = false;             // the sessions as CSV instead of the per-day totals
    std::optional<Tmonth> month;  // one month's days and its use against the budget
    Tbudget budget;               // for the month and the cost
};

// A cost as text: "15.29 EUR".
QString cost_text(Tprice cost, const Tbudget& budget);
// The month's use against the budget, one figure a line.
void write_month_summary(QTextStream& out, Tmonth month, const Tuse& use, const Tbudget& budget);

// Prints from the database (which it opens for reading, beside any program recording into
// it). Returns the exit status: 0, or 1 with the reason on `err`.
int print_usage(const std::filesystem::path& file, const Tusage_query& query, QTextStream& out, QTextStream& err);
