/*
 * Formats the usage history as plain text: CSV lines for sessions, tables of days and a month's
 * summary against its budget. The larger functions append to a string the caller owns, so a
 * header, rows and a summary can be built up in one. The tables go through append(), a printf into
 * that string; the CSV is put together from fields, which append_csv_field() quotes where needed.
 */
#include "history/usage_text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace usage_text {

namespace {

// vsnprintf returns the full length without the terminator, even when it cut the text: 511
// characters still fit the buffer, 512 take the second pass.
__attribute__((format(printf, 2, 3))) void append(std::string& out, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return;
    if (size_t(n) < sizeof buffer) {
        out.append(buffer, size_t(n));
        return;
    }
    // Longer than the buffer (a long currency or period): formatted again at its size.
    std::string wide(size_t(n) + 1, '\0');
    // The first pass used up args, so it is started again.
    va_start(args, format);
    std::vsnprintf(wide.data(), wide.size(), format, args);
    va_end(args);
    wide.resize(size_t(n));
    out += wide;
}

std::string number(int64_t n) { return std::to_string(n); }

// Quoted only where a field needs it (RFC 4180); the fields are ours, but a future reason
// code with a comma must not shift the columns.
void append_csv_field(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\n") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char c : text) {
        // A quote inside the field is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

// Kilobytes are cut, not rounded: 2047 bytes show as 1.
void day_line(std::string& out, const Tusage_period& t) {
    append(out, "%-10s %12s %9d %12" PRId64 " %12" PRId64 "\n", t.period.c_str(),
           hours_minutes_seconds(t.online_secs).c_str(), int(t.sessions), t.down_bytes / 1024, t.up_bytes / 1024);
}

// The widths are those of day_line() and append_month_days(), so that the headings stand over
// their columns.
constexpr const char* heading_format = "%-10s %12s %9s %12s %12s";

}  // namespace

std::string hours_minutes_seconds(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    std::string out;
    // 90061 seconds give 25 hours, then 61 / 60 = 1 and 1, so "25:01:01"; a negative time was set
    // to 0 above.
    append(out, "%" PRId64 ":%02d:%02d", seconds / 3600, int((seconds % 3600) / 60), int(seconds % 60));
    return out;
}

std::string utc_text(int64_t ms) {
    // Floor division: a time before 1970 belongs to the second it started in.
    int64_t secs = ms / 1000;
    // -1500 ms divides to -1 with a remainder of -500, so one more second is taken off: -2.
    if (ms % 1000 < 0) --secs;
    const auto t = static_cast<std::time_t>(secs);
    std::tm utc{};
    // A year that does not fit in tm gives an empty text, and so an empty CSV field.
    if (!gmtime_r(&t, &utc)) return {};
    const int64_t year = int64_t(utc.tm_year) + 1900;
    std::string out;
    // The sign is written apart, because it would count towards the width of four: year -5 gives
    // -0005, not -005.
    append(out, "%s%04" PRId64 "-%02d-%02dT%02d:%02d:%02dZ", year < 0 ? "-" : "", year < 0 ? -year : year,
           utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return out;
}

std::string cost_text(Tprice cost, const Tbudget& budget) {
    std::string text = money_text(cost);
    if (!budget.currency.empty()) text += ' ' + budget.currency;
    return text;
}

std::string sessions_csv_header(bool with_cost) {
    return std::string(
               "id,start_utc,end_utc,online_secs,down_bytes,up_bytes,peak_down_rate,peak_up_rate,channels,"
               "self_online,end_reason") +
           (with_cost ? ",cost" : "");
}

void append_sessions_csv(std::string& out, const std::vector<Tsession_record>& sessions, const Tbudget& budget) {
    const bool cost = budget.shows_cost();
    for (const Tsession_record& s : sessions) {
        const std::string fields[] = {
            number(s.key),
            utc_text(s.start_ms),
            s.end_ms ? utc_text(*s.end_ms) : std::string(),
            number(s.online_secs),
            number(s.down_bytes),
            number(s.up_bytes),
            number(s.peak_down_rate),
            number(s.peak_up_rate),
            number(s.channels),
            s.self_online ? "1" : "0",
            std::string(end_code(s.end)),
            cost ? price_text(cost_of_seconds(s.online_secs, budget.cost_per_minute)) : std::string(),
        };
        // The cost is the twelfth and last field; without a price the loop stops after eleven,
        // matching the header.
        for (size_t i = 0; i < std::size(fields) - (cost ? 0 : 1); ++i) {
            if (i > 0) out += ',';
            append_csv_field(out, fields[i]);
        }
        out += "\r\n";
    }
}

void append_day_table(std::string& out, const std::vector<Tusage_period>& days) {
    append(out, heading_format, "day", "online", "sessions", "download KB", "upload KB");
    out += '\n';
    // The total adds bytes, not the kilobytes shown: two days of 1536 bytes show 1 KB each and 3
    // KB in total.
    Tusage_period sum{"total"};
    for (const Tusage_period& d : days) {
        day_line(out, d);
        sum.online_secs += d.online_secs;
        sum.down_bytes += d.down_bytes;
        sum.up_bytes += d.up_bytes;
        sum.sessions += d.sessions;
    }
    day_line(out, sum);
}

void append_month_days(std::string& out, Tmonth month, const std::vector<Tusage_period>& days, const Tbudget& budget) {
    const bool cost = budget.shows_cost();
    append(out, heading_format, "day", "online", "sessions", "download KB", "upload KB");
    if (cost) append(out, " %12s", "cost");
    out += '\n';
    const std::string month_text = month.text();
    for (const Tusage_period& d : days) {
        // The first seven characters are the year and month: 2026-12-06 belongs to 2026-12.
        if (d.period.compare(0, 7, month_text) != 0) continue;
        append(out, "%-10s %12s %9d %12" PRId64 " %12" PRId64, d.period.c_str(),
               hours_minutes_seconds(d.online_secs).c_str(), int(d.sessions), d.down_bytes / 1024, d.up_bytes / 1024);
        if (cost) append(out, " %12s", money_text(cost_of_seconds(d.online_secs, budget.cost_per_minute)).c_str());
        out += '\n';
    }
}

void append_month_summary(std::string& out, Tmonth month, const Tuse& use, const Tbudget& b) {
    const auto row = [&out](const char* what, const std::string& value) {
        append(out, "%-12s %s\n", what, value.c_str());
    };
    // Whole percent, cut and not capped: 3599 of 3600 gives 99, 5400 of 3600 gives 150. A whole of
    // 0 gives 0 instead of a division by zero.
    const auto percent = [](int64_t part, int64_t whole) {
        return " (" + number(whole > 0 ? part * 100 / whole : 0) + " %)";
    };
    const int64_t budget_secs = int64_t{b.minutes} * 60;
    row("month", month.text());
    std::string online = hours_minutes_seconds(use.online_secs);
    if (b.minutes > 0) online += " of " + hours_minutes_seconds(budget_secs) + percent(use.online_secs, budget_secs);
    row("online", online);
    row("sessions", number(use.sessions));
    // The closing bracket belongs to the one that the volume row opens.
    const std::string down_up = number(use.down_bytes / 1024) + " down, " + number(use.up_bytes / 1024) + " up)";
    if (b.kilobytes > 0)
        row("volume", number(use.kilobytes()) + " of " + number(b.kilobytes) + " KB" +
                          percent(use.kilobytes(), b.kilobytes) + " (" + down_up);
    else
        row("volume", number(use.kilobytes()) + " KB (" + down_up);
    if (b.shows_cost())
        row("cost", cost_text(cost_of_seconds(use.online_secs, b.cost_per_minute), b) + " at " +
                        price_text(b.cost_per_minute) + (b.currency.empty() ? "" : " " + b.currency) + " a minute");
    if (b.minutes > 0) {
        // Past the budget this is 0 rather than a negative time. With 119 seconds left the row
        // says 1 min, but the cost is that of all 119 seconds.
        const int64_t left = std::max<int64_t>(0, budget_secs - use.online_secs);
        std::string text = number(left / 60) + " min";
        if (b.shows_cost()) text += " (" + cost_text(cost_of_seconds(left, b.cost_per_minute), b) + ")";
        row("minutes left", text);
    }
    if (b.kilobytes > 0) row("volume left", number(std::max<int64_t>(0, b.kilobytes - use.kilobytes())) + " KB");
    if (b.any_limit()) row("hangup", b.hangup ? "at 100 %" : "off");
}

}  // namespace usage_text
