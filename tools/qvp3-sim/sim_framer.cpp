#include "tools/qvp3-sim/sim_framer.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::array<uint8_t, 4> magic_bytes{0xC4, 0xD8, 0x06, 0x27};

// True when the n bytes at p agree with the start of the magic (n at most 4).
bool matches_magic_prefix(const uint8_t* p, size_t n) { return std::equal(p, p + n, magic_bytes.begin()); }

}  // namespace

void Tsim_framer::feed(std::span<const uint8_t> in, const Tsink& sink) {
    while (true) {
        const size_t room = buf_.size() - fill_;
        const size_t take = std::min(room, in.size());
        std::copy_n(in.data(), take, buf_.data() + fill_);  // an empty span may have no data at all
        fill_ += take;
        in = in.subspan(take);
        while (cut_one(sink)) {}
        if (in.empty()) return;
    }
}

bool Tsim_framer::cut_one(const Tsink& sink) {
    if (const size_t skip = garbage_length(); skip > 0) {
        sink({Tframe::Tkind::skipped, {buf_.data(), skip}});
        drop_front(skip);
        return true;
    }
    if (fill_ < static_cast<size_t>(qvp3::header_size)) return false;
    const qvp3::Theader_view<const uint8_t> header(buf_.data());
    const auto size = static_cast<size_t>(Tqvp3_supp::size_of(header.command()));
    if (fill_ < size) return false;
    sink({Tframe::Tkind::packet, {buf_.data(), size}});
    drop_front(size);
    return true;
}

size_t Tsim_framer::garbage_length() const {
    if (matches_magic_prefix(buf_.data(), std::min<size_t>(fill_, 4))) return 0;
    // The next start is the first offset whose bytes agree with the magic as far as they go;
    // a partial match at the end is kept, since the rest of the magic may still come.
    for (size_t k = 1; k < fill_; ++k) {
        if (matches_magic_prefix(buf_.data() + k, std::min<size_t>(fill_ - k, 4))) return k;
    }
    return fill_;
}

void Tsim_framer::drop_front(size_t n) {
    std::memmove(buf_.data(), buf_.data() + n, fill_ - n);
    fill_ -= n;
}
