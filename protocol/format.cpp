#include "protocol/format.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

void format_hms(int32_t seconds, std::span<char> buffer) {
    if (buffer.empty()) return;
    // A negative count is no online time; the division below would show garbage signs.
    const int32_t s = seconds < 0 ? 0 : seconds;
    char text[16];  // "596523:14:07" is the longest
    char* end = std::to_chars(text, text + sizeof text, s / 3600).ptr;
    const int32_t minutes = (s % 3600) / 60;
    const int32_t secs = s % 60;
    *end++ = ':';
    *end++ = static_cast<char>('0' + minutes / 10);
    *end++ = static_cast<char>('0' + minutes % 10);
    *end++ = ':';
    *end++ = static_cast<char>('0' + secs / 10);
    *end++ = static_cast<char>('0' + secs % 10);
    const size_t length = static_cast<size_t>(end - text);
    const size_t n = length < buffer.size() - 1 ? length : buffer.size() - 1;
    std::memcpy(buffer.data(), text, n);
    buffer[n] = '\0';
}

namespace {

// Truncates toward zero into the 32-bit range (a float beyond it would be undefined to
// convert).
int32_t truncate(float value) {
    constexpr float limit = 2147483648.0f;  // 2^31, exact in a float
    if (std::isnan(value)) return 0;
    if (value >= limit) return std::numeric_limits<int32_t>::max();
    if (value < -limit) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t clip_to_range(float value, float low, float high) {
    if (std::isnan(value) || value < low) return truncate(low);
    if (value > high) return truncate(high);
    return truncate(value);
}

int32_t bar_position(int32_t rate, int32_t maxtput) {
    if (maxtput <= 0) return 0;
    const auto percent = static_cast<float>(static_cast<double>(rate) / maxtput * 100.0);
    return clip_to_range(percent, 0, 100);
}
