#pragma once
// `qvt --usage [--since YYYY-MM-DD] [--csv]`: the usage history printed from the database,
// without a window or a display, also while another qvt records into it.

#include <optional>

// Runs the command when the arguments ask for it and returns its exit status; otherwise
// none, and the program starts as usual.
std::optional<int> run_usage_command(int argc, char** argv);
