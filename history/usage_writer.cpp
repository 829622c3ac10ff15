#include "history/usage_writer.h"

#include <QCoreApplication>
#include <algorithm>

#include "history/usage_log.h"
#include "history/usage_store.h"

namespace {

QString text_of(const std::string& problem) { return QString::fromStdString(problem); }

// The session as the database holds it, whatever key the tracker gave it.
bool same_session(Tsession_record logged, const Tsession_record& stored) {
    logged.key = stored.key;
    return logged == stored;
}

// The database end of the recorder; every call runs on the writer thread.
class Tstore_writer final : public Tusage_writer {
public:
    // Committed at once when this many reports wait: a server sending far more than one a
    // second keeps the log and the memory small.
    static constexpr size_t commit_reports = 4096;

    std::optional<QString> open(const std::filesystem::path& file, int64_t now_ms) override {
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

    // Nothing is lost to a log that fails while the database works: the batch is committed.
    std::optional<QString> write(const Tusage_batch& batch, bool commit) override {
        add(batch);
        const bool logged = batch.empty() ||
                            (log_.has_room(batch) &&
                             log_.append(batch, [this](int64_t key) { return store_.session_row(key); }).empty());
        if (logged && !commit && pending_.reports.size() < commit_reports) return std::nullopt;
        return commit_pending();
    }

    void note_budget_notice(Tmonth month, const std::string& notice) override {
        store_.note_budget_notice(month, notice);
    }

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

// The readers of the budget open the file for reading, each time: the writer's connection
// is its thread's.
class Tstore_database final : public Tusage_database {
public:
    std::unique_ptr<Tusage_writer> make_writer() const override { return std::make_unique<Tstore_writer>(); }

    std::optional<Tuse> month_use(const std::filesystem::path& file, Tmonth_range range,
                                  bool with_open) const override {
        Tusage_store store;
        if (store.open(file, Tusage_store::Tmode::read)) return std::nullopt;
        return store.month_use(range, with_open);
    }

    std::vector<std::string> budget_notices(const std::filesystem::path& file, Tmonth month) const override {
        Tusage_store store;
        if (store.open(file, Tusage_store::Tmode::read)) return {};
        return store.budget_notices(month);
    }
};

}  // namespace

const Tusage_database& usage_database_code() {
    static const Tstore_database database;
    return database;
}
