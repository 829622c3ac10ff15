// Calendar months in local time and the share of a session that falls into one: month
// edges in zones with and without DST (one whose midnight is skipped), sessions across a
// month's end, a clock set back during a session. Each row names its zone.

#include "history/usage_month.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/unit/history/time_zone.h"

namespace {

constexpr int64_t hour = 3600'000;

TEST(UsageMonth, TextAndParsing) {
    EXPECT_EQ((Tmonth{2026, 3}).text(), "2026-03");
    EXPECT_EQ((Tmonth{2026, 12}).next(), (Tmonth{2027, 1}));
    EXPECT_EQ((Tmonth{2026, 1}).previous(), (Tmonth{2025, 12}));
    struct Row {
        const char* text;
        std::optional<Tmonth> month;
    };
    for (const Row& r : {Row{"2026-03", Tmonth{2026, 3}}, Row{"1970-01", Tmonth{1970, 1}}, Row{"2026-13", {}},
                         Row{"2026-00", {}}, Row{"2026-3", {}}, Row{"26-03-01", {}}, Row{"2026/03", {}},
                         Row{"+026-03", {}}, Row{"", {}}, Row{"1969-12", {}}, Row{"2026-03 ", {}}})
        EXPECT_EQ(parse_month(r.text), r.month) << r.text;
}

TEST(UsageMonth, DayParsingTakesOnlyDaysThatExist) {
    struct Row {
        const char* text;
        std::optional<Tday> day;
    };
    for (const Row& r : {Row{"2026-03-31", Tday{2026, 3, 31}}, Row{"2024-02-29", Tday{2024, 2, 29}},
                         Row{"2000-02-29", Tday{2000, 2, 29}}, Row{"0001-01-01", Tday{1, 1, 1}}, Row{"2026-02-29", {}},
                         Row{"1900-02-29", {}}, Row{"2026-04-31", {}}, Row{"2026-13-01", {}}, Row{"2026-00-10", {}},
                         Row{"2026-01-00", {}}, Row{"0000-01-01", {}}, Row{"2026/03/31", {}}, Row{"2026-3-31", {}},
                         Row{"2026-03-31T00", {}}, Row{"+026-03-31", {}}, Row{"2026-03-3 ", {}}, Row{"", {}}})
        EXPECT_EQ(parse_day(r.text), r.day) << r.text;
}

struct Edge_row {
    const char* name;
    const char* zone;
    Tmonth month;
    int64_t start_utc_ms;  // local midnight of the 1st
};

class MonthEdges : public testing::TestWithParam<Edge_row> {};

TEST_P(MonthEdges, StartIsLocalMidnightAndSplitsTheMonths) {
    const Edge_row& r = GetParam();
    Tzone zone(r.zone);
    EXPECT_EQ(month_start_ms(r.month), r.start_utc_ms);
    EXPECT_EQ(month_of(r.start_utc_ms), r.month);
    EXPECT_EQ(month_of(r.start_utc_ms - 1), r.month.previous());
}

// UTC milliseconds of a UTC time, independent of the zone under test.
int64_t utc(int year, int month, int day, int h = 0, int m = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = h;
    t.tm_min = m;
    return int64_t(timegm(&t)) * 1000;
}

INSTANTIATE_TEST_SUITE_P(
    Zones, MonthEdges,
    testing::Values(Edge_row{"Utc", "UTC", {2026, 3}, utc(2026, 3, 1)},
                    // Winter (UTC+1) and summer time (UTC+2).
                    Edge_row{"BerlinWinter", "Europe/Berlin", {2026, 1}, utc(2025, 12, 31, 23)},
                    Edge_row{"BerlinSummer", "Europe/Berlin", {2026, 4}, utc(2026, 3, 31, 22)},
                    // Daylight time ends on 1 November 2026 at 2:00; the month starts at EDT.
                    Edge_row{"NewYorkBeforeFallBack", "America/New_York", {2026, 11}, utc(2026, 11, 1, 4)},
                    Edge_row{"NewYorkWinter", "America/New_York", {2027, 1}, utc(2027, 1, 1, 5)},
                    // Southern summer: UTC+13 in January.
                    Edge_row{"AucklandSummer", "Pacific/Auckland", {2026, 1}, utc(2025, 12, 31, 11)},
                    // 1 October 2017 0:00 did not exist there (clocks went to 1:00, UTC-3).
                    Edge_row{"AsuncionSkippedMidnight", "America/Asuncion", {2017, 10}, utc(2017, 10, 1, 4)}),
    [](const testing::TestParamInfo<Edge_row>& info) { return std::string(info.param.name); });

struct Share_row {
    const char* name;
    int64_t start_ms, last_seen_ms;
    int32_t online_secs;
    int64_t down_bytes;
    // Expected shares in March and April 2026 (Berlin).
    int64_t march_secs, april_secs;
    int64_t march_down, april_down;
    int32_t march_sessions, april_sessions;
};

class SessionShares : public testing::TestWithParam<Share_row> {};

TEST_P(SessionShares, SplitAtTheLocalMonthEndAndAddUpToTheWhole) {
    const Share_row& r = GetParam();
    Tzone zone("Europe/Berlin");
    const Tmonth_range march = month_range({2026, 3}), april = month_range({2026, 4});
    const Tuse m = share_of(r.start_ms, r.last_seen_ms, r.online_secs, r.down_bytes, 0, march.from_ms, march.to_ms);
    const Tuse a = share_of(r.start_ms, r.last_seen_ms, r.online_secs, r.down_bytes, 0, april.from_ms, april.to_ms);
    EXPECT_EQ(m.online_secs, r.march_secs);
    EXPECT_EQ(a.online_secs, r.april_secs);
    EXPECT_EQ(m.down_bytes, r.march_down);
    EXPECT_EQ(a.down_bytes, r.april_down);
    EXPECT_EQ(m.sessions, r.march_sessions);
    EXPECT_EQ(a.sessions, r.april_sessions);
    // Never twice, never lost: the months around add up to the session.
    const Tmonth_range feb = month_range({2026, 2}), may = month_range({2026, 5});
    const Tuse f = share_of(r.start_ms, r.last_seen_ms, r.online_secs, r.down_bytes, 0, feb.from_ms, feb.to_ms);
    const Tuse y = share_of(r.start_ms, r.last_seen_ms, r.online_secs, r.down_bytes, 0, may.from_ms, may.to_ms);
    EXPECT_EQ(f.online_secs + m.online_secs + a.online_secs + y.online_secs, r.online_secs);
    EXPECT_EQ(f.down_bytes + m.down_bytes + a.down_bytes + y.down_bytes, r.down_bytes);
}

// Berlin's April 2026 starts at 2026-03-31 22:00 UTC.
const int64_t april_edge = utc(2026, 3, 31, 22);

INSTANTIATE_TEST_SUITE_P(
    Berlin, SessionShares,
    testing::Values(
        Share_row{"InsideMarch", utc(2026, 3, 10, 8), utc(2026, 3, 10, 9), 3600, 1000, 3600, 0, 1000, 0, 1, 0},
        // 23:00 to 1:00 local: an hour on each side.
        Share_row{"AcrossTheEnd", april_edge - hour, april_edge + hour, 7200, 2000, 3600, 3600, 1000, 1000, 1, 0},
        // Odd figures: the parts are floors that still add up.
        Share_row{"OddFigures", april_edge - hour, april_edge + 2 * hour, 7201, 1001, 2400, 4801, 333, 668, 1, 0},
        // 22:00 UTC on 31 March is local midnight, not UTC midnight: in April.
        Share_row{"AtLocalMidnight", april_edge, april_edge + hour, 3600, 10, 0, 3600, 0, 10, 0, 1},
        // The server's online time runs longer than the client saw the line: the split
        // follows what the client saw.
        Share_row{"ServerTimeLonger", april_edge - hour, april_edge + hour, 9000, 0, 4500, 4500, 0, 0, 1, 0},
        // The clock was set back during it: last seen before the start. All at its start.
        Share_row{"ClockSetBack", april_edge + 10 * 60'000, april_edge - 20 * 60'000, 1800, 50, 0, 1800, 0, 50, 0, 1},
        Share_row{"NoLength", april_edge - 1, april_edge - 1, 5, 5, 5, 0, 5, 0, 1, 0},
        // From March's first moment to 3:00 on 1 May: 743 h in March (one lost to DST),
        // 720 h in April, 3 h in May.
        Share_row{"ThreeMonths", utc(2026, 2, 28, 23), utc(2026, 5, 1, 1), 1000, 0, 506, 491, 0, 0, 1, 0}),
    [](const testing::TestParamInfo<Share_row>& info) { return std::string(info.param.name); });

TEST(UsageMonth, DaylightSavingTimeChangeCountsEverySecondOnce) {
    // Berlin goes back from 3:00 CEST to 2:00 CET on 25 October 2026: the local hour 2:00
    // to 3:00 happens twice. A session over it is two hours long in UTC and lies in October.
    Tzone zone("Europe/Berlin");
    const int64_t start = utc(2026, 10, 24, 23, 30);  // 1:30 CEST
    const int64_t end = utc(2026, 10, 25, 1, 30);     // 2:30 CET
    const Tuse october = share_of(start, end, 7200, 0, 0, month_range({2026, 10}).from_ms,
                                  month_range({2026, 10}).to_ms);
    EXPECT_EQ(october.online_secs, 7200);
    // October 2026 there has 31 days and one hour more.
    const Tmonth_range r = month_range({2026, 10});
    EXPECT_EQ(r.to_ms - r.from_ms, (31 * 24 + 1) * hour);
    const Tmonth_range march = month_range({2026, 3});
    EXPECT_EQ(march.to_ms - march.from_ms, (31 * 24 - 1) * hour);
}

}  // namespace
