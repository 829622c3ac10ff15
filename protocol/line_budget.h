#pragma once
// A limit on the line's use beside the automatic hangup (the monthly budget): asked after
// every traffic report, whether or not "&Automatic hangup" is checked. Without one the
// client behaves as before.

#include <cstdint>

#include "protocol/client_events.h"

class Tline_budget {
public:
    // True: queue cmd_offline now (again at every report while it stays true, as the
    // automatic hangup does).
    virtual bool hangup_due(const Ttraffic_figures& figures, uint32_t client_state) = 0;

protected:
    ~Tline_budget() = default;
};
