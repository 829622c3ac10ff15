#pragma once
// The history's database code (SQLite, and zlib for its log) is a module of its own,
// qvt-history.so: the recorder loads it on its writer thread when it starts, after the
// main window's first paint, and the usage window's module links it, so that the start of
// the program loads no database library. What the recorder and the budget use of it is
// this interface; a test links the same code in (qvt::history_linked), which provides it
// from the start.

#include <QString>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/usage_month.h"
#include "history/usage_types.h"

// The database end of the recorder: one connection, used by its writer thread alone.
class Tusage_writer {
public:
    virtual ~Tusage_writer() = default;
    // Opens the database, folds in what a killed program left in the log, closes what it
    // left open and prunes old reports. Returns the failure for the user, if any.
    virtual std::optional<QString> open(const std::filesystem::path& file, int64_t now_ms) = 0;
    // Logs the batch, and commits everything collected when `commit` (or when the log
    // cannot take it). Returns the failure for the user, if any.
    virtual std::optional<QString> write(const Tusage_batch& batch, bool commit) = 0;
    // Keeps a budget notice told in that month (Tusage_store::note_budget_notice).
    virtual void note_budget_notice(Tmonth month, const std::string& notice) = 0;
};

class Tusage_database {
public:
    virtual std::unique_ptr<Tusage_writer> make_writer() const = 0;
    // Read through a connection of their own, on any thread: none (nothing) when the file
    // cannot be read or the query fails.
    virtual std::optional<Tuse> month_use(const std::filesystem::path& file, Tmonth_range range,
                                          bool with_open) const = 0;
    virtual std::vector<std::string> budget_notices(const std::filesystem::path& file, Tmonth month) const = 0;

protected:
    ~Tusage_database() = default;
};

// The module's one entry.
using Tusage_database_entry = const Tusage_database*();
inline constexpr const char* usage_database_entry = "qvt_usage_database";

// The program's database code: the linked code when a test has it, otherwise the module
// beside the one that holds this code, loaded at the first call. Any thread; null, with
// the reason in `problem`, when the module cannot be loaded (asked once).
const Tusage_database* usage_database(std::string& problem);
// The linked code makes itself known (during static initialisation).
void provide_usage_database(const Tusage_database* database);
