#pragma once
// Records the usage history while the program runs. It watches the client (as a
// Tclient_events receiver) and the user's hangup commands, collects in memory, and once a
// second hands what changed to a writer thread: the receive path never waits on the disk.
// The writer appends each batch to the history's log (Tusage_log: one write, so that a
// program killed loses its last second at most) and commits what collected to the
// database in one transaction about once a minute, at once when a session ends, the
// program exits or the machine sleeps, and when a reader here asks for fresh rows
// (commit). The database's code is a module loaded by the writer thread at the start
// (history_module.h). A module that cannot be loaded, or a database or log that
// cannot be opened or written, is reported once (`failed`) and the recording stops; the
// client goes on as before.
//
// One program records at a time: a lock file beside the database keeps a second one to
// reading (the command line and the window read at any time; the command line sees the
// open session's running totals up to a minute late).

#include <QLockFile>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/usage_month.h"
#include "history/usage_tracker.h"

class Tusage_writer;

class Tsystem_wall_clock final : public Twall_clock {
public:
    int64_t now_ms() const override;
};

class Tusage_recorder final : public QObject, public Tclient_events {
    Q_OBJECT
public:
    static constexpr int flush_interval_ms = 1000;
    // The longest the database waits for what the log holds.
    static constexpr int64_t commit_interval_ms = 60000;

    // `clock`: nullptr for the system's wall clock.
    explicit Tusage_recorder(std::filesystem::path file, const Twall_clock* clock = nullptr, QObject* parent = nullptr);
    // As program_exiting(), then waits for the writer's thread to end.
    ~Tusage_recorder() override;

    // Takes the lock and starts the writer, which opens the database, folds in what a killed
    // program left in the log, closes what it left open and prunes old reports.
    void start();
    bool recording() const { return recording_; }
    const std::filesystem::path& file() const { return file_; }
    QString failure() const { return failure_; }
    // The reports written so far, to the log or the database (counted once the writer's
    // write is known here).
    int64_t written_reports() const { return written_reports_; }

    // --- Tclient_events ---
    void states_set(uint32_t client_state, uint32_t line_state, int32_t channels) override;
    void traffic_report(const Ttraffic_figures& figures) override;
    void autohangup_evaluated(const Tautohangup_outcome& outcome) override;
    void incoming_call(std::string_view) override {}
    void connection_lost() override;
    void command_asked(int32_t command) override;

    // --- what the program asks for ---
    void budget_hangup_asked();
    // Keeps a budget notice told in that month (Tusage_store::note_budget_notice).
    void note_budget_notice(Tmonth month, const std::string& notice);
    // The month's recorded use (with what this run has not committed yet) and the budget's
    // notices told in a month, read through a connection of their own: none (nothing)
    // while not recording or when the file cannot be read.
    std::optional<Tuse> recorded_month_use(Tmonth_range range, bool with_open);
    std::vector<std::string> budget_notices(Tmonth month);
    void set_sleeping(bool sleeping);
    // Ends an open session as a program exit, hands over what is left and has the writer
    // close the database on its thread, without waiting for it; nothing is recorded after.
    void program_exiting();

    // Hands the collected records to the writer now (the timer does it every second).
    void flush();
    // Waits until the writer has written everything handed to it (tests).
    void wait_written();
    // Hands over what was collected, has the writer commit everything to the database and
    // waits for it: for a reader in this program that needs the latest rows.
    void commit();

signals:
    // The database is open and up to date (once, after start).
    void opened();
    // Once, with a sentence for the user.
    void failed(const QString& message);
    // A traffic report arrived (for the live graph; before it is written).
    void report_seen(qint64 t_ms, int down_rate, int up_rate);
    // A batch was written (to the log or the database); `sessions`: it changed sessions.
    void written(bool sessions);

private:
    void fail(const QString& message);
    // `commit`: the writer commits what it holds after this batch.
    void hand_over(bool commit);
    void close_writer();
    // Runs `work` on the writer thread, after everything handed over before.
    template <typename F>
    void on_writer(F&& work, Qt::ConnectionType type = Qt::QueuedConnection);

    std::filesystem::path file_;
    Tsystem_wall_clock system_clock_;
    const Twall_clock& clock_;
    Tusage_tracker tracker_;
    std::unique_ptr<QLockFile> lock_;
    QThread thread_;
    // Used only on thread_: the writer (made there, once the database's module is loaded;
    // none without it), and the object whose thread runs the calls to it.
    std::unique_ptr<Tusage_writer> writer_;
    std::unique_ptr<QObject> on_thread_;
    QTimer timer_;
    bool recording_ = false;
    bool closing_ = false;  // program_exiting() was called: no call reaches the writer any more
    bool failed_ = false;
    QString failure_;
    int64_t written_reports_ = 0;
    int64_t last_commit_ms_ = 0;  // when the last commit was asked for
};
