#pragma once
// `qvt --usage [--since YYYY-MM-DD] [--csv] [--month [YYYY-MM]]`: the usage history printed
// from the database, without a window, a display or Qt, also while another qvt records
// into it.

#include <optional>
#include <string>

#include "history/usage_month.h"

struct Tusage_command {
    std::optional<Tday> since;  // none: everything
    bool csv = false;           // the sessions as CSV
    bool month = false;         // one month with the budget and cost of the settings file
    std::string which_month;    // with month: "YYYY-MM" as given; empty: this one
};

// The usage command of a line that plainly is one: --usage with --since DAY (or
// --since=DAY, DAY a real YYYY-MM-DD), --csv, and --month with at most one month after
// it, each at most once, in any order, where the command line's reader (command_line.h)
// takes the same. Anything else is none and is left to that reader, which takes or
// refuses it with its own words.
std::optional<Tusage_command> plain_usage_command(int argc, char** argv);

// Prints the report to standard output, or a line on standard error. Returns the exit
// status: 0; 1 when the history cannot be read or the report not written; 2 for a bad
// month or options that do not go together.
int run_usage_command(const Tusage_command& command);

// The report's module (qvt-usage-report.so: SQLite, no Qt), which the executable and the
// commands' module load for a usage line: neither links a database library.
struct Tusage_report_module {
    // The report of a line that plainly is a usage command (plain_usage_command), with
    // its exit status; -1 for any other line.
    int (*run_plain)(int argc, char** argv);
    int (*run)(const Tusage_command& command);
};

// The module's one entry.
using Tusage_report_entry = const Tusage_report_module*();
inline constexpr const char* usage_report_entry = "qvt_usage_report";
