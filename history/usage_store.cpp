#include "history/usage_store.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "history/usage_queries.h"
#include "platform/private_files.h"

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

// SQLite's own words where it has them ("file is not a database"), else Qt's.
QString error_text(const QSqlError& e) { return e.databaseText().isEmpty() ? e.text() : e.databaseText(); }

QString next_connection_name() {
    static QAtomicInt counter;
    return QStringLiteral("qvt-usage-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString native(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// The database and the journals SQLite keeps beside it: each must be absent or a regular
// file of this user, since SQLite would follow a link or open a FIFO or device there.
std::optional<QString> check_files(const std::filesystem::path& file) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::string problem = private_files::entry_problem(file.string() + suffix);
        if (!problem.empty()) return QString::fromStdString(problem);
    }
    return std::nullopt;
}

// The folder 0700 and the file 0600 before SQLite opens it, so that its -wal and -shm
// files, which take the database file's mode, are private too. Only a file created here,
// or a regular one of this user, has its mode set.
std::optional<QString> prepare_file(const std::filesystem::path& file) {
    if (const std::string problem = private_files::ensure_private_folder(file.parent_path()); !problem.empty())
        return QString::fromStdString(problem);
    if (auto problem = check_files(file)) return problem;
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int error = errno;
        // A file that exists (a regular one of ours, as checked) but cannot be opened for
        // writing is SQLite's to report.
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0) return std::nullopt;
        return QCoreApplication::translate("Tusage_store", "cannot create %1: %2")
            .arg(native(file), QString::fromLocal8Bit(std::strerror(error)));
    }
    struct stat st {};
    std::optional<QString> problem;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        problem =
            QCoreApplication::translate("Tusage_store", "%1 is not a regular file of this user").arg(native(file));
    else if ((st.st_mode & 077) != 0)
        ::fchmod(fd, 0600);
    ::close(fd);
    return problem;
}

Tsession_record session_from(const QSqlQuery& q) {
    Tsession_record s;
    s.key = q.value(0).toLongLong();
    s.start_ms = q.value(1).toLongLong();
    if (!q.value(2).isNull()) s.end_ms = q.value(2).toLongLong();
    s.last_seen_ms = q.value(3).toLongLong();
    s.online_secs = q.value(4).toInt();
    s.down_bytes = q.value(5).toLongLong();
    s.up_bytes = q.value(6).toLongLong();
    s.peak_down_rate = q.value(7).toInt();
    s.peak_up_rate = q.value(8).toInt();
    s.channels = q.value(9).toInt();
    s.end = q.value(10).isNull() ? Tsession_end::open : end_from_code(q.value(10).toString().toStdString());
    s.self_online = q.value(11).toInt() != 0;
    return s;
}

// `with_start`: the insert's; an update leaves a session's start as it is, since setting
// it, even to the same value, rewrites its entry in sessions_by_start: a page more per commit.
void bind_session(QSqlQuery& q, const Tsession_record& s, bool with_start) {
    if (with_start) q.bindValue(QStringLiteral(":start"), qint64(s.start_ms));
    q.bindValue(QStringLiteral(":end"),
                s.end_ms ? QVariant(qint64(*s.end_ms)) : QVariant(QMetaType(QMetaType::LongLong)));
    q.bindValue(QStringLiteral(":seen"), qint64(s.last_seen_ms));
    q.bindValue(QStringLiteral(":secs"), s.online_secs);
    q.bindValue(QStringLiteral(":down"), qint64(s.down_bytes));
    q.bindValue(QStringLiteral(":up"), qint64(s.up_bytes));
    q.bindValue(QStringLiteral(":pdown"), s.peak_down_rate);
    q.bindValue(QStringLiteral(":pup"), s.peak_up_rate);
    q.bindValue(QStringLiteral(":ch"), s.channels);
    q.bindValue(QStringLiteral(":reason"),
                s.end == Tsession_end::open
                    ? QVariant(QMetaType(QMetaType::QString))
                    : QVariant(QString::fromUtf8(end_code(s.end).data(), qsizetype(end_code(s.end).size()))));
    q.bindValue(QStringLiteral(":self"), s.self_online ? 1 : 0);
}

}  // namespace

// write()'s statements: preparing them costs SQLite's parse and Qt's bookkeeping, several
// hundred allocations, at every commit otherwise.
struct Tusage_store::Tstatements {
    // Reports taken by one statement: each run of a statement costs Qt a few allocations
    // of its own (its error record above all), and at 100 reports a second a write holds
    // about a hundred.
    static constexpr int reports_per_run = 32;
    // A report's placeholders, by column; bound by name, as binding by position costs Qt
    // a name made up for each value.
    using Treport_names = std::array<QString, 7>;

    explicit Tstatements(const QSqlDatabase& database)
        : insert(database), update(database), report(database), reports(database) {
        for (int i = 0; i < reports_per_run; ++i) {
            const QString n = QString::number(i);
            run_names[size_t(i)] = {":t" + n,    ":session" + n, ":drate" + n, ":urate" + n,
                                    ":down" + n, ":up" + n,      ":secs" + n};
        }
    }
    bool prepare() {
        QString many = QStringLiteral(
            "INSERT INTO reports (t_ms, session_id, down_rate, up_rate, down_bytes, up_bytes, online_secs) VALUES ");
        for (size_t i = 0; i < run_names.size(); ++i) {
            many += i == 0 ? QStringLiteral("(") : QStringLiteral(", (");
            for (size_t column = 0; column < run_names[i].size(); ++column)
                many += (column == 0 ? QString() : QStringLiteral(", ")) + run_names[i][column];
            many += QLatin1Char(')');
        }
        return reports.prepare(many) &&
               insert.prepare(QStringLiteral(
                   "INSERT INTO sessions (start_ms, end_ms, last_seen_ms, online_secs, down_bytes, up_bytes,"
                   " peak_down_rate, peak_up_rate, channels, end_reason, self_online)"
                   " VALUES (:start, :end, :seen, :secs, :down, :up, :pdown, :pup, :ch, :reason, :self)")) &&
               update.prepare(
                   QStringLiteral("UPDATE sessions SET end_ms = :end, last_seen_ms = :seen, online_secs = :secs,"
                                  " down_bytes = :down, up_bytes = :up, peak_down_rate = :pdown, peak_up_rate = :pup,"
                                  " channels = :ch, end_reason = :reason, self_online = :self WHERE id = :id")) &&
               report.prepare(QStringLiteral(
                   "INSERT INTO reports (t_ms, session_id, down_rate, up_rate, down_bytes, up_bytes, online_secs)"
                   " VALUES (:t, :session, :drate, :urate, :down, :up, :secs)"));
    }
    QSqlQuery insert;
    QSqlQuery update;
    QSqlQuery report;   // one report
    QSqlQuery reports;  // reports_per_run of them
    const Treport_names report_names{":t", ":session", ":drate", ":urate", ":down", ":up", ":secs"};
    std::array<Treport_names, reports_per_run> run_names;
};

Tusage_store::Tusage_store() : connection_(next_connection_name()) {}

Tusage_store::~Tusage_store() {
    statements_.reset();  // before the connection they belong to
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

QSqlDatabase Tusage_store::db() const { return QSqlDatabase::database(connection_, false); }

bool Tusage_store::is_open() const { return QSqlDatabase::contains(connection_) && db().isOpen(); }

bool Tusage_store::exec(const QString& sql) {
    QSqlQuery q(db());
    if (q.exec(sql)) return true;
    last_error_ = error_text(q.lastError());
    return false;
}

int Tusage_store::user_version() {
    QSqlQuery q(db());
    if (!q.exec(QString::fromLatin1(usage_queries::user_version)) || !q.next()) {
        last_error_ = error_text(q.lastError());
        return -1;
    }
    return q.value(0).toInt();
}

std::optional<QString> Tusage_store::open(const std::filesystem::path& file, Tmode mode, int target) {
    const QString name = native(file);
    if (mode == Tmode::write) {
        if (auto problem = prepare_file(file)) return problem;
    } else {
        if (auto problem = check_files(file)) return problem;
        std::error_code ec;
        if (!std::filesystem::exists(file, ec))
            return QCoreApplication::translate("Tusage_store", "%1 does not exist yet").arg(name);
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        return QCoreApplication::translate("Tusage_store", "the SQLite driver of Qt (QSQLITE) is not installed");
    QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    database.setDatabaseName(name);
    database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=3000"));
    if (!database.open())
        return QCoreApplication::translate("Tusage_store", "%1 cannot be opened: %2")
            .arg(name, error_text(database.lastError()));

    last_error_.clear();
    const auto fail = [&](const QString& what) {
        const QString message = last_error_.isEmpty() ? QStringLiteral("%1 %2").arg(name, what)
                                                      : QStringLiteral("%1 %2: %3").arg(name, what, last_error_);
        database.close();
        return std::optional<QString>(message);
    };
    const int version = user_version();
    if (version < 0) return fail(QCoreApplication::translate("Tusage_store", "is not a readable database"));
    if (version > schema_version)
        return fail(
            QCoreApplication::translate("Tusage_store", "was written by a newer qvt (schema %1, this one knows %2)")
                .arg(version)
                .arg(schema_version));
    if (mode == Tmode::write && !exec(QStringLiteral("PRAGMA journal_mode=WAL")))
        return fail(QCoreApplication::translate("Tusage_store", "cannot be switched to WAL"));
    // NORMAL is durable against a program that dies; only a system crash may lose the last
    // second, which is what the writes are batched by anyway.
    exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    // A reader never writes: it would race the program that is creating or updating the file.
    if (mode == Tmode::read && version == 0)
        return fail(QCoreApplication::translate("Tusage_store", "holds no usage history yet"));
    if (mode == Tmode::read && version < target)
        return fail(QCoreApplication::translate("Tusage_store",
                                                "was written by an older qvt; start qvt once to bring it up to date"));
    if (version < target && !migrate(target))
        return fail(QCoreApplication::translate("Tusage_store", "cannot be brought up to date"));
    // A write tried at once and rolled back: a file that takes none is known now, not at
    // the first report (SQLite opens an unwritable file read-only without a word).
    if (mode == Tmode::write) {
        const bool writable = exec(QStringLiteral("BEGIN IMMEDIATE")) &&
                              exec(QStringLiteral("CREATE TABLE main.write_probe (x INTEGER)"));
        const QString why = last_error_;
        exec(QStringLiteral("ROLLBACK"));
        last_error_ = why;
        if (!writable) return fail(QCoreApplication::translate("Tusage_store", "cannot be written"));
    }
    return std::nullopt;
}

bool Tusage_store::migrate(int to) {
    // Under the write lock, from the version read under it: another program (the first
    // start beside a `qvt --usage`) may have migrated meanwhile.
    if (!exec(QStringLiteral("BEGIN IMMEDIATE"))) return false;
    const int from = user_version();
    bool ok = from >= 0;
    for (int v = from; ok && v < to && v < int(migrations.size()); ++v)
        for (const char* sql : migrations[size_t(v)])
            ok = ok && exec(QString::fromLatin1(sql));
    // PRAGMA takes no bound parameter; the value is our own integer.
    if (ok && from < to) ok = exec(QStringLiteral("PRAGMA user_version=%1").arg(to));
    if (ok && exec(QStringLiteral("COMMIT"))) return true;
    const QString why = last_error_;
    exec(QStringLiteral("ROLLBACK"));
    last_error_ = why;
    return false;
}

std::optional<int> Tusage_store::close_unfinished_and_prune(int64_t now_ms) {
    QSqlDatabase database = db();
    if (!database.transaction()) return last_error_ = error_text(database.lastError()), std::nullopt;
    QSqlQuery close(database);
    close.prepare(
        QStringLiteral("UPDATE sessions SET end_ms = last_seen_ms, end_reason = :reason WHERE end_ms IS NULL"));
    close.bindValue(QStringLiteral(":reason"), QString::fromLatin1(end_code(Tsession_end::unseen).data()));
    QSqlQuery prune(database);
    prune.prepare(QStringLiteral("DELETE FROM reports WHERE t_ms < :before"));
    prune.bindValue(QStringLiteral(":before"), qint64(now_ms - report_keep_ms));
    // The count is the connection's last change, so it is read before the prune runs.
    bool ok = close.exec();
    const int closed = ok ? close.numRowsAffected() : 0;
    ok = ok && prune.exec() && database.commit();
    if (!ok) {
        last_error_ = close.lastError().isValid() ? error_text(close.lastError()) : error_text(prune.lastError());
        database.rollback();
        return std::nullopt;
    }
    // A day's pruning of a full history is thousands of pages in the log; copied into the
    // file now, on the writer's thread, they do not hold up the exit, where closing the last
    // connection copies what is left. Passive: a reader beside it is never waited for.
    exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    return closed;
}

std::optional<QString> Tusage_store::write(const Tusage_batch& batch) {
    QSqlDatabase database = db();
    if (!statements_) {
        auto prepared = std::make_unique<Tstatements>(database);
        if (!prepared->prepare()) {
            for (const QSqlQuery* q : {&prepared->insert, &prepared->update, &prepared->report, &prepared->reports})
                if (q->lastError().isValid()) return error_text(q->lastError());
            return error_text(database.lastError());
        }
        statements_ = std::move(prepared);
    }
    if (!database.transaction()) return error_text(database.lastError());
    QSqlQuery& insert = statements_->insert;
    QSqlQuery& update = statements_->update;
    QSqlQuery& report = statements_->report;

    std::unordered_map<int64_t, int64_t> added;  // kept only once the transaction holds
    const auto row_of = [&](int64_t key) -> std::optional<int64_t> {
        if (auto it = ids_.find(key); it != ids_.end()) return it->second;
        if (auto it = added.find(key); it != added.end()) return it->second;
        return std::nullopt;
    };
    const auto failed = [&](const QSqlQuery& q) {
        const QString text = error_text(q.lastError());
        database.rollback();
        return std::optional<QString>(text);
    };
    for (const Tsession_record& s : batch.sessions) {
        if (const auto id = row_of(s.key)) {
            bind_session(update, s, false);
            update.bindValue(QStringLiteral(":id"), qint64(*id));
            if (!update.exec()) return failed(update);
        } else {
            bind_session(insert, s, true);
            if (!insert.exec()) return failed(insert);
            added[s.key] = insert.lastInsertId().toLongLong();
        }
    }
    // The reports in runs of reports_per_run, the rest one by one.
    const auto bind_report = [&](QSqlQuery& q, const Tstatements::Treport_names& names, const Treport_record& r) {
        const auto id = r.session_key ? row_of(r.session_key) : std::nullopt;
        q.bindValue(names[0], qint64(r.t_ms));
        q.bindValue(names[1], id ? QVariant(qint64(*id)) : QVariant(QMetaType(QMetaType::LongLong)));
        q.bindValue(names[2], r.down_rate);
        q.bindValue(names[3], r.up_rate);
        q.bindValue(names[4], qint64(r.down_bytes));
        q.bindValue(names[5], qint64(r.up_bytes));
        q.bindValue(names[6], r.online_secs);
    };
    QSqlQuery& reports = statements_->reports;
    size_t next = 0;
    for (; batch.reports.size() - next >= size_t(Tstatements::reports_per_run); next += Tstatements::reports_per_run) {
        for (size_t i = 0; i < size_t(Tstatements::reports_per_run); ++i)
            bind_report(reports, statements_->run_names[i], batch.reports[next + i]);
        if (!reports.exec()) return failed(reports);
    }
    for (; next < batch.reports.size(); ++next) {
        bind_report(report, statements_->report_names, batch.reports[next]);
        if (!report.exec()) return failed(report);
    }
    if (!database.commit()) {
        const QString text = error_text(database.lastError());
        database.rollback();
        return text;
    }
    ids_.merge(added);
    return std::nullopt;
}

std::vector<Tsession_record> Tusage_store::sessions(int64_t since_ms) {
    std::vector<Tsession_record> out;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QString::fromLatin1(usage_queries::sessions_since));
    q.bindValue(QStringLiteral(":since"), qint64(since_ms));
    if (!q.exec()) return last_error_ = error_text(q.lastError()), out;
    while (q.next())
        out.push_back(session_from(q));
    return out;
}

int64_t Tusage_store::session_count() {
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sessions")) || !q.next()) {
        last_error_ = error_text(q.lastError());
        return -1;
    }
    return q.value(0).toLongLong();
}

std::vector<Tsession_record> Tusage_store::sessions_page(const Tsession_order& order, int64_t offset, int limit) {
    using Tcolumn = Tsession_order::Tcolumn;
    // Only our own column names and integers go into the statement's text.
    QString key;
    switch (order.column) {
    case Tcolumn::start: key = QStringLiteral("start_ms"); break;
    case Tcolumn::end: key = QStringLiteral("COALESCE(end_ms, 0)"); break;
    case Tcolumn::online: key = QStringLiteral("online_secs"); break;
    case Tcolumn::down: key = QStringLiteral("down_bytes"); break;
    case Tcolumn::up: key = QStringLiteral("up_bytes"); break;
    case Tcolumn::peak_down: key = QStringLiteral("peak_down_rate"); break;
    case Tcolumn::peak_up: key = QStringLiteral("peak_up_rate"); break;
    case Tcolumn::channels: key = QStringLiteral("channels"); break;
    case Tcolumn::end_reason: {
        key = QStringLiteral("CASE end_reason");
        for (int e = 0; e < int(order.end_rank.size()); ++e) {
            const auto end = Tsession_end(e);
            if (end == Tsession_end::open) continue;
            key += QStringLiteral(" WHEN '%1' THEN %2")
                       .arg(QLatin1String(end_code(end).data(), qsizetype(end_code(end).size())))
                       .arg(order.end_rank[size_t(e)]);
        }
        key += QStringLiteral(" ELSE %1 END").arg(order.end_rank[size_t(Tsession_end::open)]);
        break;
    }
    }
    std::vector<Tsession_record> out;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT %1 FROM sessions ORDER BY %2 %3, start_ms DESC, id DESC LIMIT :limit OFFSET :offset")
            .arg(QLatin1String(usage_queries::session_columns), key,
                 order.descending ? QStringLiteral("DESC") : QStringLiteral("ASC")));
    q.bindValue(QStringLiteral(":limit"), limit);
    q.bindValue(QStringLiteral(":offset"), qint64(offset));
    if (!q.exec()) return last_error_ = error_text(q.lastError()), out;
    out.reserve(size_t(limit));
    while (q.next())
        out.push_back(session_from(q));
    return out;
}

std::vector<Tperiod_total> Tusage_store::totals(const char* format, int64_t since_ms) {
    std::vector<Tperiod_total> out;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QString::fromLatin1(usage_queries::period_totals));
    q.bindValue(QStringLiteral(":format"), QString::fromLatin1(format));
    q.bindValue(QStringLiteral(":since"), qint64(since_ms));
    if (!q.exec()) return last_error_ = error_text(q.lastError()), out;
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toLongLong(),
                       q.value(4).toInt()});
    return out;
}

std::vector<Tperiod_total> Tusage_store::daily_totals(int64_t since_ms) { return totals("%Y-%m-%d", since_ms); }
std::vector<Tperiod_total> Tusage_store::monthly_totals(int64_t since_ms) { return totals("%Y-%m", since_ms); }

std::optional<Tuse> Tusage_store::month_use(Tmonth_range range, bool with_open) {
    const auto failed = [this](const QSqlQuery& q) {
        last_error_ = error_text(q.lastError());
        return std::nullopt;
    };
    // The sessions wholly inside the range are summed by SQLite itself.
    QSqlQuery sum(db());
    sum.setForwardOnly(true);
    sum.prepare(QString::fromLatin1(month_sum_sql(with_open)));
    sum.bindValue(QStringLiteral(":from"), qint64(range.from_ms));
    sum.bindValue(QStringLiteral(":to"), qint64(range.to_ms));
    if (!sum.exec() || !sum.next()) return failed(sum);
    Tuse use{sum.value(0).toLongLong(), sum.value(1).toLongLong(), sum.value(2).toLongLong(), sum.value(3).toInt()};
    // Those across an edge are read one by one for their share.
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QString::fromLatin1(month_edge_sql(with_open)));
    q.bindValue(QStringLiteral(":from"), qint64(range.from_ms));
    q.bindValue(QStringLiteral(":to"), qint64(range.to_ms));
    if (!q.exec()) return failed(q);
    while (q.next())
        use += share_of(q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toInt(), q.value(3).toLongLong(),
                        q.value(4).toLongLong(), range.from_ms, range.to_ms);
    if (q.lastError().isValid()) return failed(q);
    return use;
}

const char* Tusage_store::month_sum_sql(bool with_open) { return usage_queries::month_sum(with_open); }
const char* Tusage_store::month_edge_sql(bool with_open) { return usage_queries::month_edge(with_open); }

std::vector<std::string> Tusage_store::budget_notices(Tmonth month) {
    std::vector<std::string> out;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT notice FROM budget_notices WHERE month = :month"));
    q.bindValue(QStringLiteral(":month"), QString::fromStdString(month.text()));
    if (!q.exec()) return last_error_ = error_text(q.lastError()), out;
    while (q.next())
        out.push_back(q.value(0).toString().toStdString());
    return out;
}

bool Tusage_store::note_budget_notice(Tmonth month, const std::string& notice) {
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO budget_notices (month, notice) VALUES (:month, :notice)"));
    q.bindValue(QStringLiteral(":month"), QString::fromStdString(month.text()));
    q.bindValue(QStringLiteral(":notice"), QString::fromStdString(notice));
    if (q.exec()) return true;
    last_error_ = error_text(q.lastError());
    return false;
}

std::vector<Treport_record> Tusage_store::reports_since(int64_t since_ms) {
    std::vector<Treport_record> out;
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(
        QStringLiteral("SELECT COALESCE(session_id, 0), t_ms, down_rate, up_rate, down_bytes, up_bytes, online_secs"
                       " FROM reports WHERE t_ms >= :since ORDER BY t_ms"));
    q.bindValue(QStringLiteral(":since"), qint64(since_ms));
    if (!q.exec()) return last_error_ = error_text(q.lastError()), out;
    while (q.next())
        out.push_back({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toInt(), q.value(3).toInt(),
                       q.value(4).toLongLong(), q.value(5).toLongLong(), q.value(6).toInt()});
    return out;
}
