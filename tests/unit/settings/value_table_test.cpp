/*
 * Runs orders_cover on a table of three rows, a, b and c, with pairs of name lists, and compares
 * its answer with the one each case expects. Both lists together must hold each row name once and
 * nothing else.
 */
#include "settings/value_table.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

struct Tgroup {
    int32_t a{};
    bool b{};
    std::string c;
};

constexpr Tvalue_row<Tgroup> rows[] = {
    integer_value("a", &Tgroup::a, 1),
    boolean_value("b", &Tgroup::b, true),
    text_value("c", &Tgroup::c, "x"),
};

struct Tcover_case {
    const char* name;
    std::vector<std::string_view> first;
    std::vector<std::string_view> second;
    bool covers;
};

TEST(ValueTable, OrdersMustNameEveryRowExactlyOnce) {
    // The last case gives three names for three rows, so comparing the counts alone would accept
    // it.
    const Tcover_case cases[] = {
        {"one order naming all", {"c", "a", "b"}, {}, true},
        {"split over two orders", {"b"}, {"a", "c"}, true},
        {"a row left out", {"a", "b"}, {}, false},
        {"a row named twice", {"a", "b", "c", "a"}, {}, false},
        {"a row in two orders", {"a", "b"}, {"b", "c"}, false},
        {"a name without a row", {"a", "b", "c", "d"}, {}, false},
        {"a name without a row instead of one", {"a", "b", "d"}, {}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(orders_cover(rows, c.first, c.second), c.covers) << c.name;
}

}  // namespace
