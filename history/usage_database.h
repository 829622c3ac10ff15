#pragma once
// The history's file through SQLite's C interface, without Qt: the checks before SQLite
// opens it, the opening for writing (folder and file modes, WAL, the schema brought up to
// date) or for reading (nothing written), and statements with bound values. The recorder's
// and the window's store and `qvt --usage` all open the file here, so that they refuse the
// same files in the same words.
//
// A connection is opened without SQLite's own locking: it is used by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/usage_month.h"
#include "history/usage_text.h"
#include "history/usage_types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace usage_db {

// Why the file cannot be used, for the user: `text` (marked for translation in the context
// "Tusage_store") with %1, %2... standing for `args`, then `cause` (SQLite's or the
// system's words), if any, after a colon.
struct Tproblem {
    const char* text = "%1";
    std::vector<std::string> args;
    std::string cause;
};

// The problem in words, with `text` given in place of the problem's own (its translation).
std::string words(std::string_view text, const Tproblem& problem);
inline std::string words(const Tproblem& problem) { return words(problem.text, problem); }

// One prepared statement, finalized when it goes. Values are bound by name or by position
// (from 1); a statement kept for later runs is reset before each.
class Tstatement {
public:
    Tstatement() = default;
    Tstatement(sqlite3* db, std::string_view sql);
    ~Tstatement();
    Tstatement(const Tstatement&) = delete;
    Tstatement& operator=(const Tstatement&) = delete;

    bool ok() const { return statement_ != nullptr; }

    Tstatement& bind(const char* name, int64_t value);
    // Copied: the text need not outlive the call.
    Tstatement& bind(const char* name, std::string_view text);
    void bind_at(int position, int64_t value);
    void bind_null_at(int position);
    // Not copied: for texts that outlive the statement's run (constants).
    void bind_static_at(int position, std::string_view text);

    // The next row: true while there is one; `failed` tells an error from the end.
    bool next();
    bool failed() const { return !statement_ || failed_; }
    // Runs it to its end and resets it for the next run; false on failure (`error`).
    bool run();
    // Ready to run again, its values kept.
    void reset();
    // The connection's words for the last failure.
    std::string error() const;

    int64_t integer(int column) const;
    bool null(int column) const;
    std::string text(int column) const;

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    std::string prepare_error_;  // the connection's words would go with its next call
    bool done_ = false;
    bool failed_ = false;
};

// The database and the journals SQLite keeps beside it: each must be absent or a regular
// file of this user, since SQLite would follow a link or open a FIFO or device there.
std::optional<std::string> check_files(const std::filesystem::path& file);

class Tconnection {
public:
    enum class Tmode { write, read };

    Tconnection() = default;
    ~Tconnection();
    Tconnection(const Tconnection&) = delete;
    Tconnection& operator=(const Tconnection&) = delete;

    // Opens the file. For writing, a missing file is created (its folder 0700, the file
    // 0600), switched to WAL, its schema brought up to `target`, and a write tried at once,
    // so that a file that cannot be written is known here. For reading nothing is written:
    // a file missing, or one the recording program has not set up or updated yet, is
    // refused. A writer's lock is waited for up to three seconds.
    std::optional<Tproblem> open(const std::filesystem::path& file, Tmode mode, int target);
    void close();
    bool is_open() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    // Runs one statement to its end; on failure keeps SQLite's words in last_error.
    bool exec(std::string_view sql);
    // `PRAGMA user_version`; -1 on failure.
    int user_version();

    const std::string& last_error() const { return last_error_; }
    void set_last_error(std::string error) { last_error_ = std::move(error); }

private:
    bool migrate(int to);

    sqlite3* db_ = nullptr;
    std::string last_error_;
};

// A row of usage_queries::session_columns.
Tsession_record session_row(const Tstatement& q);

// The queries the window and the command line both run (usage_queries), on an open
// connection; on failure `error` is given SQLite's words and what was read so far returned.
// Newest first, those that started at or after `since_ms`.
std::vector<Tsession_record> sessions_since(sqlite3* db, int64_t since_ms, std::string& error);
// Per local period (`format` "%Y-%m-%d" or "%Y-%m"), oldest first, of the sessions started
// at or after `since_ms`.
std::vector<Tusage_period> period_totals(sqlite3* db, const char* format, int64_t since_ms, std::string& error);
// The use that falls into the range: sessions across its edges by their share (share_of);
// `with_open`: also those still open.
std::optional<Tuse> month_use(sqlite3* db, Tmonth_range range, bool with_open, std::string& error);

}  // namespace usage_db
