#include "history/usage_recorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>
#include <algorithm>
#include <string>

#include "history/history_module.h"
#include "platform/private_files.h"

int64_t Tsystem_wall_clock::now_ms() const { return QDateTime::currentMSecsSinceEpoch(); }

template <typename F>
void Tusage_recorder::on_writer(F&& work, Qt::ConnectionType type) {
    if (closing_) return;  // the writer is gone, or going, with its thread
    QMetaObject::invokeMethod(on_thread_.get(), std::forward<F>(work), type);
}

// A null clock selects system_clock_. The timer is only set up here; start sets it running.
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
    on_thread_ = std::make_unique<QObject>();
    on_thread_->moveToThread(&thread_);
    thread_.setObjectName(QStringLiteral("usage-writer"));
    thread_.start(QThread::LowPriority);
    recording_ = true;
    const int64_t now = clock_.now_ms();
    last_commit_ms_ = now;
    // The database's module is loaded here, off the window's thread; without it the
    // history is off and says why, as for a file that cannot be opened.
    on_writer([this, file = file_, now] {
        std::optional<QString> problem;
        std::string missing;
        if (const Tusage_database* database = usage_database(missing)) {
            writer_ = database->make_writer();
            problem = writer_->open(file, now);
        } else {
            problem = QString::fromLocal8Bit(missing.c_str());
        }
        if (problem)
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
    // Batches already queued may fail as well; only the first failure is kept and signalled.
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
    on_writer([this, batch = std::move(batch), commit, sessions, reports] {
        if (!writer_) return;  // no database module: the failure is on its way
        if (auto problem = writer_->write(batch, commit))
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

// On return the queued writes are done, but their written or failed signals still wait for the
// recorder's event loop.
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
    on_writer([this, month, notice] {
        if (writer_) writer_->note_budget_notice(month, notice);
    });
}

std::optional<Tuse> Tusage_recorder::recorded_month_use(Tmonth_range range, bool with_open) {
    if (!recording_) return std::nullopt;
    // Ended sessions are committed at once; what the log holds of the others too.
    commit();
    std::string missing;
    const Tusage_database* database = usage_database(missing);
    return database ? database->month_use(file_, range, with_open) : std::nullopt;
}

std::vector<std::string> Tusage_recorder::budget_notices(Tmonth month) {
    if (!recording_) return {};
    std::string missing;
    const Tusage_database* database = usage_database(missing);
    return database ? database->budget_notices(file_, month) : std::vector<std::string>{};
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
