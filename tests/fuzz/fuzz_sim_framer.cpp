// Arbitrary client bytes through the simulator's framer, in pieces the fuzzer chooses.
// Checks: nothing is lost or made up (every byte comes out once, as a packet or as
// skipped, or is still held); a packet starts with the magic and has its code's size; no
// skipped run hides the start of a packet; the framer holds at most one packet; and the
// pieces change nothing: the same stream fed whole gives the same packets and the same
// bytes skipped between them.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_checks.h"
#include "tools/qvp3-sim/sim_framer.h"

namespace {

// The packets of a stream, each with the bytes skipped before it; the bytes skipped after
// the last packet last.
struct Tcut {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<std::vector<uint8_t>> skipped_before;
    std::vector<uint8_t> skipped_since_last;
    std::vector<uint8_t> all_out;  // every byte handed out, in order
};

void take(Tcut& cut, const Tsim_framer::Tframe& frame) {
    const auto& b = frame.bytes;
    cut.all_out.insert(cut.all_out.end(), b.begin(), b.end());
    if (frame.kind == Tsim_framer::Tframe::Tkind::skipped) {
        QVT_CHECK(!b.empty());
        // A run is skipped only where no magic begins.
        for (size_t i = 0; i + 4 <= b.size(); ++i)
            QVT_CHECK(qvp3::load_u32(b.data() + i) != qvp3::magic);
        cut.skipped_since_last.insert(cut.skipped_since_last.end(), b.begin(), b.end());
        return;
    }
    QVT_CHECK(b.size() >= static_cast<size_t>(qvp3::header_size));
    QVT_CHECK(qvp3::load_u32(b.data()) == qvp3::magic);
    QVT_CHECK(b.size() == static_cast<size_t>(Tqvp3_supp::size_of(qvp3::load_i32(b.data() + 8))));
    cut.packets.emplace_back(b.begin(), b.end());
    cut.skipped_before.push_back(std::move(cut.skipped_since_last));
    cut.skipped_since_last.clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // The pieces' sizes first, then the stream.
    std::vector<size_t> pieces(in.ConsumeIntegralInRange<size_t>(0, 16));
    for (size_t& p : pieces)
        p = in.ConsumeIntegralInRange<size_t>(1, 200);
    const std::vector<uint8_t> stream = in.ConsumeRemainingBytes<uint8_t>();

    Tsim_framer pieced;
    Tcut a;
    const auto sink_a = [&](const Tsim_framer::Tframe& f) { take(a, f); };
    size_t at = 0;
    for (size_t i = 0; at < stream.size(); ++i) {
        const size_t n = pieces.empty() ? stream.size() : std::min(pieces[i % pieces.size()], stream.size() - at);
        pieced.feed(std::span<const uint8_t>(stream).subspan(at, n), sink_a);
        at += n;
        QVT_CHECK(pieced.held() <= static_cast<size_t>(Tqvp3_supp::max_packet_size()));
        QVT_CHECK(a.all_out.size() + pieced.held() == at);
        QVT_CHECK(std::equal(a.all_out.begin(), a.all_out.end(), stream.begin()));
    }

    Tsim_framer whole;
    Tcut b;
    whole.feed(stream, [&](const Tsim_framer::Tframe& f) { take(b, f); });
    QVT_CHECK(a.packets == b.packets);
    QVT_CHECK(a.skipped_before == b.skipped_before);
    QVT_CHECK(a.skipped_since_last == b.skipped_since_last);
    QVT_CHECK(pieced.held() == whole.held());
    return 0;
}
