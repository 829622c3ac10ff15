#include "history/usage_database.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "history/usage_queries.h"
#include "platform/private_files.h"
#include "platform/shown_text.h"

namespace usage_db {

namespace {

// Each step takes the schema from version i to i + 1. The first is the schema as it was
// first released; later steps only add, so older rows keep their meaning.
const std::array<std::vector<const char*>, 5> migrations{{
    {
        "CREATE TABLE sessions ("
        " id INTEGER PRIMARY KEY,"
        " start_ms INTEGER NOT NULL,"
        " end_ms INTEGER,"
        " last_seen_ms INTEGER NOT NULL,"
        " online_secs INTEGER NOT NULL DEFAULT 0,"
        " down_bytes INTEGER NOT NULL DEFAULT 0,"
        " up_bytes INTEGER NOT NULL DEFAULT 0,"
        " peak_down_rate INTEGER NOT NULL DEFAULT 0,"
        " peak_up_rate INTEGER NOT NULL DEFAULT 0,"
        " channels INTEGER NOT NULL DEFAULT 0,"
        " end_reason TEXT)",
        "CREATE TABLE reports ("
        " t_ms INTEGER NOT NULL,"
        " session_id INTEGER,"
        " down_rate INTEGER NOT NULL,"
        " up_rate INTEGER NOT NULL,"
        " down_bytes INTEGER NOT NULL,"
        " up_bytes INTEGER NOT NULL,"
        " online_secs INTEGER NOT NULL)",
        "CREATE INDEX reports_by_time ON reports (t_ms)",
    },
    {
        // Whether this client itself was online, and sessions found by start for the bars.
        "ALTER TABLE sessions ADD COLUMN self_online INTEGER NOT NULL DEFAULT 0",
        "CREATE INDEX sessions_by_start ON sessions (start_ms)",
    },
    {
        // The few sessions longer than a day, so that a month's use finds those that began
        // long before it without reading every row before the month.
        "CREATE INDEX sessions_long ON sessions (start_ms) WHERE last_seen_ms - start_ms > 86400000",
    },
    {
        // The monthly budget's notices told, so that each is told once a month across runs.
        "CREATE TABLE budget_notices (month TEXT NOT NULL, notice TEXT NOT NULL, PRIMARY KEY (month, notice))",
    },
    {
        // The long sessions by their end: those that reach into a month are found from the
        // month's start on, not among all that began before its end.
        "DROP INDEX sessions_long",
        "CREATE INDEX sessions_long ON sessions (last_seen_ms, start_ms) WHERE last_seen_ms - start_ms > 86400000",
    },
}};
static_assert(migrations.size() == usage_queries::schema_version);

// The folder 0700 and the file 0600 before SQLite opens it, so that its -wal and -shm
// files, which take the database file's mode, are private too. Only a file created here,
// or a regular one of this user, has its mode set.
std::optional<Tproblem> prepare_file(const std::filesystem::path& file) {
    if (std::string problem = private_files::ensure_private_folder(file.parent_path()); !problem.empty())
        return Tproblem{"%1", {std::move(problem)}, {}};
    if (auto problem = check_files(file)) return Tproblem{"%1", {std::move(*problem)}, {}};
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        // A file that exists (a regular one of ours, as checked) but cannot be opened for
        // writing is SQLite's to report.
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0) return std::nullopt;
        return Tproblem{QVT_TEXT("Tusage_store", "cannot create %1"), {file.string()}, std::strerror(error)};
    }
    struct stat st {};
    std::optional<Tproblem> problem;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        problem = Tproblem{QVT_TEXT("Tusage_store", "%1 is not a regular file of this user"), {file.string()}, {}};
    else if ((st.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    ::close(fd);
    return problem;
}

}  // namespace

std::string words(std::string_view text, const Tproblem& problem) {
    // One pass, so that an argument holding "%2" (a file name) is not filled in again.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const size_t n = size_t(text[i + 1] - '1');
            if (n < problem.args.size()) {
                out += problem.args[n];
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    if (!problem.cause.empty()) out += ": " + problem.cause;
    return out;
}

Tstatement::Tstatement(sqlite3* db, std::string_view sql) : db_(db) {
    if (!db) {
        prepare_error_ = "the database is not open";
    } else if (sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &statement_, nullptr) != SQLITE_OK) {
        prepare_error_ = sqlite3_errmsg(db);
        sqlite3_finalize(statement_);
        statement_ = nullptr;
    }
}

Tstatement::~Tstatement() { sqlite3_finalize(statement_); }

Tstatement& Tstatement::bind(const char* name, int64_t value) {
    if (statement_) sqlite3_bind_int64(statement_, sqlite3_bind_parameter_index(statement_, name), value);
    return *this;
}

Tstatement& Tstatement::bind(const char* name, std::string_view text) {
    if (statement_)
        sqlite3_bind_text(statement_, sqlite3_bind_parameter_index(statement_, name), text.data(), int(text.size()),
                          SQLITE_TRANSIENT);
    return *this;
}

void Tstatement::bind_at(int position, int64_t value) {
    if (statement_) sqlite3_bind_int64(statement_, position, value);
}

void Tstatement::bind_null_at(int position) {
    if (statement_) sqlite3_bind_null(statement_, position);
}

void Tstatement::bind_static_at(int position, std::string_view text) {
    if (statement_) sqlite3_bind_text(statement_, position, text.data(), int(text.size()), SQLITE_STATIC);
}

bool Tstatement::next() {
    if (!statement_ || done_) return false;
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    done_ = true;
    failed_ = result != SQLITE_DONE;
    return false;
}

bool Tstatement::run() {
    reset();
    while (next()) {}
    // Left as it failed, so that the connection's words still tell why.
    if (failed()) return false;
    reset();
    return true;
}

void Tstatement::reset() {
    if (statement_) sqlite3_reset(statement_);
    done_ = false;
    failed_ = false;
}

std::string Tstatement::error() const { return statement_ ? sqlite3_errmsg(db_) : prepare_error_; }

int64_t Tstatement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

bool Tstatement::null(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::string Tstatement::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return bytes ? std::string(bytes, size_t(sqlite3_column_bytes(statement_, column))) : std::string();
}

std::optional<std::string> check_files(const std::filesystem::path& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::string problem = private_files::entry_problem(file.string() + suffix);
        if (!problem.empty()) return problem;
    }
    return std::nullopt;
}

Tconnection::~Tconnection() { close(); }

void Tconnection::close() {
    // v2: a statement still held elsewhere keeps the connection until it goes, rather than
    // leaving it open for good.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool Tconnection::exec(std::string_view sql) {
    Tstatement q(db_, sql);
    if (q.run()) return true;
    last_error_ = q.error();
    return false;
}

int Tconnection::user_version() {
    Tstatement q(db_, usage_queries::user_version);
    if (q.next()) return int(q.integer(0));
    last_error_ = q.error();
    return -1;
}

std::optional<Tproblem> Tconnection::open(const std::filesystem::path& file, Tmode mode, int target) {
    close();
    last_error_.clear();
    const std::string name = file.string();
    if (mode == Tmode::write) {
        if (auto problem = prepare_file(file)) return problem;
    } else {
        if (auto problem = check_files(file)) return Tproblem{"%1", {std::move(*problem)}, {}};
        std::error_code ec;
        if (!std::filesystem::exists(file, ec))
            return Tproblem{QVT_TEXT("Tusage_store", "%1 does not exist yet"), {name}, {}};
    }
    // Read and write in either mode, as a reader may need its share of the log's index
    // beside the recorder; never created here (prepare_file did that, with its mode), and
    // never through a link.
    if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        close();
        return Tproblem{QVT_TEXT("Tusage_store", "%1 cannot be opened"), {name}, std::move(why)};
    }
    sqlite3_busy_timeout(db_, 3000);

    const auto fail = [&](const char* what, std::vector<std::string> args = {}) {
        args.insert(args.begin(), name);
        Tproblem problem{what, std::move(args), last_error_};
        close();
        return std::optional<Tproblem>(std::move(problem));
    };
    const int version = user_version();
    if (version < 0) return fail(QVT_TEXT("Tusage_store", "%1 is not a readable database"));
    if (version > usage_queries::schema_version)
        return fail(QVT_TEXT("Tusage_store", "%1 was written by a newer qvt (schema %2, this one knows %3)"),
                    {std::to_string(version), std::to_string(usage_queries::schema_version)});
    if (mode == Tmode::write && !exec("PRAGMA journal_mode=WAL"))
        return fail(QVT_TEXT("Tusage_store", "%1 cannot be switched to WAL"));
    // NORMAL is durable against a program that dies; only a system crash may lose the last
    // second, which is what the writes are batched by anyway.
    exec("PRAGMA synchronous=NORMAL");
    // A reader never writes: it would race the program that is creating or updating the file.
    if (mode == Tmode::read && version == 0) return fail(QVT_TEXT("Tusage_store", "%1 holds no usage history yet"));
    if (mode == Tmode::read && version < target)
        return fail(QVT_TEXT("Tusage_store", "%1 was written by an older qvt; start qvt once to bring it up to date"));
    if (version < target && !migrate(target)) return fail(QVT_TEXT("Tusage_store", "%1 cannot be brought up to date"));
    // A write tried at once and rolled back: a file that takes none is known now, not at
    // the first report (SQLite opens an unwritable file read-only without a word).
    if (mode == Tmode::write) {
        const bool writable = exec("BEGIN IMMEDIATE") && exec("CREATE TABLE main.write_probe (x INTEGER)");
        const std::string why = last_error_;
        exec("ROLLBACK");
        last_error_ = why;
        if (!writable) return fail(QVT_TEXT("Tusage_store", "%1 cannot be written"));
    }
    last_error_.clear();
    return std::nullopt;
}

bool Tconnection::migrate(int to) {
    // Under the write lock, from the version read under it: another program (the first
    // start beside a `qvt --usage`) may have migrated meanwhile.
    if (!exec("BEGIN IMMEDIATE")) return false;
    const int from = user_version();
    bool ok = from >= 0;
    for (int v = from; ok && v < to && v < int(migrations.size()); ++v)
        for (const char* sql : migrations[size_t(v)])
            ok = ok && exec(sql);
    // PRAGMA takes no bound parameter; the value is our own integer.
    if (ok && from < to) ok = exec("PRAGMA user_version=" + std::to_string(to));
    if (ok && exec("COMMIT")) return true;
    const std::string why = last_error_;
    exec("ROLLBACK");
    last_error_ = why;
    return false;
}

Tsession_record session_row(const Tstatement& q) {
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
    return s;
}

std::vector<Tsession_record> sessions_since(sqlite3* db, int64_t since_ms, std::string& error) {
    std::vector<Tsession_record> out;
    Tstatement q(db, usage_queries::sessions_since);
    q.bind(":since", since_ms);
    while (q.next())
        out.push_back(session_row(q));
    if (q.failed()) error = q.error();
    return out;
}

std::vector<Tusage_period> period_totals(sqlite3* db, const char* format, int64_t since_ms, std::string& error) {
    std::vector<Tusage_period> out;
    Tstatement q(db, usage_queries::period_totals);
    q.bind(":format", format).bind(":since", since_ms);
    while (q.next())
        out.push_back({q.text(0), q.integer(1), q.integer(2), q.integer(3), int32_t(q.integer(4))});
    if (q.failed()) error = q.error();
    return out;
}

std::optional<Tuse> month_use(sqlite3* db, Tmonth_range range, bool with_open, std::string& error) {
    // The sessions wholly inside the range are summed by SQLite itself.
    Tstatement sum(db, usage_queries::month_sum(with_open));
    sum.bind(":from", range.from_ms).bind(":to", range.to_ms);
    if (!sum.next()) {
        error = sum.error();
        return std::nullopt;
    }
    Tuse use{sum.integer(0), sum.integer(1), sum.integer(2), int32_t(sum.integer(3))};
    // Those across an edge are read one by one for their share.
    Tstatement q(db, usage_queries::month_edge(with_open));
    q.bind(":from", range.from_ms).bind(":to", range.to_ms);
    while (q.next())
        use += share_of(q.integer(0), q.integer(1), int32_t(q.integer(2)), q.integer(3), q.integer(4), range.from_ms,
                        range.to_ms);
    if (q.failed()) {
        error = q.error();
        return std::nullopt;
    }
    return use;
}

}  // namespace usage_db
