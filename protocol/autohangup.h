#pragma once
// The automatic hangup monitor: counts idle traffic reports per direction and asks the
// server to go offline when a direction stayed idle long enough or the line has been
// online too long.

#include <cstdint>

#include "core/truntime.h"
#include "protocol/client_ports.h"

class Tautohangup;

struct Ttraffic_sample {
    int32_t up_rate = 0;
    int32_t down_rate = 0;
    int32_t online_secs = 0;
};

void evaluate_autohangup(const Ttraffic_sample& report, const Tautohangup& limits,
                         Truntime& runtime, uint32_t client_state, Tcommand_queue& queue);
