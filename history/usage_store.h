#pragma once
// The usage history's SQLite database (SQLite's C interface): opened as usage_db does
// (the folder and file modes, WAL, the schema version in `PRAGMA user_version` with its
// migrations), one transaction per batch, closing what a killed program left open,
// pruning, and the queries of the window and the command line. Every statement binds its
// values; the reasons for the user are translated here.
//
// A store is one SQLite connection, used by one thread at a time.

#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/usage_database.h"
#include "history/usage_month.h"
#include "history/usage_queries.h"
#include "history/usage_types.h"

// Online time and volume of the sessions that started in one day or month.
struct Tperiod_total {
    QString period;  // local "YYYY-MM-DD" or "YYYY-MM"
    int64_t online_secs = 0;
    int64_t down_bytes = 0;
    int64_t up_bytes = 0;
    int32_t sessions = 0;
};

// An order of the sessions: by one of their columns, ties in the order of their start,
// newest first.
struct Tsession_order {
    enum class Tcolumn { start, end, online, down, up, peak_down, peak_up, channels, end_reason };
    Tcolumn column = Tcolumn::start;
    bool descending = true;
    // For `end_reason`: the place of each reason (indexed by Tsession_end), so that the
    // sessions follow the order of the texts the window shows for them.
    std::array<int, 10> end_rank{};
};

class Tusage_store {
public:
    static constexpr int schema_version = usage_queries::schema_version;
    // Traffic reports are kept this long; sessions are kept.
    static constexpr int64_t report_keep_ms = 14LL * 24 * 3600 * 1000;

    using Tmode = usage_db::Tconnection::Tmode;

    Tusage_store();
    ~Tusage_store();
    Tusage_store(const Tusage_store&) = delete;
    Tusage_store& operator=(const Tusage_store&) = delete;

    // Opens the file. For writing, a missing file is created (its folder 0700, the file
    // 0600), its schema is brought up to `target` and a write is tried at once, so that a
    // file that cannot be written is known here. For reading nothing is written: a file
    // the recording program has not set up or updated yet is refused. Returns the reason
    // it failed, for the user.
    std::optional<QString> open(const std::filesystem::path& file, Tmode mode, int target = schema_version);
    bool is_open() const;
    int user_version();

    // At the start of a writing run: every session without an end (the program that
    // recorded it died) ends at its last recorded report, marked unseen; reports older than
    // `now_ms - report_keep_ms` go, and the log is copied into the file then, so that the
    // close at the exit has only the run's own writes left to copy. Returns the number of
    // sessions closed, or none on failure.
    std::optional<int> close_unfinished_and_prune(int64_t now_ms);

    // One transaction. A session key seen for the first time is inserted, later ones update
    // that row. Its statements are prepared at the first write and kept for the next.
    std::optional<QString> write(const Tusage_batch& batch);
    // The row write() gave a session key (0: none yet), and a row known from elsewhere (an
    // earlier run's log) for write() to update.
    int64_t session_row(int64_t key) const {
        const auto it = ids_.find(key);
        return it == ids_.end() ? 0 : it->second;
    }
    void adopt_session_row(int64_t key, int64_t row) { ids_[key] = row; }

    // Newest first; `since_ms`: those that started at or after it.
    std::vector<Tsession_record> sessions(int64_t since_ms = 0);
    // All sessions; -1 on failure.
    int64_t session_count();
    // `limit` sessions from the `offset`-th on, in `order`: the window reads the rows it shows.
    std::vector<Tsession_record> sessions_page(const Tsession_order& order, int64_t offset, int limit);
    // Per local day or month, oldest first, of the sessions started at or after `since_ms`.
    std::vector<Tperiod_total> daily_totals(int64_t since_ms);
    std::vector<Tperiod_total> monthly_totals(int64_t since_ms);
    std::vector<Treport_record> reports_since(int64_t since_ms);
    // The use that falls into the range: sessions across its edges by their share
    // (share_of); `with_open`: also those still open. None when the query failed.
    std::optional<Tuse> month_use(Tmonth_range range, bool with_open = true);
    // The monthly budget's notices told in that month, and keeping one told.
    std::vector<std::string> budget_notices(Tmonth month);
    bool note_budget_notice(Tmonth month, const std::string& notice);
    // Its two statements (the benchmark runs them through sqlite3 itself): the sum of the
    // sessions wholly in the range, and the rows of those across its edges.
    static const char* month_sum_sql(bool with_open);
    static const char* month_edge_sql(bool with_open);

    QString last_error() const { return QString::fromStdString(last_error_); }

private:
    struct Tstatements;

    std::vector<Tperiod_total> totals(const char* format, int64_t since_ms);

    usage_db::Tconnection db_;
    std::string last_error_;
    std::unordered_map<int64_t, int64_t> ids_;  // session key -> row id
    std::unique_ptr<Tstatements> statements_;   // write()'s, once prepared
};
