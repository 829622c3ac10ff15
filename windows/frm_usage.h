#pragma once
// The "Usage history" window: the download and upload rate of the last ten minutes, bars
// of online time and volume per day (30 days) and per month (12 months), the sessions
// (newest first, sortable) and their export as CSV. It reads the database through its own
// connection and follows the recorder while open.

#include <QChartView>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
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

class Tusage_recorder;

// Why a session ended, as the window and its table say it.
QString end_text(Tsession_end end);

class Tfrm_usage final : public QWidget {
    Q_OBJECT
public:
    static constexpr int live_window_ms = 10 * 60 * 1000;

    // `recorder`: followed while this window lives; nullptr: the stored history only.
    // `now_ms`: the wall clock, for the ranges shown.
    Tfrm_usage(std::filesystem::path file, Tusage_recorder* recorder, std::function<int64_t()> now_ms,
               QWidget* parent = nullptr);
    ~Tfrm_usage() override;

    // Reads everything again.
    void reload();

    QChartView* live_view;
    QLineSeries* live_down;
    QLineSeries* live_up;
    QTabWidget* tb_periods;
    QChartView* days_time_view;
    QChartView* days_volume_view;
    QChartView* months_time_view;
    QChartView* months_volume_view;
    QTableView* sessions_view;
    QStandardItemModel* sessions_model;
    QSortFilterProxyModel* sessions_sorted;
    QPushButton* bt_export;
    QLabel* lb_problem;

    // Writes the sessions to `path` (replaced atomically); returns the reason it failed.
    std::optional<QString> export_csv(const QString& path);

private:
    void bt_exportClick();
    void add_live_point(qint64 t_ms, int down_rate, int up_rate);
    void load_live();
    void load_periods();
    void load_sessions();
    void scroll_live(int64_t now);

    std::filesystem::path file_;
    std::function<int64_t()> now_ms_;
    std::unique_ptr<Tusage_store> store_;
    QDateTimeAxis* live_time_axis_ = nullptr;
    QValueAxis* live_rate_axis_ = nullptr;
    QTimer reload_later_;
};
