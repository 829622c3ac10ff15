/*
 * Writes batches of sessions and reports into the history database and reads them back as lists,
 * pages, totals and notices. A session comes in under a key; write() gives it a row, keeps the
 * pair in ids_ for later batches and files its reports under that row. The reading queries put a
 * failure into last_error_, while write() returns its reason to the caller.
 */
#include "history/usage_store.h"

#include <QCoreApplication>
#include <sqlite3.h>

#include "history/usage_queries.h"

using usage_db::Tstatement;

namespace {

// The reason in the user's language: the text is looked up as marked where it was made.
QString shown(const usage_db::Tproblem& problem) {
    return QString::fromStdString(
        usage_db::words(QCoreApplication::translate("Tusage_store", problem.text).toStdString(), problem));
}

// A session as ?1 to ?11 of the statements below. `with_start`: the insert's; an update
// leaves a session's start as it is, since setting it, even to the same value, rewrites
// its entry in sessions_by_start: a page more per commit.
void bind_session(Tstatement& q, const Tsession_record& s, bool with_start) {
    if (with_start) q.bind_at(1, s.start_ms);
    // SQLite keeps a statement's bindings over a reset, so NULL is bound explicitly: otherwise an
    // open session could take over the end of the one written before it.
    if (s.end_ms)
        q.bind_at(2, *s.end_ms);
    else
        q.bind_null_at(2);
    q.bind_at(3, s.last_seen_ms);
    q.bind_at(4, s.online_secs);
    q.bind_at(5, s.down_bytes);
    q.bind_at(6, s.up_bytes);
    q.bind_at(7, s.peak_down_rate);
    q.bind_at(8, s.peak_up_rate);
    q.bind_at(9, s.channels);
    if (s.end == Tsession_end::open)
        q.bind_null_at(10);
    else
        q.bind_static_at(10, end_code(s.end));
    q.bind_at(11, s.self_online ? 1 : 0);
}

// Placeholders per report, in the order of the columns in reports_insert() and of the binds in
// write(); the three have to change together.
constexpr int report_columns = 7;

std::string reports_insert(int rows) {
    std::string sql =
        "INSERT INTO reports (t_ms, session_id, down_rate, up_rate, down_bytes, up_bytes, online_secs) VALUES ";
    for (int i = 0; i < rows; ++i)
        sql += i == 0 ? "(?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?)";
    return sql;
}

}  // namespace

// write()'s statements, its transaction's included: preparing them costs SQLite's parse,
// dozens of allocations each, at every commit otherwise.
struct Tusage_store::Tstatements {
    // Reports taken by one statement: each run of a statement costs its own steps, and at
    // 100 reports a second a write holds about a hundred.
    static constexpr int reports_per_run = 32;

    explicit Tstatements(sqlite3* db)
        : begin(db, "BEGIN"),
          commit(db, "COMMIT"),
          rollback(db, "ROLLBACK"),
          insert(db,
                 "INSERT INTO sessions (start_ms, end_ms, last_seen_ms, online_secs, down_bytes, up_bytes,"
                 " peak_down_rate, peak_up_rate, channels, end_reason, self_online)"
                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"),
          update(db,
                 "UPDATE sessions SET end_ms = ?2, last_seen_ms = ?3, online_secs = ?4,"
                 " down_bytes = ?5, up_bytes = ?6, peak_down_rate = ?7, peak_up_rate = ?8, channels = ?9,"
                 " end_reason = ?10, self_online = ?11 WHERE id = ?12"),
          report(db, reports_insert(1)),
          reports(db, reports_insert(reports_per_run)) {}

    // The first that could not be prepared, if any.
    const Tstatement* broken() const {
        for (const Tstatement* q : {&begin, &commit, &rollback, &insert, &update, &report, &reports})
            if (!q->ok()) return q;
        return nullptr;
    }

    Tstatement begin, commit, rollback;
    Tstatement insert, update;
    Tstatement report;   // one report
    Tstatement reports;  // reports_per_run of them
};

Tusage_store::Tusage_store() = default;

Tusage_store::~Tusage_store() {
    statements_.reset();  // before the connection they belong to
}

int Tusage_store::user_version() {
    const int version = db_.user_version();
    if (version < 0) last_error_ = db_.last_error();
    return version;
}

bool Tusage_store::is_open() const { return db_.is_open(); }

std::optional<QString> Tusage_store::open(const std::filesystem::path& file, Tmode mode, int target) {
    // Both belong to the earlier connection: its statements have to go before it does, and its row
    // ids mean nothing in another file.
    statements_.reset();
    ids_.clear();
    const std::optional<usage_db::Tproblem> problem = db_.open(file, mode, target);
    last_error_ = db_.last_error();
    if (problem) return shown(*problem);
    return std::nullopt;
}

// Closes the unfinished sessions and deletes old reports in one transaction, so a failure in
// either leaves both as they were. It has to run before the run's own sessions are written, since
// it would close those too.
std::optional<int> Tusage_store::close_unfinished_and_prune(int64_t now_ms) {
    sqlite3* db = db_.handle();
    if (!db_.exec("BEGIN")) return last_error_ = db_.last_error(), std::nullopt;
    Tstatement close(db, "UPDATE sessions SET end_ms = last_seen_ms, end_reason = :reason WHERE end_ms IS NULL");
    close.bind(":reason", end_code(Tsession_end::unseen));
    // The bound is exclusive: with the 14 days of report_keep_ms (1,209,600,000 ms), a report
    // exactly that old stays and one a millisecond older goes.
    Tstatement prune(db, "DELETE FROM reports WHERE t_ms < :before");
    prune.bind(":before", now_ms - report_keep_ms);
    // The count is the connection's last change, so it is read before the prune runs.
    bool ok = close.run();
    const int closed = ok ? sqlite3_changes(db) : 0;
    if (ok && !prune.run()) ok = false;
    // The error is copied before the resets, and both statements are reset before the rollback so
    // that neither is still running in the transaction it ends.
    if (!ok) {
        last_error_ = close.failed() ? close.error() : prune.error();
        close.reset();
        prune.reset();
        db_.exec("ROLLBACK");
        return std::nullopt;
    }
    // A COMMIT that fails, for instance because the database is busy, can leave the transaction
    // open; without the rollback the next BEGIN would fail.
    if (!db_.exec("COMMIT")) {
        last_error_ = db_.last_error();
        db_.exec("ROLLBACK");
        return std::nullopt;
    }
    // A day's pruning of a full history is thousands of pages in the log; copied into the
    // file now, on the writer's thread, they do not hold up the exit, where closing the last
    // connection copies what is left. Passive: a reader beside it is never waited for.
    db_.exec("PRAGMA wal_checkpoint(PASSIVE)");
    return closed;
}

std::optional<QString> Tusage_store::write(const Tusage_batch& batch) {
    if (!statements_) {
        // Held locally until checked: a set with a broken statement is dropped, and the next write
        // prepares it anew.
        auto prepared = std::make_unique<Tstatements>(db_.handle());
        if (const Tstatement* broken = prepared->broken()) return QString::fromStdString(broken->error());
        statements_ = std::move(prepared);
    }
    Tstatements& st = *statements_;
    if (!st.begin.run()) return QString::fromStdString(st.begin.error());

    std::unordered_map<int64_t, int64_t> added;  // kept only once the transaction holds
    // Rows known from before come first, then those inserted by this batch, so a new key that
    // occurs twice in one batch is inserted once and then updated.
    const auto row_of = [&](int64_t key) -> std::optional<int64_t> {
        if (auto it = ids_.find(key); it != ids_.end()) return it->second;
        if (auto it = added.find(key); it != added.end()) return it->second;
        return std::nullopt;
    };
    // The common way out of a failure inside the transaction: the text is copied first, then the
    // statement is reset and what the batch has written is undone. ids_ has not been touched by
    // then, so the same batch can be written again.
    const auto failed = [&](Tstatement& q) {
        const QString text = QString::fromStdString(q.error());
        q.reset();
        st.rollback.run();
        return std::optional<QString>(text);
    };
    // Sessions go before the reports, whose rows need the row id that a new session gets here.
    for (const Tsession_record& s : batch.sessions) {
        if (const auto id = row_of(s.key)) {
            bind_session(st.update, s, false);
            st.update.bind_at(12, *id);
            if (!st.update.run()) return failed(st.update);
        } else {
            bind_session(st.insert, s, true);
            if (!st.insert.run()) return failed(st.insert);
            added[s.key] = sqlite3_last_insert_rowid(db_.handle());
        }
    }
    // The reports in runs of reports_per_run, the rest one by one.
    const auto bind_report = [&](Tstatement& q, int first, const Treport_record& r) {
        // Key 0 stands for a report outside a session; it and a key without a row are stored with
        // a NULL session_id.
        const auto id = r.session_key ? row_of(r.session_key) : std::nullopt;
        q.bind_at(first, r.t_ms);
        if (id)
            q.bind_at(first + 1, *id);
        else
            q.bind_null_at(first + 1);
        q.bind_at(first + 2, r.down_rate);
        q.bind_at(first + 3, r.up_rate);
        q.bind_at(first + 4, r.down_bytes);
        q.bind_at(first + 5, r.up_bytes);
        q.bind_at(first + 6, r.online_secs);
    };
    size_t next = 0;
    // With 100 reports this runs three times, for 96 of them, and leaves 4 to the loop below. In a
    // run, report i starts at placeholder 1 + 7i, so the last one takes 218 to 224.
    for (; batch.reports.size() - next >= size_t(Tstatements::reports_per_run); next += Tstatements::reports_per_run) {
        for (int i = 0; i < Tstatements::reports_per_run; ++i)
            bind_report(st.reports, 1 + i * report_columns, batch.reports[next + size_t(i)]);
        if (!st.reports.run()) return failed(st.reports);
    }
    for (; next < batch.reports.size(); ++next) {
        bind_report(st.report, 1, batch.reports[next]);
        if (!st.report.run()) return failed(st.report);
    }
    if (!st.commit.run()) return failed(st.commit);
    // Only after the commit: rows of a batch that was rolled back would make later writes update
    // sessions that do not exist.
    ids_.merge(added);
    return std::nullopt;
}

std::vector<Tsession_record> Tusage_store::sessions(int64_t since_ms) {
    return usage_db::sessions_since(db_.handle(), since_ms, last_error_);
}

int64_t Tusage_store::session_count() {
    Tstatement q(db_.handle(), "SELECT COUNT(*) FROM sessions");
    // COUNT(*) gives one row even for an empty table, so no row means an error and 0 stays a true
    // count.
    if (!q.next()) {
        last_error_ = q.error();
        return -1;
    }
    return q.integer(0);
}

std::vector<Tsession_record> Tusage_store::sessions_page(const Tsession_order& order, int64_t offset, int limit) {
    using Tcolumn = Tsession_order::Tcolumn;
    // Only our own column names and integers go into the statement's text.
    std::string key;
    switch (order.column) {
    case Tcolumn::start: key = "start_ms"; break;
    // An open session counts as 0, so it comes last in descending order and first in ascending
    // order.
    case Tcolumn::end: key = "COALESCE(end_ms, 0)"; break;
    case Tcolumn::online: key = "online_secs"; break;
    case Tcolumn::down: key = "down_bytes"; break;
    case Tcolumn::up: key = "up_bytes"; break;
    case Tcolumn::peak_down: key = "peak_down_rate"; break;
    case Tcolumn::peak_up: key = "peak_up_rate"; break;
    case Tcolumn::channels: key = "channels"; break;
    // Turns the ranks into a CASE expression: a reason with rank 3 gives WHEN 'its code' THEN 3.
    // An open session has NULL here, which matches no WHEN, so its rank goes into the ELSE, which
    // also takes any code not listed.
    case Tcolumn::end_reason: {
        key = "CASE end_reason";
        for (int e = 0; e < int(order.end_rank.size()); ++e) {
            const auto end = Tsession_end(e);
            if (end == Tsession_end::open) continue;
            key += " WHEN '" + std::string(end_code(end)) + "' THEN " + std::to_string(order.end_rank[size_t(e)]);
        }
        key += " ELSE " + std::to_string(order.end_rank[size_t(Tsession_end::open)]) + " END";
        break;
    }
    }
    std::vector<Tsession_record> out;
    // With id as the last key the order is total; without it, sessions with equal values could
    // change places between two pages and be shown twice or not at all.
    Tstatement q(db_.handle(), std::string("SELECT ") + usage_queries::session_columns + " FROM sessions ORDER BY " +
                                   key + (order.descending ? " DESC" : " ASC") +
                                   ", start_ms DESC, id DESC LIMIT :limit OFFSET :offset");
    q.bind(":limit", limit).bind(":offset", offset);
    out.reserve(size_t(std::max(limit, 0)));
    while (q.next())
        out.push_back(usage_db::session_row(q));
    if (q.failed()) last_error_ = q.error();
    return out;
}

std::vector<Tperiod_total> Tusage_store::totals(const char* format, int64_t since_ms) {
    std::vector<Tperiod_total> out;
    const std::vector<Tusage_period> periods = usage_db::period_totals(db_.handle(), format, since_ms, last_error_);
    out.reserve(periods.size());
    for (const Tusage_period& p : periods)
        out.push_back({QString::fromStdString(p.period), p.online_secs, p.down_bytes, p.up_bytes, p.sessions});
    return out;
}

std::vector<Tperiod_total> Tusage_store::daily_totals(int64_t since_ms) { return totals("%Y-%m-%d", since_ms); }
std::vector<Tperiod_total> Tusage_store::monthly_totals(int64_t since_ms) { return totals("%Y-%m", since_ms); }

std::optional<Tuse> Tusage_store::month_use(Tmonth_range range, bool with_open) {
    return usage_db::month_use(db_.handle(), range, with_open, last_error_);
}

const char* Tusage_store::month_sum_sql(bool with_open) { return usage_queries::month_sum(with_open); }
const char* Tusage_store::month_edge_sql(bool with_open) { return usage_queries::month_edge(with_open); }

std::vector<std::string> Tusage_store::budget_notices(Tmonth month) {
    std::vector<std::string> out;
    Tstatement q(db_.handle(), "SELECT notice FROM budget_notices WHERE month = :month");
    q.bind(":month", month.text());
    while (q.next())
        out.push_back(q.text(0));
    if (q.failed()) last_error_ = q.error();
    return out;
}

// OR IGNORE skips a row that would break a uniqueness rule without an error, so true means that
// the statement ran, not that a row was added.
bool Tusage_store::note_budget_notice(Tmonth month, const std::string& notice) {
    Tstatement q(db_.handle(), "INSERT OR IGNORE INTO budget_notices (month, notice) VALUES (:month, :notice)");
    q.bind(":month", month.text()).bind(":notice", notice);
    if (q.run()) return true;
    last_error_ = q.error();
    return false;
}

std::vector<Treport_record> Tusage_store::reports_since(int64_t since_ms) {
    std::vector<Treport_record> out;
    // The first field holds the session's row id here, not the key the tracker gave it, and 0 for
    // a report without a session.
    Tstatement q(db_.handle(),
                 "SELECT COALESCE(session_id, 0), t_ms, down_rate, up_rate, down_bytes, up_bytes, online_secs"
                 " FROM reports WHERE t_ms >= :since ORDER BY t_ms");
    q.bind(":since", since_ms);
    while (q.next())
        out.push_back({q.integer(0), q.integer(1), int32_t(q.integer(2)), int32_t(q.integer(3)), q.integer(4),
                       q.integer(5), int32_t(q.integer(6))});
    if (q.failed()) last_error_ = q.error();
    return out;
}
