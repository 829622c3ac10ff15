#pragma once
// Cuts a QVP3 byte stream into whole packets. The framer never touches a socket: bytes
// are fed in, whole packets and runs of skipped bytes come out, and "incomplete" is not an
// error. It holds at most one packet (94 bytes), so a peer cannot make it grow.
//
// A stream that does not start with the magic has lost its packet boundaries. The framer
// resynchronises: it skips bytes up to the next place where the magic could begin and
// carries on from there, so one bad packet costs only its own bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "protocol/qvp3.h"

class Tsim_framer {
public:
    struct Tframe {
        enum class Tkind { packet, skipped };
        Tkind kind;
        // A packet: its bytes, header first (size_of its command). Skipped: the bytes dropped.
        std::span<const uint8_t> bytes;
    };
    using Tsink = std::function<void(const Tframe&)>;

    // Takes every byte of `in`; calls `sink` for each packet completed and each run of bytes
    // skipped, in stream order. The span handed to the sink is valid only during the call.
    void feed(std::span<const uint8_t> in, const Tsink& sink);

    // Bytes held of a packet not yet complete.
    size_t held() const { return fill_; }
    void clear() { fill_ = 0; }

private:
    // Emits what the buffer's front allows; returns false when it must wait for more bytes.
    bool cut_one(const Tsink& sink);
    // How many leading bytes cannot be the start of a packet (0 when the front may be one).
    size_t garbage_length() const;
    void drop_front(size_t n);

    std::array<uint8_t, Tqvp3_supp::max_packet_size()> buf_{};
    size_t fill_ = 0;
};
