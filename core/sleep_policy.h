#pragma once
// What the client does around the machine's sleep: while it is logged in it holds a delay
// lock of the system's login manager, so that before the machine sleeps it can hang up the
// line this client asked for and leave the server cleanly (the line costs money by the
// minute, and a sleeping client cannot hang it up). The login manager waits at most its
// own delay limit for the lock to go, so the server is given less than that.

#include <cstdint>
#include <optional>

// The lock is worth holding: there is a login to end.
bool sleep_lock_wanted(uint32_t client_state);

struct Tsleep_plan {
    bool send_offline = false;  // queue cmd_offline first
    bool disconnect = false;    // then ask the server to end the connection
    friend bool operator==(const Tsleep_plan&, const Tsleep_plan&) = default;
};

// This client asked for the line (it dials or is online), or the line is up and the
// setting `offline_before_sleep` says to hang it up anyway: cmd_offline. A logged-in
// client then disconnects; one that is only connected just closes.
Tsleep_plan plan_sleep(uint32_t client_state, uint32_t line_state, bool offline_before_sleep);

// Whole seconds the server is given to end the connection before sleep, from the login
// manager's delay limit in microseconds (none: its default of 5 s): a second less than the
// limit, so that the lock goes before the limit passes, and at least one.
int32_t sleep_wait_seconds(std::optional<uint64_t> delay_limit_us);
