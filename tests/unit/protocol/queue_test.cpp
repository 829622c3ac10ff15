// The command queue: sending, acknowledgement, retry and send failures.

#include <functional>

#include "tests/unit/protocol/engine_fixture.h"

namespace {

using qvp3_test::ack_packet;

const char* const send_failed_text = "Unable to send command.";

class QueueTest : public EngineTest {
protected:
    void ack(int32_t code) { arrive(ack_packet(code)); }
    std::vector<int32_t> queued_codes() const {
        std::vector<int32_t> codes;
        for (const MyTListItem* i = io.queue().first; i; i = i->next)
            codes.push_back(static_cast<const TOrderQueueItem*>(i)->command);
        return codes;
    }
};

TEST_F(QueueTest, CommandIsSentAtOnceAndKeptUntilItsAcknowledgement) {
    clock.now = 100;
    io.enqueue(cmd_online);
    ASSERT_EQ(sock.packets.size(), 1u);
    const std::vector<uint8_t> expected = {
        0xC4, 0xD8, 0x06, 0x27, 0x1E, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    };
    EXPECT_EQ(sock.packets[0], expected);
    const TOrderQueueItem* item = queued(0);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->sent);
    EXPECT_EQ(item->tries, 1);
    EXPECT_EQ(item->last_sent, 100);
    EXPECT_EQ(item->length, 0);
    ack(cmd_online);
    EXPECT_EQ(io.queue().count, 0);
}

TEST_F(QueueTest, LoginItemSendsHeaderAndItsFortyBytePayload) {
    constexpr int32_t length = qvp3::Tlogin_view<uint8_t>::payload_length;
    Tqvp3 record;
    std::fill(record.data(), record.data() + 94, uint8_t{0xEE});
    record.payload().login().set_encryption(4);
    record.payload().login().set_name("");
    record.payload().login().set_password("");
    auto payload = std::make_unique<uint8_t[]>(length);
    std::copy_n(record.data() + 32, length, payload.get());
    io.enqueue(cmd_login, std::move(payload), length);

    ASSERT_EQ(sock.packets.size(), 1u);
    const auto& sent = sock.packets[0];
    ASSERT_EQ(sent.size(), 72u);
    const qvp3::Tpayload_view<const uint8_t> p(sent.data());
    EXPECT_EQ(qvp3::Theader_view<const uint8_t>(sent.data()).command(), cmd_login);
    EXPECT_EQ(p.login().encryption(), 4u);
    EXPECT_EQ(sent[36], 0);
    EXPECT_EQ(sent[53], 0);
    EXPECT_EQ(queued(0)->length, length);
}

TEST_F(QueueTest, UnusedBytesGoOutAsZerosAndAnOversizedPayloadIsCut) {
    // A login record first leaves its bytes in the send buffer.
    auto login = std::make_unique<uint8_t[]>(40);
    std::fill_n(login.get(), 40, uint8_t{0x5A});
    io.enqueue(cmd_login, std::move(login), 40);
    ack(cmd_login);
    // A login without payload must not carry the earlier record's bytes.
    io.enqueue(cmd_login);
    ASSERT_EQ(sock.packets.size(), 2u);
    EXPECT_EQ(sock.packets[1], [] {
        std::vector<uint8_t> p(72, 0);
        const qvp3::Theader_view<uint8_t> h(p.data());
        h.set_magic(qvp3::magic);
        h.set_version(qvp3::version);
        h.set_command(cmd_login);
        h.set_line_no(1);
        return p;
    }());
    // A payload longer than the packet's room is cut, never written past the buffer.
    auto big = std::make_unique<uint8_t[]>(200);
    std::fill_n(big.get(), 200, uint8_t{0x11});
    io.enqueue(cmd_online, std::move(big), 200);
    ASSERT_EQ(sock.packets.size(), 3u);
    EXPECT_EQ(sock.packets[2].size(), 32u);
}

TEST_F(QueueTest, OverdueCommandIsRepeatedBeforeANewerUnsentOne) {
    clock.now = 100;
    io.enqueue(cmd_online);
    clock.now = 104;  // 4 seconds are not yet overdue
    io.enqueue(cmd_refresh);
    EXPECT_EQ(command_codes(), (std::vector<int32_t>{cmd_online, cmd_refresh}));
    EXPECT_EQ(queued(0)->tries, 1);

    clock.now = 105;
    io.enqueue(cmd_channel2_on);
    EXPECT_EQ(command_codes(), (std::vector<int32_t>{cmd_online, cmd_refresh, cmd_online}));
    EXPECT_EQ(queued(0)->tries, 2);
    EXPECT_EQ(queued(0)->last_sent, 105);
    EXPECT_FALSE(queued(2)->sent) << "the newer command waits for the next service";

    ack(cmd_shutdown);  // names nothing queued, yet services the queue
    EXPECT_EQ(queued_codes(), (std::vector<int32_t>{cmd_online, cmd_refresh, cmd_channel2_on}));
    EXPECT_EQ(command_codes().back(), cmd_channel2_on);
    EXPECT_TRUE(queued(2)->sent);
}

TEST_F(QueueTest, CommandIsSentThreeTimesThenDroppedAndTheWalkGoesOn) {
    clock.now = 100;
    io.enqueue(cmd_online);  // sending 1
    for (int64_t t : {105, 110}) {
        clock.now = t;
        ack(cmd_status_request);  // any service: sendings 2 and 3
    }
    EXPECT_EQ(queued(0)->tries, 3);
    clock.now = 114;
    io.enqueue(cmd_offline);  // sent: the third sending is not overdue yet
    ack(cmd_offline);
    EXPECT_EQ(queued_codes(), std::vector<int32_t>{cmd_online}) << "not overdue at second 114";
    clock.now = 115;
    io.enqueue(cmd_refresh);  // the overdue third sending is dropped; refresh goes out
    EXPECT_EQ(queued_codes(), std::vector<int32_t>{cmd_refresh});
    EXPECT_EQ(command_codes(), (std::vector<int32_t>{cmd_online, cmd_online, cmd_online, cmd_offline, cmd_refresh}));
    EXPECT_TRUE(queued(0)->sent);
    EXPECT_TRUE(app.boxes.empty());
}

TEST_F(QueueTest, OneAcknowledgementRemovesOnlyTheOlderOfTwoEqualCommands) {
    clock.now = 100;
    io.enqueue(cmd_offline);
    clock.now = 101;
    io.enqueue(cmd_offline);
    ack(cmd_offline);
    ASSERT_EQ(io.queue().count, 1);
    EXPECT_EQ(queued(0)->last_sent, 101);
    EXPECT_EQ(queued(0)->index, 0);
}

TEST_F(QueueTest, AcknowledgementRemovesAnUnsentCommandToo) {
    sock.connected = false;
    io.enqueue(cmd_online);
    ASSERT_FALSE(queued(0)->sent);
    sock.connected = true;
    io.remove_acked(cmd_online);
    EXPECT_EQ(io.queue().count, 0);
    EXPECT_TRUE(sock.packets.empty());
}

TEST_F(QueueTest, FailedSendsShowTheBoxAndLeaveEveryCommandQueuedAndUnsent) {
    sock.connected = false;
    io.enqueue(cmd_connect);
    io.enqueue(cmd_online);
    io.enqueue(cmd_refresh);
    ASSERT_EQ(app.boxes.size(), 3u);
    for (const auto& box : app.boxes) {
        EXPECT_EQ(box.text, send_failed_text);
        EXPECT_EQ(box.caption, "socket error");
    }
    // Each enqueue tried the oldest unsent item, the connect command.
    EXPECT_EQ(sock.sends, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(queued(i)->sent);
        EXPECT_EQ(queued(i)->tries, 0);
        EXPECT_EQ(queued(i)->last_sent, 0);
    }
    io.reset();  // the next connect or disconnect
    EXPECT_EQ(io.queue().count, 0);
}

TEST_F(QueueTest, QueueMayChangeOrEmptyInsideTheSendFailureBox) {
    sock.connected = false;
    // The connection comes up inside the box and a handler queues a command: the nested
    // service sends the still unsent first item; the interrupted send leaves it as it is.
    app.inside_next_box = [&] {
        sock.connected = true;
        io.enqueue(cmd_refresh);
    };
    io.enqueue(cmd_online);
    EXPECT_EQ(command_codes(), std::vector<int32_t>{cmd_online});
    EXPECT_EQ(queued_codes(), (std::vector<int32_t>{cmd_online, cmd_refresh}));
    EXPECT_EQ(queued(0)->tries, 1);
    EXPECT_FALSE(queued(1)->sent);

    // A disconnect inside the box destroys the item being sent.
    sock.connected = false;
    app.inside_next_box = [&] { io.reset(); };
    io.enqueue(cmd_offline);
    EXPECT_EQ(io.queue().count, 0);
}

// A server that never acknowledges: the queue stops at its bound, keeps the oldest
// commands in order, and takes new ones again once acknowledgements or expiry make room.
TEST_F(QueueTest, FullQueueDropsTheNewestCommandAndTakesOnesAgainWhenThereIsRoom) {
    const int32_t bound = Tio_qvp3::max_queued;
    clock.now = 100;
    for (int32_t i = 0; i < bound; ++i)
        io.enqueue(i % 2 == 0 ? cmd_refresh : cmd_status_request);
    ASSERT_EQ(io.queue().count, bound);
    EXPECT_EQ(sock.packets.size(), static_cast<size_t>(bound)) << "each was sent when queued";

    io.enqueue(cmd_offline, std::make_unique<uint8_t[]>(8), 8);  // dropped, payload freed
    EXPECT_EQ(io.queue().count, bound);
    EXPECT_EQ(queued(bound - 1)->command, cmd_status_request);
    EXPECT_EQ(queued(bound - 1)->index, bound - 1);
    EXPECT_EQ(sock.packets.size(), static_cast<size_t>(bound)) << "nothing due, nothing sent";
    EXPECT_TRUE(app.boxes.empty());

    ack(cmd_refresh);  // the oldest refresh leaves: room for one
    io.enqueue(cmd_offline);
    EXPECT_EQ(io.queue().count, bound);
    EXPECT_EQ(queued(bound - 1)->command, cmd_offline);
    EXPECT_EQ(command_codes().back(), cmd_offline);

    // Overdue commands are sent again while they may be; once the third sending of every
    // one is overdue, one service clears them all and the next command is queued.
    for (int64_t t : {105, 110}) {
        clock.now = t;
        for (int32_t i = 0; i < bound; ++i)
            ack(cmd_shutdown);  // names nothing queued
    }
    clock.now = 115;
    io.enqueue(cmd_online);
    EXPECT_EQ(io.queue().count, 1);
    EXPECT_EQ(queued(0)->command, cmd_online);
    EXPECT_TRUE(queued(0)->sent);
}

// A command the server provoked is queued once while it still waits: unsent, sent and
// not yet acknowledged, or owed a repetition. Once acknowledged or given up, it is queued
// again. The other origins queue every copy, as before.
TEST_F(QueueTest, AProvokedCommandThatStillWaitsIsNotQueuedAgain) {
    constexpr auto provoked = Tcommand_origin::provoked;
    struct Row {
        const char* name;
        std::function<void()> before;  // after the first copy was queued at second 100
        Tcommand_origin second_origin;
        int32_t queued_after;
    };
    const Row rows[] = {
        {"sent, within its timeout", [] {}, provoked, 1},
        {"sent, overdue", [&] { clock.now = 105; }, provoked, 1},
        {"unsent after a failed send", [&] { sock.connected = false; }, provoked, 1},
        {"acknowledged", [&] { ack(cmd_connected); }, provoked, 1},
        {"given up after three sendings",
         [&] {
             for (int64_t t : {105, 110, 115}) {
                 clock.now = t;
                 ack(cmd_shutdown);  // any service
             }
         },
         provoked, 1},
        {"a routine copy", [] {}, Tcommand_origin::routine, 2},
        {"an asked copy", [] {}, Tcommand_origin::asked, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        io.reset();
        sock.connected = true;
        sock.packets.clear();
        clock.now = 100;
        io.enqueue(cmd_connected, nullptr, 0, provoked);
        row.before();
        const auto sent_before = sock.packets.size();
        io.enqueue(cmd_connected, nullptr, 0, row.second_origin);
        EXPECT_EQ(io.queue().count, row.queued_after);
        if (row.second_origin == provoked && sock.connected && row.queued_after == 1 && queued(0)->tries > 1) {
            EXPECT_EQ(sock.packets.size(), sent_before + 1) << "the queue is serviced all the same";
        }
    }
    // A provoked command is not held back by a different one that waits.
    io.reset();
    sock.connected = true;
    io.enqueue(cmd_connected, nullptr, 0, provoked);
    io.enqueue(cmd_online, nullptr, 0, provoked);
    EXPECT_EQ(queued_codes(), (std::vector<int32_t>{cmd_connected, cmd_online}));
}

// A server that reports state changes far faster than it acknowledges (it never does):
// the provoked commands stay one of each, and whatever the user asks for goes out at once,
// its repetitions before anyone else's.
TEST_F(QueueTest, AFloodOfProvokedCommandsNeitherFillsTheQueueNorHoldsUpTheUsersCommands) {
    clock.now = 100;
    const auto flood = [&](int reports) {
        for (int i = 0; i < reports; ++i) {
            io.enqueue(cmd_connected, nullptr, 0, Tcommand_origin::provoked);
            if (i % 500 == 499) ++clock.now;
        }
    };
    flood(2000);
    EXPECT_EQ(queued_codes(), std::vector<int32_t>{cmd_connected});
    for (int32_t code : {cmd_online, cmd_offline, cmd_disconnect}) {
        SCOPED_TRACE(code);
        io.enqueue(code, nullptr, 0, Tcommand_origin::asked);
        EXPECT_EQ(command_codes().back(), code) << "sent at once";
        flood(2000);
    }
    EXPECT_LE(io.queue().count, 4);
    EXPECT_LT(command_codes().size(), 40u) << "repetitions only, one per command and timeout";
}

// Sending order: a due command the user asked for goes before every other due one, older
// unsent and overdue ones included; among themselves, and among the rest, the queue's
// order holds.
TEST_F(QueueTest, ACommandTheUserAskedForGoesBeforeEveryOtherDueCommand) {
    constexpr auto asked = Tcommand_origin::asked;
    clock.now = 100;
    io.enqueue(cmd_refresh);
    clock.now = 105;  // the refresh is overdue: the next service repeats it
    io.enqueue(cmd_status_request);
    ASSERT_EQ(command_codes(), (std::vector<int32_t>{cmd_refresh, cmd_refresh}));
    ASSERT_FALSE(queued(1)->sent);

    io.enqueue(cmd_offline, nullptr, 0, asked);  // ahead of the unsent status request
    io.enqueue(cmd_online, nullptr, 0, asked);   // the offline is sent: this one is next
    EXPECT_EQ(command_codes(), (std::vector<int32_t>{cmd_refresh, cmd_refresh, cmd_offline, cmd_online}));
    ack(cmd_shutdown);  // names nothing queued: the status request, at last
    EXPECT_EQ(command_codes().back(), cmd_status_request);

    // Everything overdue: the asked ones are repeated first, oldest first, then the rest.
    clock.now = 111;
    for (int i = 0; i < 4; ++i)
        ack(cmd_shutdown);
    const std::vector<int32_t> codes = command_codes();
    EXPECT_EQ(std::vector<int32_t>(codes.end() - 4, codes.end()),
              (std::vector<int32_t>{cmd_offline, cmd_online, cmd_refresh, cmd_status_request}));
    EXPECT_TRUE(app.boxes.empty());
}

// The bound drops only what the server provoked or what is overdue. A routine or provoked
// newcomer that finds no such room is dropped; one the user asked for is queued over the
// bound and sent at once.
TEST_F(QueueTest, AFullQueueMakesRoomFromProvokedOrOverdueCommandsAndAlwaysTakesTheUsers) {
    const int32_t bound = Tio_qvp3::max_queued;
    clock.now = 100;
    io.enqueue(cmd_connected, nullptr, 0, Tcommand_origin::provoked);
    for (int32_t i = 1; i < bound; ++i)
        io.enqueue(cmd_refresh);
    ASSERT_EQ(io.queue().count, bound);

    io.enqueue(cmd_status_request);  // the provoked command leaves for it
    EXPECT_EQ(io.queue().count, bound);
    EXPECT_EQ(queued(0)->command, cmd_refresh);
    EXPECT_EQ(queued(bound - 1)->command, cmd_status_request);

    io.enqueue(cmd_online, nullptr, 0, Tcommand_origin::provoked);  // nothing may leave: dropped
    io.enqueue(cmd_channel2_on);                                    // likewise
    EXPECT_EQ(io.queue().count, bound);
    EXPECT_EQ(queued(bound - 1)->command, cmd_status_request);

    io.enqueue(cmd_offline, nullptr, 0, Tcommand_origin::asked);
    EXPECT_EQ(io.queue().count, bound + 1);
    EXPECT_EQ(queued(bound)->command, cmd_offline);
    EXPECT_EQ(command_codes().back(), cmd_offline);

    // Overdue, the oldest routine commands leave for a newcomer, as many as bring the
    // queue below its bound; the user's stays.
    clock.now = 105;
    io.enqueue(cmd_channel2_off);
    EXPECT_EQ(io.queue().count, bound);
    EXPECT_EQ(queued(bound - 1)->command, cmd_channel2_off);
    EXPECT_EQ(queued(bound - 2)->command, cmd_offline);
    EXPECT_EQ(queued(bound - 3)->command, cmd_status_request);
    EXPECT_TRUE(app.boxes.empty());
}

TEST_F(QueueTest, ResetDestroysQueuedCommandsWithTheirPayloads) {
    sock.connected = false;
    io.enqueue(cmd_login, std::make_unique<uint8_t[]>(40), 40);
    io.enqueue(cmd_online);
    io.reset();
    EXPECT_EQ(io.queue().count, 0);
    EXPECT_EQ(io.queue().first, nullptr);
    EXPECT_EQ(io.queue().last, nullptr);
    // Leak checking (the sanitize build) shows the payload went with its item.
}

}  // namespace
