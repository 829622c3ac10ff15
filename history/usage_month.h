#pragma once
// Calendar months in local time (the process's time zone, TZ), and the share of a recorded
// session that falls into one. Times are UTC milliseconds, so a DST change moves no
// second from one month to another; only the months' edges are local.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "history/usage_types.h"

struct Tmonth {
    int32_t year = 1970;
    int32_t month = 1;  // 1 to 12

    Tmonth next() const { return month == 12 ? Tmonth{year + 1, 1} : Tmonth{year, month + 1}; }
    Tmonth previous() const { return month == 1 ? Tmonth{year - 1, 12} : Tmonth{year, month - 1}; }
    std::string text() const;  // "2026-03"
    auto operator<=>(const Tmonth&) const = default;
};

// "2026-03"; empty for anything else (also months outside 1 to 12, years outside 1970-9999).
std::optional<Tmonth> parse_month(std::string_view text);

// The local month that `utc_ms` falls in.
Tmonth month_of(int64_t utc_ms);
// Local midnight at the start of the month's first day, in UTC milliseconds. Where that
// midnight does not exist (a zone that springs forward at 0:00), the first moment after.
int64_t month_start_ms(Tmonth month);

// A calendar day, as a date (no time zone of its own).
struct Tday {
    int32_t year = 1970;
    int32_t month = 1;  // 1 to 12
    int32_t day = 1;    // 1 to the month's length
    auto operator<=>(const Tday&) const = default;
};

// "2026-03-31"; empty for anything else (also days that do not exist, years outside 1-9999).
std::optional<Tday> parse_day(std::string_view text);
// Local midnight at the start of the day, in UTC milliseconds; where that midnight does not
// exist, the first moment after.
int64_t day_start_ms(Tday day);

struct Tmonth_range {
    int64_t from_ms = 0;  // inclusive
    int64_t to_ms = 0;    // exclusive
};
inline Tmonth_range month_range(Tmonth m) { return {month_start_ms(m), month_start_ms(m.next())}; }

// Online time, volume and sessions summed.
struct Tuse {
    int64_t online_secs = 0;
    int64_t down_bytes = 0;
    int64_t up_bytes = 0;
    int32_t sessions = 0;  // those that started in the range

    int64_t kilobytes() const { return (down_bytes + up_bytes) / 1024; }
    Tuse& operator+=(const Tuse& o) {
        online_secs += o.online_secs;
        down_bytes += o.down_bytes;
        up_bytes += o.up_bytes;
        sessions += o.sessions;
        return *this;
    }
    bool operator==(const Tuse&) const = default;
};

// What of a session lies in [from_ms, to_ms): its figures split by how much of its wall
// interval (start to last seen) falls there. The parts over ranges that tile the time add
// up to the whole exactly, so a session across a month's end counts once. A session
// without length, or whose clock was set back during it (last seen not after start),
// lies wholly at its start.
Tuse share_of(int64_t start_ms, int64_t last_seen_ms, int32_t online_secs, int64_t down_bytes, int64_t up_bytes,
              int64_t from_ms, int64_t to_ms);
inline Tuse share_of(const Tsession_record& s, Tmonth_range r) {
    return share_of(s.start_ms, s.last_seen_ms, s.online_secs, s.down_bytes, s.up_bytes, r.from_ms, r.to_ms);
}
