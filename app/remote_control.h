#pragma once
// The command line's control of the running instance (--online, --offline [--wait],
// --status [--json], --show) and the second start that raises the first. Both run before
// any window system is opened, so that scripts work without a display.

#include <QByteArray>
#include <optional>

class Tinstance_lock;

struct Tremote_command {
    QByteArray request;  // "online", "offline", "status", "show", "connect", "disconnect"
    bool json = false;   // --status --json
    // --online/--offline --wait: after the command, until this client's line is up (down),
    // at most this many seconds.
    std::optional<double> wait_seconds = std::nullopt;
};

// Sends the command to the instance of this user and display and prints its answer:
// 0 when done, 1 with a line on standard error when no instance runs, it refused, or the
// line did not come up (go down) in time.
int run_remote_command(const Tremote_command& command);

// A start while the lock is held elsewhere: asks the running instance to show itself.
// 0 when it did, 1 with a message when it did not answer.
int raise_running_instance(const Tinstance_lock& lock, int argc, char** argv);
