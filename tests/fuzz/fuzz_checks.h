#pragma once
// What the fuzz targets check after every step: a broken invariant aborts, which libFuzzer
// reports as a crash with the input that led there.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

#include "protocol/io_qvp3.h"
#include "protocol/qvp3.h"

#define QVT_CHECK(cond)                                                                        \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace fuzz {

inline constexpr int32_t known_codes[] = {cmd_login,      cmd_online,        cmd_offline, cmd_status_request,
                                          cmd_refresh,    cmd_auth_failed,   1002,        cmd_status_report,
                                          1004,           cmd_login_request, cmd_refused, cmd_channel_failed,
                                          cmd_ack,        cmd_disconnect,    2999,        cmd_traffic,
                                          cmd_terminated, cmd_incoming_call, 0,           -1};

// Mostly a code the protocol knows, sometimes any 32-bit value.
inline int32_t pick_code(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeIntegral<int32_t>();
    return in.PickValueInArray(known_codes);
}

// The list's own invariants, the queue's bound, and what every queued command must be.
// `exact_lengths`: every command was queued by the client's own code, whose payload
// length is always the packet's (the engine tests also queue odd lengths on purpose).
inline void check_queue(const TListAnchor& queue, bool exact_lengths) {
    const MyTListItem* before = nullptr;
    int32_t n = 0;
    for (const MyTListItem* item = queue.first; item; item = item->next) {
        QVT_CHECK(item->prev == before);
        QVT_CHECK(item->index == n);
        QVT_CHECK(item->anchor == &queue);
        const auto& order = static_cast<const TOrderQueueItem&>(*item);
        QVT_CHECK(order.tries >= 0 && order.tries <= 3);
        QVT_CHECK(order.sent == (order.tries > 0));
        if (exact_lengths) QVT_CHECK(order.length == Tqvp3_supp::size_of(order.command) - qvp3::header_size);
        before = item;
        ++n;
        QVT_CHECK(n <= queue.count);
    }
    QVT_CHECK(queue.last == before);
    QVT_CHECK(queue.count == n);
    QVT_CHECK(queue.count <= Tio_qvp3::max_queued);
    for (const MyTListItem* item = queue.last; item; item = item->prev) {
        --n;
        QVT_CHECK(item->index == n);
    }
    QVT_CHECK(n == 0);
}

// The engine between two steps: no receive loop running, the buffer within its bounds.
inline void check_engine(const Tio_qvp3& io, const Truntime& runtime, bool exact_lengths) {
    QVT_CHECK(io.fill() >= 0 && io.fill() <= Tqvp3_supp::max_packet_size());
    QVT_CHECK(runtime.read_depth == 0);
    QVT_CHECK(runtime.line_no == 1);
    check_queue(io.queue(), exact_lengths);
}

// Every packet the client sent is whole: the size its code gives, our magic, version and line.
// Any list of byte vectors (the fake socket keeps its packets as the tests' printable kind).
template <class Packets>
void check_sent(const Packets& packets) {
    for (const auto& p : packets) {
        QVT_CHECK(p.size() >= static_cast<size_t>(qvp3::header_size));
        const qvp3::Theader_view<const uint8_t> h(p.data());
        QVT_CHECK(static_cast<int32_t>(p.size()) == Tqvp3_supp::size_of(h.command()));
        QVT_CHECK(h.magic() == qvp3::magic && h.version() == qvp3::version && h.line_no() == 1);
        QVT_CHECK(h.has_status() == 0);
    }
}

}  // namespace fuzz
