#pragma once
// Readable one-line descriptions of QVP3 packets for the simulator's log. A password is
// never described, only its length.

#include <QString>
#include <cstdint>
#include <span>

// The command's name ("cmd_login"), "header_1002"/"header_1004" for the two header
// packets, or "code_N" for a code without a name.
QString sim_command_name(int32_t command);

// The command name followed by the fields that matter for that command, for example
// "cmd_login enc=1 name="alice" password=<5 chars>". `packet` holds one whole packet.
QString sim_describe_packet(std::span<const uint8_t> packet);
