// The receive loop: framing, acknowledgements, header checks and re-entry.

#include <functional>
#include <initializer_list>
#include <span>
#include <stdexcept>
#include <utility>

#include "tests/unit/protocol/engine_fixture.h"

namespace {

using qvp3_test::ack_packet;
using qvp3_test::append;
using qvp3_test::server_packet;

const char* const conflict_text = "Quorvel server uses not the same protocol version as this client!";

// The packet is the 32-byte header plus 4 bytes naming the acknowledged command: 1003 is 0x03EB,
// sent as EB 03 00 00.
TEST_F(EngineTest, AcknowledgementOfAStatusReportHasTheseBytes) {
    arrive(server_packet(cmd_status_report));
    ASSERT_EQ(sock.packets.size(), 1u);
    const std::vector<uint8_t> expected = {
        0xC4, 0xD8, 0x06, 0x27, 0x1E, 0x00, 0x00, 0x00,                          // magic, version 30, reserved
        0xD0, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          // cmd_ack, has_status 0
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,                          // line_no 1
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEB, 0x03, 0x00, 0x00,  // acked_command 1003
    };
    EXPECT_EQ(sock.packets[0], expected);
    EXPECT_EQ(dispatched_codes(), std::vector<int32_t>{cmd_status_report});
}

// A stream of every kind of server packet, the acknowledgement among them.
std::vector<uint8_t> mixed_stream() {
    std::vector<uint8_t> s;
    // Fourteen codes, one of them the acknowledgement, so thirteen reach the dispatcher. 42 and -5
    // are there to show that a code without a payload of its own is framed as a bare header.
    const int32_t codes[] = {cmd_status_report,  cmd_traffic, cmd_incoming_call, cmd_ack,    1002,
                             cmd_login_request,  1004,        cmd_refused,       42,         -5,
                             cmd_channel_failed, 3001,        cmd_incoming_call, cmd_traffic};
    uint8_t seed = 1;
    // The acknowledgement names command 77, which nothing has queued. The other packets each get a
    // seed of their own.
    for (int32_t code : codes)
        append(s, code == cmd_ack ? ack_packet(77) : server_packet(code, seed++));
    return s;
}

TEST_F(EngineTest, AStreamInPiecesOfAnySizeGivesWhatOneWriteGives) {
    const std::vector<uint8_t> stream = mixed_stream();
    arrive(stream);
    // The reference run uses the fixture's engine and a single write; each chunking below has to
    // reproduce its packets and its sent bytes.
    const auto reference_dispatch = dispatcher.packets;
    const auto reference_acks = acked_codes();
    ASSERT_EQ(reference_dispatch.size(), 13u);
    // Eight of the thirteen: the two traffic reports, the two incoming calls and 3001 go without
    // an acknowledgement.
    EXPECT_EQ(reference_acks, (std::vector<int32_t>{cmd_status_report, 1002, cmd_login_request, 1004, cmd_refused, 42,
                                                    -5, cmd_channel_failed}));
    EXPECT_EQ(io.fill(), 0);

    // Every chunking: one cut at each offset, and runs of equal pieces of every size.
    std::vector<std::vector<size_t>> chunkings;
    for (size_t cut = 1; cut < stream.size(); ++cut)
        chunkings.push_back({cut, stream.size() - cut});
    for (size_t piece = 1; piece <= 100; ++piece) {
        // Full pieces first, then the remainder if there is one: 250 bytes in pieces of 100 would
        // give 100, 100 and 50.
        std::vector<size_t> sizes(stream.size() / piece, piece);
        if (stream.size() % piece) sizes.push_back(stream.size() % piece);
        chunkings.push_back(sizes);
    }
    for (const auto& sizes : chunkings) {
        SCOPED_TRACE("chunk sizes " + testing::PrintToString(sizes));
        // A new socket, runtime, dispatcher and engine for each chunking, so no leftover byte or
        // queued command passes from one to the next. The clock and the application are shared.
        Tfake_socket s;
        Truntime rt;
        Trecording_dispatcher d;
        Tio_qvp3 engine(s, clock, app, rt);
        engine.set_dispatcher(&d);
        size_t at = 0;
        for (size_t n : sizes) {
            s.push_chunk({stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(at + n)});
            at += n;
            engine.tcp_sock_read(s);
            ASSERT_EQ(rt.read_depth, 0);
            // However the stream is cut, the engine holds no more than one packet of the largest
            // size.
            ASSERT_LE(engine.fill(), 94);
        }
        SCOPED_TRACE(::testing::Message() << "first piece " << sizes[0] << " of " << sizes.size());
        EXPECT_EQ(d.packets, reference_dispatch);
        // Compares the raw bytes sent, so the acknowledgements must match in content and order,
        // not just in number.
        EXPECT_EQ(s.sent, sock.sent);
        EXPECT_EQ(engine.fill(), 0);
    }
    EXPECT_TRUE(app.boxes.empty());
}

TEST_F(EngineTest, IncompletePacketWaitsForTheNextReadEvent) {
    const auto traffic = server_packet(cmd_traffic);
    // Twenty bytes already include the command code at byte 8 but not the whole 32-byte header,
    // and nothing is dispatched yet.
    arrive({traffic.begin(), traffic.begin() + 20});
    EXPECT_EQ(io.fill(), 20);
    EXPECT_TRUE(dispatcher.packets.empty());
    arrive({traffic.begin() + 20, traffic.end()});
    EXPECT_EQ(dispatcher.packets, std::vector<qvp3_test::Twire>{traffic});
    EXPECT_TRUE(sock.packets.empty()) << "a traffic report is not acknowledged";
    EXPECT_EQ(io.fill(), 0);
}

TEST_F(EngineTest, StatusAndTrafficInOneReadAreTakenAs94ThenTheLast6Bytes) {
    std::vector<uint8_t> both = server_packet(cmd_status_report, 1);
    append(both, server_packet(cmd_traffic, 2));
    std::vector<int32_t> fill_at_dispatch;
    // The fill level is taken inside the handler, while the packet is still counted in the buffer;
    // it is removed only after the dispatch returns.
    dispatcher.on_dispatch = [&](const Tqvp3&) { fill_at_dispatch.push_back(io.fill()); };
    arrive(both);
    // The first read fills the buffer (94 bytes); the status report leaves 58 at the
    // front, which the second read completes with the last 6.
    EXPECT_EQ(fill_at_dispatch, (std::vector<int32_t>{94, 64}));
    EXPECT_EQ(dispatched_codes(), (std::vector<int32_t>{cmd_status_report, cmd_traffic}));
    EXPECT_EQ(dispatcher.packets[1], server_packet(cmd_traffic, 2));
    EXPECT_EQ(acked_codes(), std::vector<int32_t>{cmd_status_report});
    EXPECT_EQ(io.fill(), 0);
    EXPECT_TRUE(sock.chunks.empty());
}

TEST_F(EngineTest, IncomingCallFillsTheBufferExactlyAndIsNotAcknowledged) {
    arrive(server_packet(cmd_incoming_call));
    EXPECT_EQ(dispatched_codes(), std::vector<int32_t>{cmd_incoming_call});
    EXPECT_EQ(dispatcher.packets[0].size(), 94u);
    EXPECT_TRUE(sock.packets.empty());
}

TEST_F(EngineTest, PacketIsAcknowledgedBeforeItIsDispatched) {
    size_t sent_before_dispatch = 0;
    dispatcher.on_dispatch = [&](const Tqvp3&) { sent_before_dispatch = sock.packets.size(); };
    arrive(server_packet(cmd_channel_failed));
    EXPECT_EQ(sent_before_dispatch, 1u);
    EXPECT_EQ(acked_codes(), std::vector<int32_t>{cmd_channel_failed});
}

TEST_F(EngineTest, AcknowledgementFromTheServerWaitsUntilCompleteAndIsNotDispatched) {
    io.enqueue(cmd_offline);
    io.enqueue(cmd_online);
    const auto ack = ack_packet(cmd_offline);
    // The first 32 bytes are only the header. The command being acknowledged is in the 4 bytes
    // after it, so nothing may leave the queue yet.
    arrive({ack.begin(), ack.begin() + 32});
    EXPECT_EQ(io.queue().count, 2);
    arrive({ack.begin() + 32, ack.end()});
    ASSERT_EQ(io.queue().count, 1);
    // Only the named command leaves; the one queued after it moves to the front.
    EXPECT_EQ(queued(0)->command, cmd_online);
    EXPECT_TRUE(dispatcher.packets.empty());
    EXPECT_TRUE(acked_codes().empty()) << "an acknowledgement is not acknowledged";
}

TEST_F(EngineTest, WrongMagicEmptiesBufferAndQueueSilentlyAfterTheAcknowledgement) {
    struct Row {
        int32_t code;
        bool acknowledged;
    };
    // A code in the acknowledged range, known or not, is answered before the magic is checked;
    // traffic lies outside that range and gets no answer.
    for (const Row r : {Row{cmd_status_report, true}, Row{cmd_traffic, false}, Row{2999, true}}) {
        SCOPED_TRACE(r.code);
        Tfake_socket s;
        Truntime rt;
        Trecording_dispatcher d;
        Tio_qvp3 engine(s, clock, app, rt);
        engine.set_dispatcher(&d);
        engine.enqueue(cmd_online);
        std::vector<uint8_t> bytes = server_packet(r.code, 0, qvp3::version, 0x12345678);
        const auto behind = server_packet(cmd_traffic);  // its start, behind it in the buffer: lost
        bytes.insert(bytes.end(), behind.begin(), behind.begin() + 20);
        s.push_chunk(bytes);
        engine.tcp_sock_read(s);
        // The first packet is the queued cmd_online, sent at once; the second, if there is one, is
        // the acknowledgement.
        EXPECT_EQ(s.packets.size(), r.acknowledged ? 2u : 1u);
        EXPECT_TRUE(d.packets.empty());
        EXPECT_EQ(engine.fill(), 0);
        EXPECT_EQ(engine.queue().count, 0);
        // The next bytes are taken as the start of a packet.
        s.push_chunk(server_packet(cmd_refused));
        engine.tcp_sock_read(s);
        ASSERT_EQ(d.packets.size(), 1u);
        // The command code is at byte 8 of the header.
        EXPECT_EQ(qvp3::load_i32(d.packets[0].data() + 8), cmd_refused);
        EXPECT_EQ(rt.read_depth, 0);
    }
    EXPECT_TRUE(app.boxes.empty());
}

TEST_F(EngineTest, WrongVersionShowsTheConflictThenResetsAndStaysConnected) {
    io.enqueue(cmd_online);
    size_t sent_when_box_opened = 0;
    // Counts the packets at the moment the box opens, which fixes the order: acknowledge, show the
    // box, then reset.
    app.inside_next_box = [&] { sent_when_box_opened = sock.packets.size(); };
    std::vector<uint8_t> bytes = server_packet(cmd_status_report, 0, 29);
    append(bytes, server_packet(cmd_channel_failed));
    arrive(bytes);
    ASSERT_EQ(app.boxes.size(), 1u);
    EXPECT_EQ(app.boxes[0].text, conflict_text);
    EXPECT_EQ(app.boxes[0].caption, "Protocol conflict");
    EXPECT_EQ(sent_when_box_opened, 2u) << "the command, then the acknowledgement";
    // The channel failure behind the bad packet is neither acknowledged nor dispatched, because
    // the reset drops it.
    EXPECT_EQ(acked_codes(), std::vector<int32_t>{cmd_status_report});
    EXPECT_TRUE(dispatcher.packets.empty());
    EXPECT_EQ(io.fill(), 0);
    EXPECT_EQ(io.queue().count, 0);
    EXPECT_EQ(sock.closes, 0);
}

TEST_F(EngineTest, ResetInsideTheDispatchDiscardsTheBytesBehindThePacket) {
    // The handler resets the engine while the receive loop is still working on this packet. On
    // return the loop must not subtract the packet's size from a buffer that is already empty, nor
    // go on to the status report.
    dispatcher.on_dispatch = [&](const Tqvp3& p) {
        if (p.header().command() == cmd_auth_failed) io.reset();  // the disconnect event
    };
    std::vector<uint8_t> bytes = server_packet(cmd_auth_failed);
    append(bytes, server_packet(cmd_status_report));
    arrive(bytes);
    EXPECT_EQ(dispatched_codes(), std::vector<int32_t>{cmd_auth_failed});
    EXPECT_EQ(io.fill(), 0);
    // A packet arriving after the reset is framed from its first byte.
    arrive(server_packet(cmd_traffic));
    EXPECT_EQ(dispatched_codes(), (std::vector<int32_t>{cmd_auth_failed, cmd_traffic}));
}

// The reset comes from deep inside the loop: the acknowledgement services the queue, the queue
// tries the unsent command, the send fails, and the box runs the disconnect. The loop then has to
// notice that its buffer was emptied.
TEST_F(EngineTest, ResetInsideTheSendFailureBoxOfAnAcknowledgementLeavesTheBufferAlone) {
    sock.connected = false;
    io.enqueue(cmd_online);  // fails: box, item stays unsent
    ASSERT_EQ(app.boxes.size(), 1u);
    // The server's acknowledgement services the queue; the send fails again and a
    // disconnect runs inside that box.
    app.inside_next_box = [&] { io.reset(); };
    std::vector<uint8_t> bytes = ack_packet(cmd_status_request);
    append(bytes, server_packet(cmd_status_report));
    arrive(bytes);
    // One box from the enqueue and one from the retry; the status report behind the
    // acknowledgement is dropped without a third.
    EXPECT_EQ(app.boxes.size(), 2u);
    EXPECT_EQ(io.queue().count, 0);
    EXPECT_EQ(io.fill(), 0);
    EXPECT_TRUE(dispatcher.packets.empty());
}

// A socket that learns of the peer's reset while it sends raises the disconnect at once,
// inside the send: the engine is reset under the loop or the queue.
TEST_F(EngineTest, ResetRaisedInsideASendLeavesTheOldConnectionAlone) {
    struct Row {
        const char* name;
        std::function<void()> act;
    };
    const auto packets = [](std::initializer_list<std::vector<uint8_t>> list) {
        std::vector<uint8_t> bytes;
        for (const auto& p : list)
            append(bytes, p);
        return bytes;
    };
    // One row for each way into a send: two acknowledgements from the receive loop, a command sent
    // as it is queued, and a command sent because an acknowledgement serviced the queue.
    const Row rows[] = {
        {"acknowledging a status report", [&] { arrive(server_packet(cmd_status_report)); }},
        {"acknowledging a login request", [&] { arrive(server_packet(cmd_login_request)); }},
        {"sending a queued command", [&] { io.enqueue(cmd_online); }},
        {"sending the command that an acknowledgement lets out",
         [&] {
             sock.fail_sends = true;
             io.enqueue(cmd_refresh);  // fails, stays queued unsent
             // The box from this deliberate failure would otherwise trip the check below that no
             // box was shown.
             app.boxes.clear();
             sock.fail_sends = false;
             arrive(packets({ack_packet(cmd_status_request), server_packet(cmd_status_report)}));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        dispatcher.packets.clear();
        io.reset();
        bool reset_raised = false;
        sock.on_send = [&](std::span<const uint8_t>) {
            // Acts on the first send only. exchange returns the old value, so the first call sees
            // false and goes on, and later ones return here.
            if (std::exchange(reset_raised, true)) return;
            sock.connected = false;
            io.reset();
        };
        row.act();
        // Holds even for the packet whose own acknowledgement raised the reset: it belongs to the
        // old connection.
        EXPECT_TRUE(dispatcher.packets.empty());
        EXPECT_EQ(io.fill(), 0);
        EXPECT_EQ(io.queue().count, 0);
        // A send cut short by a reset is not reported to the user as a failed send.
        EXPECT_TRUE(app.boxes.empty());
        sock.connected = true;
    }
    // The hook refers to a variable of the loop body that no longer exists, so it must not stay
    // installed.
    sock.on_send = nullptr;
}

TEST_F(EngineTest, ReadEventDuringAnOpenBoxStartsNoSecondLoop) {
    int depth_inside = 0;
    size_t dispatched_inside = 0;
    dispatcher.on_dispatch = [&](const Tqvp3& p) {
        // The traffic report comes through this handler as well and must not open a box of its
        // own.
        if (p.header().command() != cmd_channel_failed) return;
        app.inside_next_box = [&] {
            sock.push_chunk(server_packet(cmd_traffic, 9));
            // The depth is already 1, so this call returns without reading. The bytes stay in the
            // socket until the box closes and the outer loop takes them.
            io.tcp_sock_read(sock);  // the nested loop's read event
            depth_inside = runtime.read_depth;
            dispatched_inside = dispatcher.packets.size();
        };
        app.message_box("An ISDN channel operation failed", "QVR message");
    };
    arrive(server_packet(cmd_channel_failed));
    EXPECT_EQ(depth_inside, 1);
    // The one packet is the channel failure itself, recorded before the handler ran.
    EXPECT_EQ(dispatched_inside, 1u);
    EXPECT_EQ(dispatched_codes(), (std::vector<int32_t>{cmd_channel_failed, cmd_traffic}));
    EXPECT_EQ(io.fill(), 0);
}

// A read event at a depth above zero starts no loop, so a depth left at 1 by the exception would
// stop reception for good.
TEST_F(EngineTest, ReadDepthIsRestoredWhenTheDispatchThrows) {
    dispatcher.on_dispatch = [](const Tqvp3&) { throw std::runtime_error("from a handler"); };
    sock.push_chunk(server_packet(cmd_refused));
    EXPECT_THROW(io.tcp_sock_read(sock), std::runtime_error);
    EXPECT_EQ(runtime.read_depth, 0);
}

TEST_F(EngineTest, WithoutDispatcherPacketsAreStillFramedAndAcknowledged) {
    // A null dispatcher is allowed: packets are still measured, acknowledged where their code
    // calls for it, and removed from the buffer.
    io.set_dispatcher(nullptr);
    std::vector<uint8_t> bytes = server_packet(cmd_refused);
    append(bytes, server_packet(cmd_traffic));
    arrive(bytes);
    EXPECT_EQ(acked_codes(), std::vector<int32_t>{cmd_refused});
    EXPECT_EQ(io.fill(), 0);
}

}  // namespace
