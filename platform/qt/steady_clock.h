#pragma once
// The protocol's clock on a monotonic source: whole seconds since an arbitrary start.

#include <chrono>

#include "platform/clock.h"

class Tsteady_clock final : public Tclock {
public:
    int64_t now_seconds() const override {
        using namespace std::chrono;
        return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
    }
};
