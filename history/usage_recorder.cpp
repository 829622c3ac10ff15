#include "history/usage_recorder.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMetaObject>

#include "history/usage_store.h"
#include "platform/private_files.h"

int64_t Tsystem_wall_clock::now_ms() const { return QDateTime::currentMSecsSinceEpoch(); }

// The database end of the recorder; every call runs on the writer thread.
class Tusage_writer {
public:
    // Returns the failure for the user, if any.
    std::optional<QString> open(const std::filesystem::path& file, int64_t now_ms) {
        if (auto problem = store_.open(file, Tusage_store::Tmode::write)) return problem;
        if (!store_.close_unfinished_and_prune(now_ms))
            return QCoreApplication::translate("Tusage_recorder", "%1 cannot be written: %2")
                .arg(QString::fromStdString(file.string()), store_.last_error());
        return std::nullopt;
    }
    std::optional<QString> write(const Tusage_batch& batch) {
        if (auto problem = store_.write(batch))
            return QCoreApplication::translate("Tusage_recorder", "writing the usage history failed: %1").arg(*problem);
        return std::nullopt;
    }

    void note_budget_notice(Tmonth month, const std::string& notice) { store_.note_budget_notice(month, notice); }

private:
    Tusage_store store_;
};

template <typename F>
void Tusage_recorder::on_writer(F&& work, Qt::ConnectionType type) {
    QMetaObject::invokeMethod(on_thread_.get(), std::forward<F>(work), type);
}

Tusage_recorder::Tusage_recorder(std::filesystem::path file, const Twall_clock* clock, QObject* parent)
    : QObject(parent), file_(std::move(file)), clock_(clock ? *clock : system_clock_), tracker_(clock_) {
    timer_.setInterval(flush_interval_ms);
    connect(&timer_, &QTimer::timeout, this, &Tusage_recorder::flush);
}

Tusage_recorder::~Tusage_recorder() {
    if (recording_) {
        tracker_.program_exiting();
        flush();
    }
    if (thread_.isRunning()) {
        // The database connection is closed on the thread that opened it.
        on_writer([this] { writer_.reset(); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
}

void Tusage_recorder::start() {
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

void Tusage_recorder::flush() {
    if (!recording_) return;
    Tusage_batch batch = tracker_.take_batch();
    if (batch.empty()) return;
    const bool sessions = !batch.sessions.empty();
    const auto reports = int64_t(batch.reports.size());
    on_writer([this, writer = writer_.get(), batch = std::move(batch), sessions, reports] {
        if (auto problem = writer->write(batch))
            QMetaObject::invokeMethod(this, [this, text = *problem] {
                fail(QCoreApplication::translate("Tusage_recorder", "Usage history is off: %1.").arg(text));
            });
        else
            QMetaObject::invokeMethod(this, [this, sessions, reports] {
                committed_reports_ += reports;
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

void Tusage_recorder::set_sleeping(bool sleeping) { tracker_.set_sleeping(sleeping); }

void Tusage_recorder::program_exiting() {
    if (!recording_) return;
    tracker_.program_exiting();
    flush();
}
