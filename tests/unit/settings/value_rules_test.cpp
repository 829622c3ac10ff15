#include "settings/value_rules.h"

#include <gtest/gtest.h>

namespace {

struct Tnumber_case {
    const char* text;
    std::optional<int32_t> value;
};

TEST(WholeNumber, AcceptsSignedDecimalInRangeAndRejectsEverythingElse) {
    const Tnumber_case cases[] = {
        {"0", 0},
        {"15", 15},
        {"-5", -5},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12x", std::nullopt},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"++5", std::nullopt},
        {"--5", std::nullopt},
        // blanks and hexadecimal are not numbers here
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_whole_number(c.text), c.value) << '"' << c.text << '"';
}

TEST(WholeNumber, StopsAtTheViewsEnd) {
    const std::string_view digits_then_more("123456", 3);
    EXPECT_EQ(to_whole_number(digits_then_more), 123);
}

TEST(CentredPosition, HalvesTheFreeSpaceTruncatingTowardZero) {
    EXPECT_EQ(centred_position({1024, 768}, 333, 210), (Tposition{279, 345}));
    EXPECT_EQ(centred_position({1024, 768}, 273, 280), (Tposition{244, 375}));
    // a window larger than the screen: negative, truncated toward zero, not clamped
    EXPECT_EQ(centred_position({100, 100}, 333, 211), (Tposition{-55, -116}));
}

}  // namespace
