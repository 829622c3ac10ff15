#pragma once
// The runtime record: the few values that live for the whole run and that several parts
// of the client share. A plain record without operations.

#include <cstdint>

struct Truntime {
    int32_t up_idle_count = 0;
    int32_t down_idle_count = 0;
    bool startup_online_pending = true;
    bool user_minimized = false;
    bool minidisp_shown = false;
    bool startup_minimize_pending = true;
    uint32_t line_no = 1;  // this client's line; no other value is ever used
    int32_t read_depth = 0;
};
