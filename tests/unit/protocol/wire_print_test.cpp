// The tests' printer of bytes on the wire: a mismatch must name the packet and field that
// differ, and must not show a password.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/logic_fakes.h"

namespace {

using namespace logic_test;

// Packets lie end to end with nothing between them, so a printed offset is the sum of the sizes
// before it: an ack of 36 bytes puts the next packet at @36.
qvp3_test::Twire stream(std::initializer_list<qvp3_test::Twire> parts) {
    qvp3_test::Twire out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Works on its own copy of the bytes. dropped must not exceed the size, since the unsigned
// subtraction would wrap to a huge length; 2 dropped from an ack of 36 bytes leaves 34.
qvp3_test::Twire cut(qvp3_test::Twire bytes, size_t dropped) {
    bytes.resize(bytes.size() - dropped);
    return bytes;
}

// std::copy overwrites and does not grow the vector, so server_packet must already have given
// cmd_login room for the whole record after the header.
qvp3_test::Twire login_packet() {
    auto p = server_packet(cmd_login);
    const auto record = login_record_bytes(1, "alice", "secret");
    std::copy(record.begin(), record.end(), p.begin() + qvp3::payload_offset);
    return p;
}

TEST(WirePrinting, DecodesEachPacketOfAStream) {
    struct Row {
        const char* name;
        qvp3_test::Twire bytes;
        std::string printed;
    };
    const Row rows[] = {
        {"header and payload fields",
         traffic_packet({.down_rate = 5, .up_bytes = 7, .online_secs = 3}, status_of(3, 2)),
         "64 bytes\n  @0 cmd_traffic(3000) status 1 client 3 line 1/2 channels 1 down 5/0 0 bytes, up 0/0 7 bytes, 3 "
         "s"},
        {"two packets, each at its offset", stream({ack_packet(cmd_login), server_packet(cmd_online)}),
         "68 bytes\n  @0 cmd_ack(2000) status 0 client 0 line 1/0 channels 0 acked cmd_login(1)"
         "\n  @36 cmd_online(2) status 0 client 0 line 1/0 channels 0"},
        {"a login shows the name but not the password", login_packet(),
         "72 bytes\n  @0 cmd_login(1) status 0 client 0 line 1/0 channels 0 encryption 1 name \"alice\" password of 6 "
         "characters"},
        {"a packet cut short", cut(ack_packet(cmd_online), 2),
         "34 bytes\n  @0 cmd_ack(2000) status 0 client 0 line 1/0 channels 0, cut short at 34 of 36 bytes: 02 00"},
        {"a part of a header after a packet", stream({server_packet(cmd_refresh), qvp3_test::Twire{0xc4, 0xd8}}),
         "34 bytes\n  @0 cmd_refresh(11) status 0 client 0 line 1/0 channels 0\n  @32 a part of a header: c4 d8"},
        {"bytes that start no packet", qvp3_test::Twire(32, 0xee),
         "32 bytes\n  @0 no packet (magic eeeeeeee, version 61166): ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee "
         "ee ee ee ee ee ee ee ee ee ee ee ee ee ee ee"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // PrintToString uses the same printer that gtest calls for a failed comparison, so the
        // text checked here is what a mismatch shows.
        EXPECT_EQ(testing::PrintToString(row.bytes), row.printed);
    }
}

}  // namespace
