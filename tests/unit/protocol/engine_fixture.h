#pragma once
// The engine wired to recording fakes, for the receive and queue tests.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "protocol/io_qvp3.h"
#include "tests/support/fakes.h"
#include "tests/support/qvp3_packets.h"

// Keeps a copy of every packet handed on, and can act while one is being dispatched.
class Trecording_dispatcher final : public Tpacket_dispatcher {
public:
    void dispatch(const Tqvp3& packet) override {
        const auto size = static_cast<size_t>(Tqvp3_supp::size_of(packet.header().command()));
        packets.emplace_back(packet.data(), packet.data() + size);
        if (on_dispatch) on_dispatch(packet);
    }
    std::vector<qvp3_test::Twire> packets;
    std::function<void(const Tqvp3&)> on_dispatch;
};

class EngineTest : public ::testing::Test {
protected:
    EngineTest() { io.set_dispatcher(&dispatcher); }

    // One read event after the bytes arrived in one piece.
    void arrive(const std::vector<uint8_t>& bytes) {
        sock.push_chunk(bytes);
        io.tcp_sock_read(sock);
        EXPECT_EQ(runtime.read_depth, 0);
    }

    // Codes named by the acknowledgements we sent, in order.
    std::vector<int32_t> acked_codes() const {
        std::vector<int32_t> codes;
        for (const auto& p : sock.packets)
            if (qvp3::load_i32(p.data() + 8) == cmd_ack) codes.push_back(qvp3::load_i32(p.data() + 32));
        return codes;
    }
    // Codes of the commands we sent (acknowledgements left out), in order.
    std::vector<int32_t> command_codes() const {
        std::vector<int32_t> codes;
        for (const auto& p : sock.packets)
            if (int32_t c = qvp3::load_i32(p.data() + 8); c != cmd_ack) codes.push_back(c);
        return codes;
    }
    std::vector<int32_t> dispatched_codes() const {
        std::vector<int32_t> codes;
        for (const auto& p : dispatcher.packets)
            codes.push_back(qvp3::load_i32(p.data() + 8));
        return codes;
    }
    const TOrderQueueItem* queued(int at) const {
        const MyTListItem* item = io.queue().first;
        for (int i = 0; item && i < at; ++i)
            item = item->next;
        return static_cast<const TOrderQueueItem*>(item);
    }

    Tfake_socket sock;
    Tfake_clock clock;
    Tfake_app app;
    Truntime runtime;
    Trecording_dispatcher dispatcher;
    Tio_qvp3 io{sock, clock, app, runtime};
};
