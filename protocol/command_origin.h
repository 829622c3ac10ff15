#pragma once
// Why a command is queued. The queue treats commands by where they come from: the server
// can provoke any number of its follow-ups, the user only presses so often.

#include <cstdint>

enum class Tcommand_origin : uint8_t {
    // Login, connect, the refresh and status timers, the automatic hangup (whose two
    // limits in one report send two): kept in order, and dropped by a full queue.
    routine,
    // Follows from a server report (a state machine entry action, the budget's hangup):
    // not queued again while the same command still waits for its acknowledgement, and
    // the first to go when the queue is full.
    provoked,
    // The user or the exit asked for it: sent before anything else that is due, and never
    // dropped for want of room.
    asked,
};
