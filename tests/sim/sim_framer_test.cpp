/*
 * Checks that the simulator's framer turns a byte stream into whole packets and runs of skipped
 * bytes, wherever the feeds are cut. Each test builds a stream from packet() and loose bytes,
 * feeds it through a Tcollector sink and compares the recorded events. Bytes neither delivered nor
 * skipped must show up in held().
 */
#include "tools/qvp3-sim/sim_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Tbytes = std::vector<uint8_t>;

// The packet has its command's exact size. Bytes the three setters do not write keep the fill
// byte; 0x5A cannot be taken for the start of a magic, which is 0xC4.
Tbytes packet(int32_t command, uint8_t fill_byte = 0x5A) {
    Tbytes p(static_cast<size_t>(Tqvp3_supp::size_of(command)), fill_byte);
    qvp3::Theader_view<uint8_t> h(p.data());
    h.set_magic(qvp3::magic);
    h.set_version(qvp3::version);
    h.set_command(command);
    return p;
}

Tbytes operator+(Tbytes a, const Tbytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// What came out, as "P<code>" for a packet and "S<n>" for n skipped bytes.
struct Tcollector {
    std::vector<std::string> events;
    std::vector<Tbytes> packets;
    // The sink captures this collector and must not outlive it. A new sink for a later feed
    // appends to the same vectors, so events add up over several feeds.
    Tsim_framer::Tsink sink() {
        return [this](const Tsim_framer::Tframe& f) {
            if (f.kind == Tsim_framer::Tframe::Tkind::packet) {
                events.push_back("P" + std::to_string(qvp3::Theader_view<const uint8_t>(f.bytes.data()).command()));
                packets.emplace_back(f.bytes.begin(), f.bytes.end());
            } else {
                events.push_back("S" + std::to_string(f.bytes.size()));
            }
        };
    }
};

TEST(SimFramer, APacketSplitAtEveryOffsetComesOutOnceAndWhole) {
    for (const int32_t command : {cmd_online, cmd_login, cmd_incoming_call}) {
        const Tbytes p = packet(command);
        // Small cuts split even the header, before the command can be read. The whole first part
        // must then be held, not reported as skipped.
        for (size_t cut = 1; cut < p.size(); ++cut) {
            Tsim_framer framer;
            Tcollector out;
            framer.feed({p.data(), cut}, out.sink());
            EXPECT_TRUE(out.events.empty()) << "code " << command << " cut " << cut;
            EXPECT_EQ(framer.held(), cut);
            framer.feed({p.data() + cut, p.size() - cut}, out.sink());
            ASSERT_EQ(out.packets.size(), 1u) << "code " << command << " cut " << cut;
            EXPECT_EQ(out.packets[0], p);
            EXPECT_EQ(framer.held(), 0u);
        }
    }
}

TEST(SimFramer, ManyPacketsInOneFeedLargerThanTheBufferComeOutInOrder) {
    Tbytes stream;
    // Ten rounds of three packets give the 30 events; 40 of the traffic packet's 64 bytes stay
    // held. The negative code still comes out as a packet.
    for (int i = 0; i < 10; ++i)
        stream = stream + packet(cmd_incoming_call) + packet(cmd_ack) + packet(-7);
    const Tbytes traffic = packet(cmd_traffic);
    stream = stream + Tbytes(traffic.begin(), traffic.begin() + 40);
    Tsim_framer framer;
    Tcollector out;
    framer.feed(stream, out.sink());
    ASSERT_EQ(out.events.size(), 30u);
    EXPECT_EQ(out.events[0], "P3003");
    EXPECT_EQ(out.events[1], "P2000");
    EXPECT_EQ(out.events[2], "P-7");
    EXPECT_EQ(framer.held(), 40u);
}

TEST(SimFramer, GarbageIsSkippedUpToTheNextMagic) {
    struct Row {
        const char* name;
        Tbytes stream;
        std::vector<std::string> events;
        size_t held;
    };
    const Tbytes magic_start{0xC4, 0xD8, 0x06};
    // In the second row the last 0xC4 is followed by the packet's own 0xC4, not by 0xD8, so all
    // three bytes go as one skip.
    const Row rows[] = {
        {"garbage then a packet", Tbytes{1, 2, 3, 4, 5} + packet(cmd_online), {"S5", "P2"}, 0},
        {"garbage containing magic's first byte", Tbytes{0xC4, 0x00, 0xC4} + packet(cmd_refresh), {"S3", "P11"}, 0},
        {"garbage only", Tbytes(50, 0xEE), {"S50"}, 0},
        // The possible start of a magic at the end is kept for the next feed.
        {"garbage ending in part of a magic", Tbytes{9, 9} + magic_start, {"S2"}, 3},
        {"a packet, garbage, a packet", packet(cmd_online) + Tbytes{7} + packet(cmd_offline), {"P2", "S1", "P3"}, 0},
    };
    for (const Row& r : rows) {
        Tsim_framer framer;
        Tcollector out;
        framer.feed(r.stream, out.sink());
        EXPECT_EQ(out.events, r.events) << r.name;
        EXPECT_EQ(framer.held(), r.held) << r.name;
    }
}

TEST(SimFramer, APartialMagicIsCompletedByTheNextFeed) {
    const Tbytes p = packet(cmd_connect);
    Tsim_framer framer;
    Tcollector out;
    // The first feed is 0x11, 0xC4, 0xD8: only the 0x11 may be skipped, the other two belong to
    // the packet.
    const Tbytes lead = Tbytes{0x11} + Tbytes(p.begin(), p.begin() + 2);
    framer.feed(lead, out.sink());
    framer.feed({p.data() + 2, p.size() - 2}, out.sink());
    EXPECT_EQ(out.events, (std::vector<std::string>{"S1", "P7"}));
}

}  // namespace
