#pragma once
// The client's and the line's states as the server reports them in every header.

#include <cstdint>

enum Tclient_state : uint32_t {
    cs_disconnected = 1,
    cs_server_found = 2,
    cs_connected = 3,
    cs_dialing = 4,
    cs_online = 5,
    cs_hanging_up = 6,
};

enum Tline_state : uint32_t {
    ls_closed = 0,
    ls_dialing = 1,
    ls_established = 2,
    ls_manually_opened = 3,
    ls_closing = 4,
    ls_close_error = 5,
};
