#include "core/reconnect_policy.h"

#include <algorithm>
#include <cmath>

int64_t Treconnect_policy::delay_ms(int32_t n, double u) {
    // The step doubles from the first wait up to the maximum; past it the shift would
    // only overflow.
    const int32_t doublings = std::clamp(n - 1, 0, 16);
    const int64_t step = std::min(max_delay_ms, first_delay_ms << doublings);
    const double spread = 1.0 + jitter * (2.0 * std::clamp(u, 0.0, 1.0) - 1.0);
    return std::clamp<int64_t>(std::llround(static_cast<double>(step) * spread), 1, max_delay_ms);
}

void Treconnect_policy::set_enabled(bool on) {
    enabled_ = on;
    if (!on) {
        // The wake's own connect is the start-up's, not a retry: it stays.
        if (!wake_pending_) cancel();
        return;
    }
    if (lost_ && !due_ms_ && may_schedule()) schedule_next();
}

void Treconnect_policy::connect_asked() {
    wanted_ = true;
    refused_ = false;
    lost_ = false;
    under_way_ = false;
    wake_pending_ = false;
    attempts_ = 0;
    cancel();
}

void Treconnect_policy::disconnect_asked() {
    wanted_ = false;
    lost_ = false;
    under_way_ = false;
    wake_pending_ = false;
    cancel();
}

void Treconnect_policy::logged_in() {
    attempts_ = 0;
    lost_ = false;
    under_way_ = false;
    wake_pending_ = false;
    cancel();
}

void Treconnect_policy::connection_lost() {
    under_way_ = false;
    lost_ = true;
    if (enabled_ && may_schedule() && !due_ms_) schedule_next();
}

void Treconnect_policy::attempt_failed() {
    if (!under_way_) return;  // the user's own attempt: the box told it, nothing follows
    under_way_ = false;
    lost_ = true;
    if (enabled_ && may_schedule()) schedule_next();
}

void Treconnect_policy::refused() {
    refused_ = true;
    lost_ = false;
    under_way_ = false;
    wake_pending_ = false;
    cancel();
}

void Treconnect_policy::network_lost() {
    network_down_ = true;
    // An attempt under way is ended with the network (no failure is reported for it); the
    // network's return tries again.
    if (under_way_) {
        under_way_ = false;
        lost_ = true;
    }
    cancel();
}

void Treconnect_policy::network_back() {
    if (!network_down_) return;  // a change between two kinds of network
    network_down_ = false;
    if (asleep_) return;
    if (wake_pending_) {
        schedule_at(clock_.now_ms());
        return;
    }
    if (lost_ && enabled_ && may_schedule()) {
        attempts_ = 0;
        schedule_next();
    }
}

void Treconnect_policy::going_to_sleep() {
    asleep_ = true;
    wake_pending_ = false;
    under_way_ = false;
    cancel();
}

void Treconnect_policy::woke() {
    asleep_ = false;
    wanted_ = true;
    refused_ = false;
    lost_ = false;
    under_way_ = false;
    attempts_ = 0;
    wake_pending_ = true;
    if (network_down_)
        cancel();
    else
        schedule_at(clock_.now_ms());
}

std::optional<int32_t> Treconnect_policy::seconds_left() const {
    if (!due_ms_) return std::nullopt;
    const int64_t left = std::max<int64_t>(0, *due_ms_ - clock_.now_ms());
    return static_cast<int32_t>((left + 999) / 1000);
}

bool Treconnect_policy::take_due(bool blocked) {
    if (!due_ms_ || clock_.now_ms() < *due_ms_ || blocked) return false;
    cancel();
    wake_pending_ = false;
    under_way_ = true;
    ++attempts_;
    return true;
}

void Treconnect_policy::schedule_next() { schedule_at(clock_.now_ms() + delay_ms(attempts_ + 1, random_.unit())); }
