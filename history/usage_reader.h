#pragma once
// The usage history read through SQLite's own C interface, without Qt: for `qvt --usage`,
// which runs beside a qvt that records into the file. It opens the file as the store does
// for reading (usage_db), with the same checks and the same reasons, and writes nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "history/usage_database.h"
#include "history/usage_month.h"
#include "history/usage_text.h"
#include "history/usage_types.h"

class Tusage_reader {
public:
    Tusage_reader() = default;
    Tusage_reader(const Tusage_reader&) = delete;
    Tusage_reader& operator=(const Tusage_reader&) = delete;

    // A file that is missing, not ours, not a database, or of a schema other than this
    // program's is refused with the reason, for the user. A writer's lock is waited for
    // up to three seconds.
    std::optional<std::string> open(const std::filesystem::path& file);

    // Newest first; those that started at or after `since_ms`.
    std::vector<Tsession_record> sessions(int64_t since_ms);
    // Per local day, oldest first, of the sessions started at or after `since_ms`.
    std::vector<Tusage_period> daily_totals(int64_t since_ms);
    // The use that falls into the range, open sessions included (share_of); none when the
    // query failed.
    std::optional<Tuse> month_use(Tmonth_range range);

    // Why the last query failed; empty while none did.
    const std::string& last_error() const { return last_error_; }

private:
    usage_db::Tconnection db_;
    std::string last_error_;
};

// What `qvt --usage` was asked for.
struct Tusage_request {
    std::optional<Tday> since;    // none: everything
    bool csv = false;             // the sessions as CSV instead of the per-day totals
    std::optional<Tmonth> month;  // one month's days and its use against the budget
    Tbudget budget;               // for the month and the cost
};

// Reads the file and gives the report in `out`, or the reason it failed in `err` (one
// line, "qvt: ..."). Returns the exit status: 0, or 1 with nothing in `out`.
int usage_report(const std::filesystem::path& file, const Tusage_request& request, std::string& out, std::string& err);
