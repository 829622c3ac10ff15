#pragma once
// The command line of qvt. Every option is one row of the table in command_line.cpp and,
// where it carries a choice into the run, one field of Tqvt_command_line. The whole line is
// read and checked before anything is done: a run never starts, and no running instance is
// asked, on a line that is partly wrong.

#include <QStringList>
#include <string>

// What the options ask of the run (fields are added with their options).
struct Tqvt_command_line {
    // What the run does: start the client, one command to the running instance, or the
    // usage history printed.
    enum class Tcommand { start, online, offline, status, show, connect, disconnect, usage, autostart };
    Tcommand command = Tcommand::start;
    bool json = false;         // with status: as JSON
    bool wait = false;         // with online/offline: until the line is up (down)
    double wait_seconds = 90;  // with wait: how long at most (as nmcli waits by default)
    QString since;             // with usage: from this day on (as given, checked)
    bool csv = false;          // with usage: the sessions as CSV
    bool month = false;        // with usage: one calendar month with its budget and cost
    QString which_month;       // with month: "YYYY-MM" as given; empty: the current one
    // A window-system option chose the platform (-platform offscreen): a start then needs no
    // DISPLAY or WAYLAND_DISPLAY.
    bool platform_chosen = false;
    QString autostart;       // "on" or "off": write or remove the autostart entry, then end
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

// Reads the arguments (the program's name first). The window system's own options (-platform,
// -display, -style...) are passed over, as Qt takes them later; unknown options, stray
// arguments, a missing or malformed value, two commands at once and an option without the
// command it belongs to are a usage error.
Tcommand_line_verdict parse_command_line(const QStringList& arguments);

// Writes the verdict's texts to standard output and standard error.
void print_verdict(const Tcommand_line_verdict& verdict);
