#pragma once
// `qvt --usage [--since YYYY-MM-DD] [--csv]`: the usage history printed from the database,
// without a window or a display, also while another qvt records into it.

#include <QString>

// `since`: empty for all of it. Returns the exit status (2: a bad day).
int run_usage_command(const QString& since, bool csv, int argc, char** argv);
