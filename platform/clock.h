#pragma once
// Whole seconds for the protocol's timing (retries, the disconnect wait). Backed by a
// monotonic clock, so a wall clock stepped back by the system cannot stall a retry.

#include <cstdint>

class Tclock {
public:
    virtual ~Tclock() = default;
    virtual int64_t now_seconds() const = 0;
};
