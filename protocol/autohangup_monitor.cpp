/*
 * Turns each traffic report into two running idle counts, then tests those against the interval
 * and the online time against its own limit. The counts live in the runtime between calls, so the
 * interval is a number of consecutive reports, not of seconds.
 */
#include "protocol/autohangup_monitor.h"

#include <cstdlib>
#include <limits>

#include "protocol/client_states.h"
#include "protocol/qvp3.h"
#include "settings/autohangup.h"

namespace {

// |rate| < limit, taken in 64 bits: the most negative rate has no 32-bit absolute value,
// and as a throughput it is anything but idle.
bool idle(int32_t rate, int32_t limit) { return std::llabs(static_cast<long long>(rate)) < limit; }

// One busy report, or a check switched off, restarts the count at 0; at the int32_t maximum it
// stays put instead of overflowing.
void count(int32_t& idle_count, bool on, int32_t rate, int32_t limit) {
    if (on && idle(rate, limit)) {
        if (idle_count < std::numeric_limits<int32_t>::max()) ++idle_count;
    } else {
        idle_count = 0;
    }
}

}  // namespace

Tautohangup_outcome evaluate_autohangup(const Ttraffic_figures& report, const Tautohangup& limits, Truntime& runtime,
                                        uint32_t client_state, Tcommand_queue& queue) {
    count(runtime.up_idle_count, limits.chk_up, report.up_rate, limits.up);
    count(runtime.down_idle_count, limits.chk_down, report.down_rate, limits.down);

    Tautohangup_outcome outcome;
    outcome.up_idle_count = runtime.up_idle_count;
    outcome.down_idle_count = runtime.down_idle_count;
    outcome.interval = limits.interval;
    // Without the test for 0, fresh counts of 0 would already reach the interval. With 3, the
    // third idle report in a row queues the command, and so does each further one.
    if (limits.interval != 0 &&
        (runtime.up_idle_count >= limits.interval || runtime.down_idle_count >= limits.interval)) {
        outcome.upload_idle = runtime.up_idle_count >= limits.interval;
        outcome.download_idle = runtime.down_idle_count >= limits.interval;
        queue.enqueue(cmd_offline);
    }

    if (limits.chk_time && report.online_secs > limits.time && client_state == cs_online) {
        outcome.online_time = true;
        queue.enqueue(cmd_offline);
    }
    return outcome;
}
