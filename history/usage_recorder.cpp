#include "history/usage_recorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <algorithm>

#include "history/usage_log.h"
#include "history/usage_store.h"
#include "platform/private_files.h"

int64_t Tsystem_wall_clock::now_ms() const { return QDateTime::currentMSecsSinceEpoch(); }

namespace {

QString text_of(const std::string& problem) { return QString::fromStdString(problem); }

// The session as the database holds it, whatever key the tracker gave it.
bool same_session(Tsession_record logged, const Tsession_record& stored) {
    logged.key = stored.key;
    return logged == stored;
}

}  // namespace

// The database end of the recorder; every call runs on the writer thread.
class Tusage_writer {
public:
    // Committed at once when this many reports wait: a server sending far more than one a
    // second keeps the log and the memory small.
    static constexpr size_t commit_reports = 4096;

    // Returns the failure for the user, if any.
    std::optional<QString> open(const std::filesystem::path& file, int64_t now_ms) {
        if (auto problem = store_.open(file, Tusage_store::Tmode::write)) return problem;
        // What a killed run left goes in before its open sessions are closed at their last
        // report.
        Tlogged earlier;
        std::string problem = log_.open(usage_log_file_of(file));
        if (problem.empty()) problem = log_.read(earlier);
        if (!problem.empty()) return text_of(problem);
        if (!earlier.empty())
            if (auto failure = fold(file, earlier)) return failure;
        if (problem = log_.clear(); !problem.empty()) return text_of(problem);
        if (!store_.close_unfinished_and_prune(now_ms))
            return QCoreApplication::translate("Tusage_recorder", "%1 cannot be written: %2")
                .arg(QString::fromStdString(file.string()), store_.last_error());
        return std::nullopt;
    }

    // Logs the batch, and commits everything collected when `commit` or when the log
    // cannot take it: nothing is lost to a log that fails while the database works.
    std::optional<QString> write(const Tusage_batch& batch, bool commit) {
        add(batch);
        const bool logged = batch.empty() ||
                            (log_.has_room(batch) &&
                             log_.append(batch, [this](int64_t key) { return store_.session_row(key); }).empty());
        if (logged && !commit && pending_.reports.size() < commit_reports) return std::nullopt;
        return commit_pending();
    }

    void note_budget_notice(Tmonth month, const std::string& notice) { store_.note_budget_notice(month, notice); }

private:
    void add(const Tusage_batch& batch) {
        for (const Tsession_record& s : batch.sessions) {
            auto it = std::find_if(pending_.sessions.begin(), pending_.sessions.end(),
                                   [&](const Tsession_record& p) { return p.key == s.key; });
            if (it == pending_.sessions.end())
                pending_.sessions.push_back(s);
            else
                *it = s;
        }
        pending_.reports.insert(pending_.reports.end(), batch.reports.begin(), batch.reports.end());
    }

    std::optional<QString> commit_pending() {
        if (pending_.empty()) return std::nullopt;
        if (auto problem = store_.write(pending_))
            return QCoreApplication::translate("Tusage_recorder", "writing the usage history failed: %1").arg(*problem);
        // Cleared, not released: the next minute's reports take the same room.
        pending_.sessions.clear();
        pending_.reports.clear();
        // A log that keeps committed records would have them counted again at the next start.
        if (std::string problem = log_.clear(); !problem.empty()) return text_of(problem);
        return std::nullopt;
    }

    // Writes what the log of an earlier run holds into the database, through a store of
    // its own (its session keys are that run's). A run killed after its commit and before
    // emptying the log left what the database has already: the log's every session in
    // its last state and its last report are there, and nothing is written again.
    std::optional<QString> fold(const std::filesystem::path& file, const Tlogged& earlier) {
        Tusage_store store;
        if (auto problem = store.open(file, Tusage_store::Tmode::write)) return problem;
        const auto failed = [&] {
            return QCoreApplication::translate("Tusage_recorder", "%1 cannot be folded into %2: %3")
                .arg(QString::fromStdString(log_.path().string()), QString::fromStdString(file.string()),
                     store.last_error());
        };
        std::vector<Tsession_record> stored;
        if (!earlier.sessions.empty()) {
            int64_t since = earlier.sessions.front().state.start_ms;
            for (const Tlogged_session& s : earlier.sessions)
                since = std::min(since, s.state.start_ms);
            stored = store.sessions(since);
            if (!store.last_error().isEmpty()) return failed();
        }
        bool committed = true;
        std::vector<int64_t> claimed;
        for (const Tlogged_session& s : earlier.sessions) {
            // A session new in the log has its row found by its state, as the commit left it.
            const auto it = std::find_if(stored.begin(), stored.end(), [&](const Tsession_record& row) {
                if (s.row != 0) return row.key == s.row && row.start_ms == s.state.start_ms;
                return same_session(s.state, row) &&
                       std::find(claimed.begin(), claimed.end(), row.key) == claimed.end();
            });
            if (it == stored.end()) {
                committed = false;
                continue;
            }
            claimed.push_back(it->key);
            store.adopt_session_row(s.state.key, it->key);
            committed = committed && same_session(s.state, *it);
        }
        Tusage_batch batch;
        for (const Tlogged_report& r : earlier.reports) {
            // A report of a session that did not change in the log (a torn batch) keeps the
            // row it had.
            if (r.report.session_key != 0 && r.row != 0 && store.session_row(r.report.session_key) == 0)
                store.adopt_session_row(r.report.session_key, r.row);
            batch.reports.push_back(r.report);
        }
        if (committed && !batch.reports.empty()) {
            Treport_record last = batch.reports.back();
            last.session_key = last.session_key ? store.session_row(last.session_key) : 0;
            const std::vector<Treport_record> rows = store.reports_since(last.t_ms);
            if (!store.last_error().isEmpty()) return failed();
            committed = std::find(rows.begin(), rows.end(), last) != rows.end();
        }
        if (committed) return std::nullopt;
        for (const Tlogged_session& s : earlier.sessions)
            batch.sessions.push_back(s.state);
        if (auto problem = store.write(batch))
            return QCoreApplication::translate("Tusage_recorder", "%1 cannot be folded into %2: %3")
                .arg(QString::fromStdString(log_.path().string()), QString::fromStdString(file.string()), *problem);
        return std::nullopt;
    }

    Tusage_store store_;
    Tusage_log log_;
    Tusage_batch pending_;  // written to the log, not yet committed
};

template <typename F>
void Tusage_recorder::on_writer(F&& work, Qt::ConnectionType type) {
    if (closing_) return;  // the writer is gone, or going, with its thread
    QMetaObject::invokeMethod(on_thread_.get(), std::forward<F>(work), type);
}

Tusage_recorder::Tusage_recorder(std::filesystem::path file, const Twall_clock* clock, QObject* parent)
    : QObject(parent), file_(std::move(file)), clock_(clock ? *clock : system_clock_), tracker_(clock_) {
    timer_.setInterval(flush_interval_ms);
    connect(&timer_, &QTimer::timeout, this, &Tusage_recorder::flush);
}

Tusage_recorder::~Tusage_recorder() {
    program_exiting();
    thread_.wait();
}

void Tusage_recorder::start() {
    if (closing_) return;
    // The folder private before anything goes in; the lock file as every file of ours (Qt's
    // lock would follow a link, wait on a FIFO, read a device).
    const std::string lock_file = file_.string() + ".lock";
    std::string problem = private_files::ensure_private_folder(file_.parent_path());
    if (problem.empty()) problem = private_files::entry_problem(lock_file);
    if (!problem.empty()) {
        fail(QCoreApplication::translate("Tusage_recorder", "Usage history is off: %1.")
                 .arg(QString::fromStdString(problem)));
        return;
    }
    lock_ = std::make_unique<QLockFile>(QString::fromStdString(lock_file));
    lock_->setStaleLockTime(0);  // a lock is stale only when its process is gone
    if (!lock_->tryLock(0)) {
        qint64 pid = 0;
        QString host, app;
        lock_->getLockInfo(&pid, &host, &app);
        fail(lock_->error() == QLockFile::LockFailedError
                 ? QCoreApplication::translate("Tusage_recorder",
                                               "Usage history is recorded by another qvt (process %1).")
                       .arg(pid)
                 : QCoreApplication::translate("Tusage_recorder",
                                               "Usage history is off: the lock file beside %1 cannot be made.")
                       .arg(QString::fromStdString(file_.string())));
        return;
    }
    writer_ = std::make_unique<Tusage_writer>();
    on_thread_ = std::make_unique<QObject>();
    on_thread_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("usage-writer"));
    thread_.start(QThread::LowPriority);
    recording_ = true;
    const int64_t now = clock_.now_ms();
    last_commit_ms_ = now;
    on_writer([this, writer = writer_.get(), file = file_, now] {
        if (auto problem = writer->open(file, now))
            QMetaObject::invokeMethod(this, [this, text = *problem] {
                fail(QCoreApplication::translate("Tusage_recorder", "Usage history is off: %1.").arg(text));
            });
        else
            QMetaObject::invokeMethod(this, [this] { emit opened(); });
    });
    timer_.start();
}

void Tusage_recorder::fail(const QString& message) {
    recording_ = false;
    timer_.stop();
    if (failed_) return;
    failed_ = true;
    failure_ = message;
    emit failed(message);
}

void Tusage_recorder::flush() { hand_over(false); }

void Tusage_recorder::commit() {
    hand_over(true);
    wait_written();
}

void Tusage_recorder::hand_over(bool commit) {
    if (!recording_) return;
    Tusage_batch batch = tracker_.take_batch();
    const int64_t now = clock_.now_ms();
    // A session that ended is in the database at once (the budget and `qvt --usage` read
    // it there); a clock set back holds no commit off.
    commit = commit || now - last_commit_ms_ >= commit_interval_ms || now < last_commit_ms_ ||
             std::any_of(batch.sessions.begin(), batch.sessions.end(),
                         [](const Tsession_record& s) { return s.end != Tsession_end::open; });
    if (batch.empty() && !commit) return;
    if (commit) last_commit_ms_ = now;
    const bool sessions = !batch.sessions.empty();
    const auto reports = int64_t(batch.reports.size());
    on_writer([this, writer = writer_.get(), batch = std::move(batch), commit, sessions, reports] {
        if (auto problem = writer->write(batch, commit))
            QMetaObject::invokeMethod(this, [this, text = *problem] {
                fail(QCoreApplication::translate("Tusage_recorder", "Usage history is off: %1.").arg(text));
            });
        else if (!batch.empty())
            QMetaObject::invokeMethod(this, [this, sessions, reports] {
                written_reports_ += reports;
                emit written(sessions);
            });
    });
}

void Tusage_recorder::wait_written() {
    if (!thread_.isRunning()) return;
    // Every call queued before this one has run when it runs.
    on_writer([] {}, Qt::BlockingQueuedConnection);
}

void Tusage_recorder::states_set(uint32_t client_state, uint32_t line_state, int32_t channels) {
    if (recording_) tracker_.states_set(client_state, line_state, channels);
}

void Tusage_recorder::traffic_report(const Ttraffic_figures& figures) {
    if (!recording_) return;
    tracker_.traffic_report(figures);
    emit report_seen(clock_.now_ms(), figures.down_rate, figures.up_rate);
}

void Tusage_recorder::autohangup_evaluated(const Tautohangup_outcome& outcome) {
    if (recording_) tracker_.autohangup_evaluated(outcome);
}

void Tusage_recorder::connection_lost() {
    if (recording_) tracker_.connection_lost();
}

void Tusage_recorder::command_asked(int32_t command) {
    if (recording_) tracker_.command_asked(command);
}

void Tusage_recorder::budget_hangup_asked() {
    if (recording_) tracker_.budget_hangup_asked();
}

void Tusage_recorder::note_budget_notice(Tmonth month, const std::string& notice) {
    if (!recording_) return;
    // A notice that is lost with a failed write is only told again.
    on_writer([writer = writer_.get(), month, notice] { writer->note_budget_notice(month, notice); });
}

void Tusage_recorder::set_sleeping(bool sleeping) {
    tracker_.set_sleeping(sleeping);
    // The database up to date before the machine may stay down.
    if (sleeping) hand_over(true);
}

void Tusage_recorder::program_exiting() {
    if (recording_) {
        tracker_.program_exiting();
        hand_over(true);
    }
    close_writer();
}

void Tusage_recorder::close_writer() {
    if (closing_) return;
    // After what was handed over, the database is closed on the thread that opened it, and
    // that thread ends; the program's exit goes on meanwhile and waits for it last (the
    // destructor).
    if (thread_.isRunning()) {
        on_writer([this] {
            writer_.reset();
            thread_.quit();
        });
    }
    closing_ = true;
    recording_ = false;
    timer_.stop();
}
