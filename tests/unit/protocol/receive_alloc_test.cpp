// The receive path allocates nothing once the engine exists. This executable replaces the
// global allocation functions to count every allocation while the counter is armed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "protocol/io_qvp3.h"
#include "tests/support/qvp3_packets.h"
#include "tests/support/stream_socket.h"

namespace {
// Off except around the code being measured, so the test framework's own allocations and the
// set-up do not count. Both are plain variables, which is enough for one thread only.
bool counting = false;
long allocations = 0;

void* counted_alloc(std::size_t size) {
    if (counting) ++allocations;
    // malloc(0) may return null, which would look like a failure, so at least one byte is
    // requested.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
// These forms report failure by returning null. They cannot go through counted_alloc, whose
// exception would end the program at noexcept.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (counting) ++allocations;
    return std::malloc(size ? size : 1);
}
// Blocks come from malloc above, so each form of delete has to hand them to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Shows that the replacement is in effect; without it, a count of zero in the next test would
// prove nothing.
TEST(ReceiveAllocation, TheCounterSeesAnAllocation) {
    counting = true;
    std::vector<uint8_t> block(100);
    counting = false;
    EXPECT_EQ(allocations, 1);
    EXPECT_EQ(block.size(), 100u);
    // The counter is shared with the next test, which expects it to be zero.
    allocations = 0;
}

TEST(ReceiveAllocation, ReceivingMixedServerPacketsInRandomPiecesAllocatesNothing) {
    const int32_t codes[] = {cmd_auth_failed,
                             1002,
                             cmd_status_report,
                             1004,
                             cmd_login_request,
                             cmd_refused,
                             cmd_channel_failed,
                             cmd_ack,
                             cmd_disconnect,
                             cmd_traffic,
                             cmd_terminated,
                             cmd_incoming_call,
                             42};
    std::mt19937 rng(2026);
    std::vector<uint8_t> stream;
    int64_t expected_dispatches = 0, expected_acks = 0;
    for (int i = 0; i < 100000; ++i) {
        const int32_t code = codes[rng() % std::size(codes)];
        if (code == cmd_ack) {
            qvp3_test::append(stream, qvp3_test::ack_packet(rng() % 2 ? cmd_refresh : cmd_online));
            continue;
        }
        qvp3_test::append(stream, qvp3_test::server_packet(code, static_cast<uint8_t>(i)));
        ++expected_dispatches;
        // Adds 1 for a code up to the last acknowledged one, and 0 above it.
        expected_acks += code <= qvp3::last_acked_code;
    }
    // Worked out before counting starts, since the vector itself allocates. Pieces of 1 to 200
    // bytes cover both fragments and several packets at once.
    std::vector<size_t> pieces;
    for (size_t total = 0; total < stream.size(); total += pieces.back())
        pieces.push_back(1 + rng() % 200);

    Tstream_rig rig;
    Tstream_socket& sock = rig.sock;
    Tio_qvp3& io = rig.io;
    // Commands left unsent, for the acknowledgements to send and remove.
    sock.fail_sends = true;
    for (int i = 0; i < 20; ++i)
        io.enqueue(i % 2 ? cmd_refresh : cmd_online);
    sock.fail_sends = false;
    const uint64_t sends_before = sock.sends;
    sock.load(stream);

    counting = true;
    for (size_t n : pieces) {
        sock.arrive(n);
        io.tcp_sock_read(sock);
    }
    counting = false;

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(rig.dispatcher.count, expected_dispatches);
    EXPECT_EQ(sock.acks_sent, static_cast<uint64_t>(expected_acks));
    // Sends beyond the acknowledgements are queued commands, so the counted stretch did include
    // servicing the queue.
    EXPECT_GT(sock.sends - sends_before, sock.acks_sent) << "acknowledgements serviced the queue";
    // Ten commands of each kind were waiting, and the stream holds thousands of acknowledgements
    // split between the two.
    EXPECT_EQ(io.queue().count, 0);
    EXPECT_EQ(io.fill(), 0);
    EXPECT_TRUE(sock.exhausted());
    EXPECT_EQ(sock.readable(), 0u);
}

}  // namespace
