#pragma once
// Server packets for the engine's tests, benchmark and fuzzer.

#include <cstdint>
#include <vector>

#include "protocol/qvp3.h"
#include "tests/support/qvp3_print.h"

namespace qvp3_test {

// A whole packet of the size its code gives, with a header as the server sends it and a
// payload of recognisable bytes (seed, seed+1, ...).
inline Twire server_packet(int32_t code, uint8_t seed = 0, uint16_t version = qvp3::version,
                           uint32_t magic = qvp3::magic) {
    Twire p(static_cast<size_t>(Tqvp3_supp::size_of(code)));
    for (size_t i = qvp3::payload_offset; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(seed + i);
    const qvp3::Theader_view<uint8_t> h(p.data());
    h.set_magic(magic);
    h.set_version(version);
    h.set_command(code);
    h.set_has_status(1);
    h.set_client_state(3);
    h.set_line_no(1);
    h.set_line_state(2);
    h.set_channels(1);
    return p;
}

inline Twire ack_packet(int32_t acked_command) {
    Twire p = server_packet(cmd_ack);
    qvp3::Tpayload_view<uint8_t>(p.data()).ack().set_acked_command(acked_command);
    return p;
}

inline void append(std::vector<uint8_t>& stream, const std::vector<uint8_t>& packet) {
    stream.insert(stream.end(), packet.begin(), packet.end());
}

}  // namespace qvp3_test
