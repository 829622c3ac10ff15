#include "history/usage_reader.h"

#include <sqlite3.h>
#include <system_error>

#include "history/usage_queries.h"
#include "platform/private_files.h"

namespace {

// One statement with its parameters bound by name; finalized when it goes.
class Tstatement {
public:
    Tstatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) statement_ = nullptr;
    }
    ~Tstatement() { sqlite3_finalize(statement_); }
    Tstatement(const Tstatement&) = delete;
    Tstatement& operator=(const Tstatement&) = delete;

    bool ok() const { return statement_ != nullptr; }
    Tstatement& bind(const char* name, int64_t value) {
        if (statement_) sqlite3_bind_int64(statement_, sqlite3_bind_parameter_index(statement_, name), value);
        return *this;
    }
    Tstatement& bind(const char* name, const char* text) {
        if (statement_)
            sqlite3_bind_text(statement_, sqlite3_bind_parameter_index(statement_, name), text, -1, SQLITE_STATIC);
        return *this;
    }
    // The next row: true while there is one; `failed` tells an error from the end.
    bool next() {
        if (!statement_ || done_) return false;
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) return true;
        done_ = true;
        failed_ = result != SQLITE_DONE;
        return false;
    }
    bool failed() const { return !statement_ || failed_; }
    std::string error() const { return sqlite3_errmsg(db_); }

    int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    bool null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::string text(int column) const {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return bytes ? std::string(bytes, size_t(sqlite3_column_bytes(statement_, column))) : std::string();
    }

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    bool done_ = false;
    bool failed_ = false;
};

// The database and the journals SQLite keeps beside it: each must be absent or a regular
// file of this user, since SQLite would follow a link or open a FIFO or device there.
std::optional<std::string> check_files(const std::filesystem::path& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::string problem = private_files::entry_problem(file.string() + suffix);
        if (!problem.empty()) return problem;
    }
    return std::nullopt;
}

}  // namespace

Tusage_reader::~Tusage_reader() { close(); }

void Tusage_reader::close() {
    sqlite3_close(db_);
    db_ = nullptr;
}

std::optional<std::string> Tusage_reader::open(const std::filesystem::path& file) {
    close();
    last_error_.clear();
    const std::string name = file.string();
    if (auto problem = check_files(file)) return problem;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return name + " does not exist yet";
    // Read and write, as the recorder beside it may need this reader's share of the log's
    // index; never created, and never through a link.
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) != SQLITE_OK) {
        std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        close();
        return name + " cannot be opened: " + why;
    }
    sqlite3_busy_timeout(db_, 3000);
    const auto fail = [&](const std::string& what) {
        const std::string message = last_error_.empty() ? name + " " + what : name + " " + what + ": " + last_error_;
        close();
        return std::optional<std::string>(message);
    };
    int version = -1;
    {
        Tstatement q(db_, usage_queries::user_version);
        if (q.next())
            version = int(q.integer(0));
        else
            last_error_ = q.error();
    }
    if (version < 0) return fail("is not a readable database");
    if (version > usage_queries::schema_version)
        return fail("was written by a newer qvt (schema " + std::to_string(version) + ", this one knows " +
                    std::to_string(usage_queries::schema_version) + ")");
    // A reader never writes: it would race the program that is creating or updating the file.
    if (version == 0) return fail("holds no usage history yet");
    if (version < usage_queries::schema_version)
        return fail("was written by an older qvt; start qvt once to bring it up to date");
    return std::nullopt;
}

std::vector<Tsession_record> Tusage_reader::sessions(int64_t since_ms) {
    std::vector<Tsession_record> out;
    Tstatement q(db_, usage_queries::sessions_since);
    q.bind(":since", since_ms);
    while (q.next()) {
        Tsession_record s;
        s.key = q.integer(0);
        s.start_ms = q.integer(1);
        if (!q.null(2)) s.end_ms = q.integer(2);
        s.last_seen_ms = q.integer(3);
        s.online_secs = int32_t(q.integer(4));
        s.down_bytes = q.integer(5);
        s.up_bytes = q.integer(6);
        s.peak_down_rate = int32_t(q.integer(7));
        s.peak_up_rate = int32_t(q.integer(8));
        s.channels = int32_t(q.integer(9));
        s.end = q.null(10) ? Tsession_end::open : end_from_code(q.text(10));
        s.self_online = q.integer(11) != 0;
        out.push_back(s);
    }
    if (q.failed()) last_error_ = q.error();
    return out;
}

std::vector<Tusage_period> Tusage_reader::daily_totals(int64_t since_ms) {
    std::vector<Tusage_period> out;
    Tstatement q(db_, usage_queries::period_totals);
    q.bind(":format", "%Y-%m-%d").bind(":since", since_ms);
    while (q.next())
        out.push_back({q.text(0), q.integer(1), q.integer(2), q.integer(3), int32_t(q.integer(4))});
    if (q.failed()) last_error_ = q.error();
    return out;
}

std::optional<Tuse> Tusage_reader::month_use(Tmonth_range range) {
    // The sessions wholly inside the range are summed by SQLite itself.
    Tstatement sum(db_, usage_queries::month_sum(true));
    sum.bind(":from", range.from_ms).bind(":to", range.to_ms);
    if (!sum.next()) {
        last_error_ = sum.error();
        return std::nullopt;
    }
    Tuse use{sum.integer(0), sum.integer(1), sum.integer(2), int32_t(sum.integer(3))};
    // Those across an edge are read one by one for their share.
    Tstatement q(db_, usage_queries::month_edge(true));
    q.bind(":from", range.from_ms).bind(":to", range.to_ms);
    while (q.next())
        use += share_of(q.integer(0), q.integer(1), int32_t(q.integer(2)), q.integer(3), q.integer(4), range.from_ms,
                        range.to_ms);
    if (q.failed()) {
        last_error_ = q.error();
        return std::nullopt;
    }
    return use;
}

int usage_report(const std::filesystem::path& file, const Tusage_request& request, std::string& out, std::string& err) {
    Tusage_reader reader;
    if (auto problem = reader.open(file)) {
        err = "qvt: no usage history: " + *problem + ".\n";
        return 1;
    }
    const int64_t since = request.since ? day_start_ms(*request.since) : 0;
    std::string text;
    if (request.month) {
        const Tmonth_range range = month_range(*request.month);
        usage_text::append_month_days(text, *request.month, reader.daily_totals(range.from_ms), request.budget);
        text += '\n';
        if (const std::optional<Tuse> use = reader.month_use(range))
            usage_text::append_month_summary(text, *request.month, *use, request.budget);
    } else if (request.csv) {
        text = usage_text::sessions_csv_header(request.budget.shows_cost()) + "\r\n";
        usage_text::append_sessions_csv(text, reader.sessions(since), request.budget);
    } else {
        usage_text::append_day_table(text, reader.daily_totals(since));
    }
    // A query that failed halfway leaves no table that looks whole.
    if (!reader.last_error().empty()) {
        err = "qvt: reading the usage history failed: " + reader.last_error() + ".\n";
        return 1;
    }
    out += text;
    return 0;
}
