#include "history/usage_month.h"

#include <charconv>
#include <cstdio>
#include <ctime>

std::string Tmonth::text() const {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d", int(year), int(month));
    return buffer;
}

std::optional<Tmonth> parse_month(std::string_view text) {
    if (text.size() != 7 || text[4] != '-') return std::nullopt;
    Tmonth m;
    const auto number = [&](std::string_view part, int32_t& out) {
        if (part.find_first_not_of("0123456789") != std::string_view::npos) return false;
        return std::from_chars(part.data(), part.data() + part.size(), out).ec == std::errc{};
    };
    if (!number(text.substr(0, 4), m.year) || !number(text.substr(5, 2), m.month)) return std::nullopt;
    if (m.year < 1970 || m.month < 1 || m.month > 12) return std::nullopt;
    return m;
}

namespace {

bool digits(std::string_view part, int32_t& out) {
    if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) return false;
    return std::from_chars(part.data(), part.data() + part.size(), out).ec == std::errc{};
}

int32_t days_in(int32_t year, int32_t month) {
    static constexpr int32_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

}  // namespace

std::optional<Tday> parse_day(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    Tday d;
    if (!digits(text.substr(0, 4), d.year) || !digits(text.substr(5, 2), d.month) || !digits(text.substr(8, 2), d.day))
        return std::nullopt;
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in(d.year, d.month)) return std::nullopt;
    return d;
}

int64_t day_start_ms(Tday d) {
    const auto local_midnight = [&](int hour) {
        std::tm local{};
        local.tm_year = d.year - 1900;
        local.tm_mon = d.month - 1;
        local.tm_mday = d.day;
        local.tm_hour = hour;
        local.tm_isdst = -1;  // whatever holds at that moment
        return int64_t(std::mktime(&local)) * 1000;
    };
    // mktime moves a midnight that a spring-forward skips to either side of the gap; if it
    // went back into the day before, the day starts at the first hour after the gap.
    const int64_t start = local_midnight(0);
    int64_t secs = start / 1000;
    if (start % 1000 < 0) --secs;
    const auto t = static_cast<std::time_t>(secs);
    std::tm local{};
    localtime_r(&t, &local);
    const Tday found{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    return found < d ? local_midnight(1) : start;
}

Tmonth month_of(int64_t utc_ms) {
    // Floor division: a time before 1970 belongs to the second it started in.
    int64_t secs = utc_ms / 1000;
    if (utc_ms % 1000 < 0) --secs;
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm local{};
    localtime_r(&t, &local);
    return {local.tm_year + 1900, local.tm_mon + 1};
}

int64_t month_start_ms(Tmonth m) {
    std::tm local{};
    local.tm_year = m.year - 1900;
    local.tm_mon = m.month - 1;
    local.tm_mday = 1;
    local.tm_isdst = -1;  // whatever holds at that moment
    const std::time_t t = std::mktime(&local);
    // mktime moves a midnight that a spring-forward skips to the hour after; if the zone
    // ran back into the previous month, the start is the first second of this one.
    int64_t start = int64_t(t) * 1000;
    if (month_of(start) < m) {
        local = {};
        local.tm_year = m.year - 1900;
        local.tm_mon = m.month - 1;
        local.tm_mday = 1;
        local.tm_hour = 1;
        local.tm_isdst = -1;
        start = int64_t(std::mktime(&local)) * 1000;
    }
    return start;
}

namespace {
// Products of a figure and a length in milliseconds leave 64 bits.
__extension__ typedef __int128 Twide;
}  // namespace

Tuse share_of(int64_t start_ms, int64_t last_seen_ms, int32_t online_secs, int64_t down_bytes, int64_t up_bytes,
              int64_t from_ms, int64_t to_ms) {
    Tuse u;
    const bool starts_here = start_ms >= from_ms && start_ms < to_ms;
    u.sessions = starts_here ? 1 : 0;
    const int64_t length = last_seen_ms - start_ms;
    if (length <= 0) {
        if (starts_here) {
            u.online_secs = online_secs;
            u.down_bytes = down_bytes;
            u.up_bytes = up_bytes;
        }
        return u;
    }
    // How much of the session lies before t, clamped to [0, length]; the share is the
    // difference of two floors, which telescopes over adjacent ranges.
    const auto before = [&](int64_t t) -> Twide {
        if (t <= start_ms) return 0;
        if (t >= last_seen_ms) return length;
        return t - start_ms;
    };
    const Twide a = before(from_ms), b = before(to_ms);
    const auto part = [&](int64_t whole) { return static_cast<int64_t>(whole * b / length - whole * a / length); };
    u.online_secs = part(online_secs);
    u.down_bytes = part(down_bytes);
    u.up_bytes = part(up_bytes);
    return u;
}
