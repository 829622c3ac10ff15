#pragma once
// The command codes of QVP3 packets, for those that only name a command (the windows ask
// for one) and need nothing of the wire format.

#include <cstdint>

enum Tqvp3_command : int32_t {
    cmd_login = 1,
    cmd_online = 2,
    cmd_offline = 3,
    cmd_status_request = 5,
    cmd_shutdown = 6,
    cmd_connect = 7,
    cmd_connected = 8,
    cmd_channel2_on = 9,
    cmd_channel2_off = 10,
    cmd_refresh = 11,
    cmd_auth_failed = 1000,
    cmd_status_report = 1003,
    cmd_login_request = 1005,
    cmd_refused = 1006,
    cmd_channel_failed = 1007,
    cmd_ack = 2000,
    cmd_disconnect = 2001,
    cmd_traffic = 3000,
    cmd_terminated = 3002,
    cmd_incoming_call = 3003,
};
