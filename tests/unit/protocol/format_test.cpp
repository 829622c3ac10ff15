/*
 * Checks two number helpers at their edges: format_hms(), which writes seconds as hours, minutes
 * and seconds into a buffer of given size, and clip_to_range(), which turns a float into a whole
 * number within bounds.
 */
#include "protocol/format.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace {

std::string hms(int32_t seconds, size_t capacity = 14) {
    std::array<char, 32> buffer;
    // A marker behind the capacity shows whether format_hms() writes too far. The capacity must
    // stay below 32, or the check itself reads outside the buffer.
    buffer.fill('#');
    format_hms(seconds, std::span<char>(buffer.data(), capacity));
    EXPECT_EQ(buffer[capacity], '#') << "wrote past the capacity";
    return std::string(buffer.data());
}

TEST(FormatHms, HoursWithoutLeadingZerosAndNoWrap) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "0:00:00"},      {61, "0:01:01"},       {3599, "0:59:59"},           {3600, "1:00:00"}, {3725, "1:02:05"},
        {90061, "25:01:01"}, {360000, "100:00:00"}, {INT32_MAX, "596523:14:07"},  // the longest: 12 characters
    };
    for (auto [secs, text] : cases)
        EXPECT_EQ(hms(secs), text) << secs;
}

TEST(FormatHms, NegativeCountsShowNoTime) {
    for (int32_t secs : {-1, -3600, INT32_MIN})
        EXPECT_EQ(hms(secs), "0:00:00") << secs;
}

TEST(FormatHms, CutToTheCapacityAndAlwaysTerminated) {
    // The capacity includes the closing NUL, so 5 leaves four characters of 1:02:05.
    EXPECT_EQ(hms(3725, 5), "1:02");
    EXPECT_EQ(hms(3725, 1), "");
    EXPECT_EQ(hms(INT32_MAX, 13), "596523:14:07");
    EXPECT_EQ(hms(INT32_MAX, 12), "596523:14:0");
    format_hms(5, std::span<char>());  // no room at all: nothing written
}

TEST(ClipToRange, BoundsAndTruncatesTowardZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The value is clipped first and then cut toward zero: -9 becomes -5.5 and then -5. NaN gives
    // 0 with the bounds used here.
    const struct {
        float value, low, high;
        int32_t result;
    } cases[] = {
        {50.9f, 0, 100, 50},
        {99.99f, 0, 100, 99},
        {100.0f, 0, 100, 100},
        {100.5f, 0, 100, 100},
        {-0.5f, 0, 100, 0},
        {-5.0f, 0, 100, 0},
        {nan, 0, 100, 0},
        {inf, 0, 100, 100},
        {-inf, 0, 100, 0},
        {-2.7f, -5.5f, 5.5f, -2},
        {-9.0f, -5.5f, 5.5f, -5},
        {9.0f, -5.5f, 5.5f, 5},
        {1e20f, 0, 1e20f, INT32_MAX},  // beyond the 32-bit range: saturates
    };
    for (const auto& c : cases)
        EXPECT_EQ(clip_to_range(c.value, c.low, c.high), c.result) << c.value << " in " << c.low << ".." << c.high;
}

}  // namespace
