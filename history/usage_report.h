#pragma once
// The history as text for the window: the sessions as CSV for its export and the online
// time as the terminal shows it (both as usage_text.h writes them).

#include <QDate>
#include <QTextStream>
#include <vector>

#include "history/usage_types.h"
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
