#pragma once
// The command line of qvt. Every option is one row of the table in command_line.cpp and,
// where it carries a choice into the run, one field of Tqvt_command_line.

#include <QStringList>
#include <string>

// What the options ask of the run (fields are added with their options).
struct Tqvt_command_line {
    bool usage = false;      // print the usage history instead of starting
    QString since;           // with usage: from this day on (as given)
    bool csv = false;        // with usage: the sessions as CSV
    bool month = false;      // with usage: one calendar month with its budget and cost
    QString which_month;     // with month: "YYYY-MM" as given; empty: the current one
    QString autostart;       // "on" or "off" as given: write or remove the autostart entry, then end
    bool minimized = false;  // start with the main window minimized (the autostart entry's start)
};

struct Tcommand_line_verdict {
    enum class Tkind { run, exit_ok, exit_usage };
    Tkind kind = Tkind::run;
    std::string out;  // for standard output (help, version)
    std::string err;  // for standard error (what was wrong, then the usage)
    Tqvt_command_line options;
    int exit_code() const { return kind == Tkind::exit_usage ? 2 : 0; }
};

QStringList arguments_of(int argc, char** argv);

// Reads the arguments (the program's name first). Unknown options and stray arguments
// are a usage error.
Tcommand_line_verdict parse_command_line(const QStringList& arguments);

// "--help" and "--version" found before the application object exists, so that they
// answer without a display; anything else waits for the full parse, after the window
// system has taken its own options out of the arguments.
bool answers_before_application(const Tcommand_line_verdict& verdict);

// Writes the verdict's texts to standard output and standard error.
void print_verdict(const Tcommand_line_verdict& verdict);
