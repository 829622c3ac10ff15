#pragma once
// `qvt --usage [--since YYYY-MM-DD] [--csv] [--month [YYYY-MM]]`: the usage history printed from the database,
// without a window or a display, also while another qvt records into it.

#include <QString>

// `since`: empty for all of it. `month`: one month (`which_month` "YYYY-MM", empty: this
// one) with the budget and cost of the settings file. Returns the exit status (2: a bad
// day or month).
int run_usage_command(const QString& since, bool csv, bool month, const QString& which_month, int argc, char** argv);
