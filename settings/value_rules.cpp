#include "settings/value_rules.h"

#include <charconv>

std::optional<int32_t> to_whole_number(std::string_view text) {
    // from_chars takes a '-' but no '+'; a '+' followed by another sign is no number.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, err] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || err != std::errc() || stop != end) return std::nullopt;
    return value;
}

Tposition centred_position(const Tscreen_size& screen, int32_t width, int32_t height) {
    return {(screen.height - height) / 2, (screen.width - width) / 2};
}
