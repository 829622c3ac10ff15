#pragma once
// The automatic hangup monitor: counts idle traffic reports per direction and asks the
// server to go offline when a direction stayed idle long enough or the line has been
// online too long.

#include <cstdint>

#include "protocol/client_events.h"
#include "protocol/client_ports.h"
#include "protocol/runtime.h"

class Tautohangup;

// Returns which tests queued cmd_offline, with the counts it left.
Tautohangup_outcome evaluate_autohangup(const Ttraffic_figures& report, const Tautohangup& limits, Truntime& runtime,
                                        uint32_t client_state, Tcommand_queue& queue);
