#pragma once
// The history's schema version and the statements its readers run, shared by the store
// (the window) and the reader of the command line, so that both read the same rows in the
// same order. Parameters are bound by name.

#include <filesystem>

// The history's file in the program's data folder.
inline std::filesystem::path usage_file_in(const std::filesystem::path& data_folder) {
    return data_folder / "usage.sqlite";
}

namespace usage_queries {

// `PRAGMA user_version` of a file brought fully up to date.
constexpr int schema_version = 5;

constexpr const char* user_version = "PRAGMA user_version";

constexpr const char* session_columns =
    "id, start_ms, end_ms, last_seen_ms, online_secs, down_bytes, up_bytes, peak_down_rate, peak_up_rate,"
    " channels, end_reason, self_online";

// Newest first, those that started at or after :since.
constexpr const char* sessions_since =
    "SELECT id, start_ms, end_ms, last_seen_ms, online_secs, down_bytes, up_bytes, peak_down_rate, peak_up_rate,"
    " channels, end_reason, self_online FROM sessions WHERE start_ms >= :since ORDER BY start_ms DESC, id DESC";

// Per local period (:format "%Y-%m-%d" or "%Y-%m"), oldest first, of the sessions started
// at or after :since: period, online seconds, bytes down, bytes up, sessions.
constexpr const char* period_totals =
    "SELECT strftime(:format, start_ms / 1000, 'unixepoch', 'localtime') AS period, SUM(online_secs),"
    " SUM(down_bytes), SUM(up_bytes), COUNT(*) FROM sessions WHERE start_ms >= :since"
    " GROUP BY period ORDER BY period";

// The sum of the sessions wholly in [:from, :to); `with_open`: also those still open.
const char* month_sum(bool with_open);
// The rows (start, last seen, online seconds, bytes down, bytes up) of those across its
// edges, whose share of the range is taken from their wall interval.
const char* month_edge(bool with_open);

}  // namespace usage_queries
