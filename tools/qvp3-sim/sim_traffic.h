#pragma once
// The line's simulated traffic: bursts of a few reports alternate with idle spells long
// enough for a client's automatic hangup (by default 3 idle reports under 20 B/s) to fire.

#include <cstdint>
#include <random>

#include "protocol/traffic_figures.h"

class Tsim_traffic {
public:
    explicit Tsim_traffic(uint32_t seed) : rng_(seed) {}

    // Starts a new online period: totals and averages back to 0, a burst first.
    void restart();
    // The next report, `interval` seconds after the previous one, `online_secs` into the period.
    Ttraffic_figures next(double interval, int32_t online_secs);
    // True while the current report belongs to an idle spell.
    bool idle() const { return idle_; }

private:
    int32_t draw(int32_t low, int32_t high);
    static int32_t clamp32(double v);

    std::mt19937 rng_;
    bool idle_ = false;
    int reports_left_ = 0;  // in the current burst or idle spell
    double down_avg_ = 0, up_avg_ = 0;
    double down_total_ = 0, up_total_ = 0;
};
