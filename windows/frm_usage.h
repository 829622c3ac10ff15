#pragma once
// The "Usage history" window: the download and upload rate of the last ten minutes, bars
// of online time and volume per day (30 days) and per month (12 months), the sessions
// (newest first, sortable) and their export as CSV. It reads the database through its own
// connection and follows the recorder while open.

#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QValueAxis>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "history/usage_store.h"
#include "settings/budget_settings.h"

class Tusage_recorder;
class Tusage_sessions_model;

// Why a session ended, as the window and its table say it.
QString end_text(Tsession_end end);

// The monthly budget as the program holds it: the budget, the month's use with the
// running session, and taking a new budget (false: it could not be written).
struct Tusage_budget_link {
    std::function<Tbudget()> budget;
    std::function<Tuse()> month_use;
    std::function<bool(const Tbudget&)> set_budget;
};

// The month's use against the budget in one line, and the bar's percentage (none: no
// limit set).
struct Tbudget_line {
    QString text;
    std::optional<int> percent;
};
Tbudget_line budget_line(Tmonth month, const Tuse& use, const Tbudget& budget);

class Tfrm_usage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int live_window_ms = 10 * 60 * 1000;
    // Reports come every few seconds while the line is up; a longer pause means none were
    // sent (line closed, client away), and the rate line stops there instead of ramping
    // across it.
    static constexpr int live_gap_ms = 15 * 1000;

    // `recorder`: followed while this window lives; nullptr: the stored history only.
    // `now_ms`: the wall clock, for the ranges shown.
    Tfrm_usage(std::filesystem::path file, Tusage_recorder* recorder, std::function<int64_t()> now_ms,
               QWidget* parent = nullptr);
    ~Tfrm_usage() override;

    // Reads everything again.
    void reload();
    // The program's budget; without one the month's use is the stored history's and the
    // "Budget..." button is off.
    void set_budget_link(Tusage_budget_link link);

    // Where the window opens: `stored` (frame top-left, inner size) unless it lies wholly
    // off every screen; either way kept inside the screen it opens on. `keep` is told the
    // place when the window goes.
    void set_place(const QRect& stored, std::function<void(const QRect&)> keep);
    // The folder the export's file dialog starts in, with the suggested name.
    static QString export_start_path();

    QChartView* live_view;
    // The newest unbroken run of reports; earlier runs are in live_runs().
    QLineSeries* live_down;
    QLineSeries* live_up;
    // Every run of the download (or upload) line in the chart, oldest first.
    QList<QLineSeries*> live_runs(bool download) const;
    QTabWidget* tb_periods;
    QChartView* days_time_view;
    QChartView* days_volume_view;
    QChartView* months_time_view;
    QChartView* months_volume_view;
    QTableView* sessions_view;
    Tusage_sessions_model* sessions_model;
    QPushButton* bt_export;
    QLabel* lb_problem;
    // This month against the budget.
    QProgressBar* pb_budget;
    QLabel* lb_budget;
    QPushButton* bt_budget;

    // Writes the sessions to `path` (replaced atomically); returns the reason it failed.
    std::optional<QString> export_csv(const QString& path);

private:
    void bt_exportClick();
    void bt_budgetClick();
    void show_budget();
    Tbudget budget() const;
    void add_live_point(qint64 t_ms, int down_rate, int up_rate);
    void load_live();
    void load_periods();
    void load_sessions();
    void scroll_live(int64_t now);
    void break_live_line();
    void fit_to_screen(QRect place);

    std::filesystem::path file_;
    QPointer<Tusage_recorder> recorder_;  // asked for a commit before each read
    std::function<int64_t()> now_ms_;
    std::unique_ptr<Tusage_store> store_;
    QDateTimeAxis* live_time_axis_ = nullptr;
    QValueAxis* live_rate_axis_ = nullptr;
    QTimer reload_later_;
    // The runs before the newest one, oldest first, each a pair for download and upload.
    std::vector<std::pair<QLineSeries*, QLineSeries*>> past_runs_;
    std::function<void(const QRect&)> keep_place_;
    Tusage_budget_link budget_link_;
};
