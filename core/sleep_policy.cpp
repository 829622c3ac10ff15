/*
 * Turns the client and line state into what to do before the machine sleeps, and for how long;
 * plain functions that keep no state between calls.
 */
#include "core/sleep_policy.h"

#include <algorithm>

#include "protocol/client_states.h"

namespace {

constexpr uint64_t default_limit_us = 5'000'000;
// Longer limits are allowed by the login manager, but the user closed the lid.
constexpr int32_t longest_wait_seconds = 10;

bool logged_in(uint32_t client_state) { return client_state != cs_disconnected && client_state != cs_server_found; }

}  // namespace

bool sleep_lock_wanted(uint32_t client_state) { return logged_in(client_state); }

Tsleep_plan plan_sleep(uint32_t client_state, uint32_t line_state, bool offline_before_sleep) {
    Tsleep_plan plan;
    if (!logged_in(client_state)) {
        // With no login there is nothing to take offline; a found server still has a connection to
        // close.
        plan.disconnect = client_state == cs_server_found;
        return plan;
    }
    const bool asked_by_this_client = client_state == cs_dialing || client_state == cs_online;
    const bool line_up = line_state == ls_dialing || line_state == ls_established || line_state == ls_manually_opened;
    plan.send_offline = asked_by_this_client || (line_up && offline_before_sleep);
    plan.disconnect = true;
    return plan;
}

int32_t sleep_wait_seconds(std::optional<uint64_t> delay_limit_us) {
    const uint64_t limit_s = delay_limit_us.value_or(default_limit_us) / 1'000'000;
    // Clamping before the subtraction keeps the unsigned value from wrapping at 0: 500,000 us
    // gives 0, then 2, then 1; no limit gives 5, then 4; 30 s gives 11, then 10.
    return static_cast<int32_t>(std::clamp<uint64_t>(limit_s, 2, longest_wait_seconds + 1) - 1);
}
