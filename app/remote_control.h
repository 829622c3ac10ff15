#pragma once
// The command line's control of the running instance (--online, --offline, --status
// [--json], --show) and the second start that raises the first. Both run before any
// window system is opened, so that scripts work without a display.

#include <QStringList>
#include <optional>

class Tinstance_lock;

struct Tremote_command {
    QByteArray request;  // "online", "offline", "status", "show"
    bool json = false;   // --status --json
};

// The control option among the arguments (the program's name first); none: a normal start.
std::optional<Tremote_command> remote_command(const QStringList& arguments);

// Sends the command to the instance of this user and display and prints its answer:
// 0 when done, 1 with a line on standard error when no instance runs or it refused.
int run_remote_command(const Tremote_command& command, int argc, char** argv);

// A start while the lock is held elsewhere: asks the running instance to show itself.
// 0 when it did, 1 with a message when it did not answer.
int raise_running_instance(const Tinstance_lock& lock, int argc, char** argv);
