#pragma once
// The figures of one traffic report, as the server sent them: the one form in which the
// packet view hands them on, the state machine keeps them, the usage history records
// them, the automatic hangup judges them and the simulator makes them.

#include <cstdint>

struct Ttraffic_figures {
    int32_t down_rate = 0;
    int32_t down_rate_l = 0;
    int32_t down_bytes = 0;
    int32_t up_rate = 0;
    int32_t up_rate_l = 0;
    int32_t up_bytes = 0;
    int32_t online_secs = 0;
    friend bool operator==(const Ttraffic_figures&, const Ttraffic_figures&) = default;
};
