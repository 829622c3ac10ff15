/*
 * Shows the recorded use of the line as charts, a budget row and a table of sessions, and writes
 * the sessions to a CSV file. reload() commits the recorder, opens the store for reading and fills
 * the live graph, the bars and the table in turn. After that the recorder's signals drive the
 * window: a report adds a live point and refreshes the budget row at once, while written session
 * rows start a timer that reads the bars and the table again. A null store_ marks a history that
 * could not be opened; the loaders for bars and table then return early. Budget figures and the
 * saving of a budget come through budget_link_, which is set after construction, so both must cope
 * with its empty functions.
 */
#include "windows/frm_usage.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QStackedBarSeries>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "history/budget_monitor.h"
#include "history/usage_recorder.h"
#include "history/usage_report.h"
#include "windows/frm_budget.h"
#include "windows/screen_fit.h"
#include "windows/usage_sessions_model.h"

namespace {

constexpr int days_shown = 30;
constexpr int months_shown = 12;

// The view takes ownership of the chart, and the parent owns the view, so callers free neither.
// The minimum height keeps the plots readable when the window is made small.
QChartView* chart_view(const QString& title, QWidget* parent) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(4, 4, 4, 4));
    auto* view = new QChartView(chart, parent);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(170);
    return view;
}

// The period labels from `first` on, `count` of them, each with its total (zero if none).
struct Tperiod_series {
    // The vectors run parallel to labels: index i is the same period in all of them, and later
    // also the x position of its bar.
    QStringList labels;
    std::vector<double> hours, down_mb, up_mb;
    std::vector<double> cost;  // in the currency's unit; empty: no cost shown
};

// Matches totals to labels by their text, so both sides must write a period the same way; a total
// whose text differs is shown as zero. For example 5400 seconds become 1.5 hours and 1048576 bytes
// become 1 MB.
Tperiod_series fill_periods(const std::vector<Tperiod_total>& totals, const QStringList& labels,
                            const Tbudget& budget) {
    Tperiod_series s;
    s.labels = labels;
    for (const QString& label : labels) {
        const auto it = std::find_if(totals.begin(), totals.end(),
                                     [&](const Tperiod_total& t) { return t.period == label; });
        const bool found = it != totals.end();
        s.hours.push_back(found ? double(it->online_secs) / 3600.0 : 0.0);
        s.down_mb.push_back(found ? double(it->down_bytes) / (1024.0 * 1024.0) : 0.0);
        s.up_mb.push_back(found ? double(it->up_bytes) / (1024.0 * 1024.0) : 0.0);
        // Either every period gets a cost or none does: a period without use adds 0.0, so the
        // vector is as long as the labels or empty.
        if (budget.shows_cost())
            s.cost.push_back(found ? double(cost_of_seconds(it->online_secs, budget.cost_per_minute)) / price_scale
                                   : 0.0);
    }
    return s;
}

// One label under every `step`-th bar, counted back from the newest (the current day or
// month), so that the current period is always named; a label carries the year when it
// differs from the one before it (and on the first).
QCategoryAxis* period_axis(const std::vector<QDate>& periods, const QString& format, int step) {
    auto* axis = new QCategoryAxis;
    const int bars = int(periods.size());
    // Bars are centred on whole numbers, so half a unit is added on both sides: 30 bars span -0.5
    // to 29.5 and the outer ones are not cut in half.
    axis->setRange(-0.5, bars - 0.5);
    axis->setStartValue(-0.5);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setGridLineVisible(false);
    // A bar's width is all a label gets (a wider one is cut to "..."): the labels are set a
    // little smaller than the chart's text, so that a month's name and a year fit.
    QFont small = axis->labelsFont();
    small.setPixelSize(std::max(8, QFontMetrics(small).height() * 3 / 4));
    axis->setLabelsFont(small);
    int year = 0;
    // Starting at the remainder makes the last label fall on the newest bar: with 30 bars and a
    // step of 5 it starts at 29 % 5 = 4 and labels 4, 9, 14, 19, 24 and 29.
    for (int i = (bars - 1) % step; i < bars; i += step) {
        const QDate d = periods[size_t(i)];
        QString label = QLocale().toString(d, format);
        // Under a single bar (the months) only two digits of the year fit: "Jan / ’27".
        if (d.year() != year)
            label += QStringLiteral("<br>") +
                     (step > 1 ? QString::number(d.year())
                               : QStringLiteral("\u2019%1").arg(d.year() % 100, 2, 10, QLatin1Char('0')));
        year = d.year();
        // A category axis wants distinct labels and rising values. The formats in use give
        // distinct labels within 30 days or 12 months, and i only grows.
        axis->append(label, i);
    }
    return axis;
}

// Draws one page: online time, with the cost line if there is one, in the first chart and the
// stacked volume in the second. Both are built anew on each call, so nothing of an earlier budget
// or day remains.
void show_bars(QChartView* time_view, QChartView* volume_view, const Tperiod_series& s,
               const std::vector<QDate>& periods, const QString& format, int step, const QString& currency) {
    // Takes a fresh series, which the chart owns once it is added. The list of sets must not be
    // empty, as the first one gives the number of bars.
    const auto rebuild = [&](QChart* chart, QAbstractBarSeries* series, const QString& unit,
                             const std::vector<std::pair<QString, const std::vector<double>*>>& sets) {
        // The series go first, so that no axis is still attached to one when it is removed; this
        // also deletes an earlier cost line.
        chart->removeAllSeries();
        for (QAbstractAxis* axis : chart->axes())
            chart->removeAxis(axis), delete axis;
        // removeAxis hands the axis back to the caller, hence the delete above; the bar sets made
        // here pass to the series instead.
        for (const auto& [name, values] : sets) {
            auto* set = new QBarSet(name);
            for (double v : *values)
                set->append(v);
            series->append(set);
        }
        double top = 0;
        for (size_t i = 0; i < sets.front().second->size(); ++i) {
            // The height of a stacked bar is the sum over its sets. With a single set, as for the
            // online time, the sum is just that value.
            double sum = 0;
            for (const auto& [name, values] : sets)
                sum += (*values)[i];
            top = std::max(top, sum);
        }
        // The series must be in the chart before an axis can be attached to it, and so must the
        // axis.
        chart->addSeries(series);
        QCategoryAxis* x = period_axis(periods, format, step);
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        auto* y = new QValueAxis;
        // Leaves 5 % of room above the tallest bar. Without any use the range is 0 to 1, since an
        // axis from 0 to 0 has no extent.
        y->setRange(0, top > 0 ? top * 1.05 : 1.0);
        y->applyNiceNumbers();
        y->setTitleText(unit);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
    };
    rebuild(time_view->chart(), new QBarSeries, QCoreApplication::translate("Tfrm_usage", "hours"),
            {{QCoreApplication::translate("Tfrm_usage", "online time"), &s.hours}});
    // The cost as a line over the online time's bars, on its own axis at the right.
    if (!s.cost.empty()) {
        QChart* chart = time_view->chart();
        auto* cost = new QLineSeries;
        cost->setName(QCoreApplication::translate("Tfrm_usage", "cost"));
        double top = 0;
        for (size_t i = 0; i < s.cost.size(); ++i) {
            // The x value is the bar's index, so each point of the line lies over the middle of
            // its bar.
            cost->append(double(i), s.cost[i]);
            top = std::max(top, s.cost[i]);
        }
        chart->addSeries(cost);
        // Shares the period axis that rebuild has just put into this chart, which is why the cost
        // comes after that call.
        cost->attachAxis(chart->axes(Qt::Horizontal).front());
        auto* y = new QValueAxis;
        y->setRange(0, top > 0 ? top * 1.05 : 1.0);
        y->applyNiceNumbers();
        y->setTitleText(currency.isEmpty() ? QCoreApplication::translate("Tfrm_usage", "cost") : currency);
        chart->addAxis(y, Qt::AlignRight);
        cost->attachAxis(y);
    }
    // Download and upload are stacked, so the bar's full height is the period's total volume.
    rebuild(volume_view->chart(), new QStackedBarSeries, QCoreApplication::translate("Tfrm_usage", "MB"),
            {{QCoreApplication::translate("Tfrm_usage", "download"), &s.down_mb},
             {QCoreApplication::translate("Tfrm_usage", "upload"), &s.up_mb}});
}

}  // namespace

// The switch has no default, so a compiler can warn when a new way to end a session lacks its
// text; a value outside the enumeration gives an empty string. The translation context is named
// because this is a free function without tr().
QString end_text(Tsession_end end) {
    switch (end) {
    case Tsession_end::open: return QCoreApplication::translate("Tfrm_usage", "(line up)");
    case Tsession_end::offline: return QCoreApplication::translate("Tfrm_usage", "offline (this client)");
    case Tsession_end::autohangup_download: return QCoreApplication::translate("Tfrm_usage", "hangup: download idle");
    case Tsession_end::autohangup_upload: return QCoreApplication::translate("Tfrm_usage", "hangup: upload idle");
    case Tsession_end::autohangup_time: return QCoreApplication::translate("Tfrm_usage", "hangup: online-time limit");
    case Tsession_end::other: return QCoreApplication::translate("Tfrm_usage", "another client or the server");
    case Tsession_end::disconnected: return QCoreApplication::translate("Tfrm_usage", "disconnected (this client)");
    case Tsession_end::connection_lost: return QCoreApplication::translate("Tfrm_usage", "connection lost");
    case Tsession_end::program_exit: return QCoreApplication::translate("Tfrm_usage", "program exit");
    case Tsession_end::unseen: return QCoreApplication::translate("Tfrm_usage", "not seen (program ended)");
    case Tsession_end::budget_hangup: return QCoreApplication::translate("Tfrm_usage", "hangup: monthly budget");
    case Tsession_end::sleep: return QCoreApplication::translate("Tfrm_usage", "closed before sleep");
    }
    return QString();
}

// Builds the widgets first, then connects the recorder, then loads. The recorder may be null: the
// window then shows the stored history without following new reports. The window deletes itself on
// close, so whoever opened it must not keep a plain pointer beyond that.
Tfrm_usage::Tfrm_usage(std::filesystem::path file, Tusage_recorder* recorder, std::function<int64_t()> now_ms,
                       QWidget* parent)
    : QWidget(parent, Qt::Window), file_(std::move(file)), recorder_(recorder), now_ms_(std::move(now_ms)) {
    setObjectName(QStringLiteral("frm_usage"));
    setWindowTitle(tr("Usage history"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(940, 900);  // until fit_to_screen knows the screen

    auto* layout = new QVBoxLayout(this);
    lb_problem = new QLabel(this);
    lb_problem->setObjectName(QStringLiteral("lb_problem"));
    lb_problem->setWordWrap(true);
    lb_problem->hide();
    layout->addWidget(lb_problem);

    // This month against the budget, and the way to set one.
    auto* month_row = new QHBoxLayout;
    lb_budget = new QLabel(this);
    lb_budget->setObjectName(QStringLiteral("lb_budget"));
    lb_budget->setWordWrap(true);
    pb_budget = new QProgressBar(this);
    pb_budget->setObjectName(QStringLiteral("pb_budget"));
    pb_budget->setRange(0, 100);
    pb_budget->setMaximumWidth(220);
    pb_budget->setAccessibleName(tr("monthly budget used"));
    bt_budget = new QPushButton(tr("&Budget..."), this);
    bt_budget->setObjectName(QStringLiteral("bt_budget"));
    // Stays disabled until set_budget_link() brings a function that can store a budget.
    bt_budget->setEnabled(false);
    month_row->addWidget(pb_budget);
    month_row->addWidget(lb_budget, 1);
    month_row->addWidget(bt_budget);
    layout->addLayout(month_row);
    connect(bt_budget, &QPushButton::clicked, this, &Tfrm_usage::bt_budgetClick);

    live_view = chart_view(tr("Rates, last 10 minutes (bytes per second)"), this);
    live_view->setObjectName(QStringLiteral("live_view"));
    // These two series stay for the life of the window and hold the newest run; finished runs are
    // copied into series of their own by break_live_line().
    live_down = new QLineSeries;
    live_down->setName(tr("download"));
    live_up = new QLineSeries;
    live_up->setName(tr("upload"));
    QChart* live = live_view->chart();
    live->addSeries(live_down);
    live->addSeries(live_up);
    live_time_axis_ = new QDateTimeAxis;
    live_time_axis_->setFormat(QStringLiteral("HH:mm"));
    // Eleven ticks make ten intervals, one for each minute of the graph.
    live_time_axis_->setTickCount(11);
    live->addAxis(live_time_axis_, Qt::AlignBottom);
    live_rate_axis_ = new QValueAxis;
    live_rate_axis_->setLabelFormat(QStringLiteral("%d"));
    live_rate_axis_->setTitleText(tr("B/s"));
    live->addAxis(live_rate_axis_, Qt::AlignLeft);
    for (QLineSeries* s : {live_down, live_up}) {
        s->attachAxis(live_time_axis_);
        s->attachAxis(live_rate_axis_);
    }
    layout->addWidget(live_view, 3);

    tb_periods = new QTabWidget(this);
    tb_periods->setObjectName(QStringLiteral("tb_periods"));
    // The view pointers are passed by reference because the lambda fills in the members named by
    // the caller.
    const auto page = [this](const QString& title, QChartView*& time_view, QChartView*& volume_view) {
        auto* w = new QWidget(tb_periods);
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(0, 0, 0, 0);
        time_view = chart_view(tr("Online time"), w);
        volume_view = chart_view(tr("Volume"), w);
        row->addWidget(time_view);
        row->addWidget(volume_view);
        tb_periods->addTab(w, title);
    };
    page(tr("Last &30 days"), days_time_view, days_volume_view);
    page(tr("Last &12 months"), months_time_view, months_volume_view);
    layout->addWidget(tb_periods, 4);

    // Read a page at a time as the view scrolls, and ordered by the database.
    sessions_model = new Tusage_sessions_model(this);
    sessions_view = new QTableView(this);
    sessions_view->setObjectName(QStringLiteral("sessions_view"));
    sessions_view->setModel(sessions_model);
    sessions_view->setSortingEnabled(true);
    // Newest sessions first is the starting order. The model has no store at this point;
    // load_sessions() gives it one.
    sessions_view->horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    sessions_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    sessions_view->verticalHeader()->hide();
    sessions_view->verticalHeader()->setDefaultSectionSize(sessions_view->fontMetrics().height() + 6);
    sessions_view->horizontalHeader()->setStretchLastSection(true);
    sessions_view->horizontalHeader()->setResizeContentsPrecision(100);  // widths from the first rows
    layout->addWidget(sessions_view, 3);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    bt_export = new QPushButton(tr("&Export CSV..."), this);
    bt_export->setObjectName(QStringLiteral("bt_export"));
    auto* bt_close = new QPushButton(tr("&Close"), this);
    buttons->addWidget(bt_export);
    buttons->addWidget(bt_close);
    layout->addLayout(buttons);
    connect(bt_export, &QPushButton::clicked, this, &Tfrm_usage::bt_exportClick);
    connect(bt_close, &QPushButton::clicked, this, &QWidget::close);

    // Session rows change with every report of an open line; the bars and the table are
    // read again at most every few seconds.
    reload_later_.setSingleShot(true);
    reload_later_.setInterval(3000);
    connect(&reload_later_, &QTimer::timeout, this, [this] {
        if (recorder_) recorder_->commit();
        load_periods();
        load_sessions();
    });
    if (recorder) {
        // The live graph and the budget row need no reading of session rows, so they follow each
        // report without waiting for the timer.
        connect(recorder, &Tusage_recorder::report_seen, this, &Tfrm_usage::add_live_point);
        connect(recorder, &Tusage_recorder::report_seen, this, &Tfrm_usage::show_budget);
        connect(recorder, &Tusage_recorder::written, this, [this](bool sessions) {
            // A running timer is not started again, or steady writing would put the reload off for
            // ever: writes at 0, 1 and 2 seconds lead to one reload at 3 seconds.
            if (sessions && !reload_later_.isActive()) reload_later_.start();
        });
    }
    // The budget link is not set yet, so this first load shows no cost and no budget;
    // set_budget_link() draws those parts again.
    reload();
    // Comes last because the minimum size it respects depends on the finished layout.
    fit_to_screen(QRect(QPoint(), QSize(940, 900)));
}

Tfrm_usage::~Tfrm_usage() {
    // The position is that of the frame and the size is that of the inside, the same pair that
    // fit_to_screen() passes to move() and resize(), so the window does not creep from one opening
    // to the next.
    if (keep_place_) keep_place_(QRect(pos(), size()));
    // The raster engine splits the charts' large fills among the global pool's threads,
    // which would stay for their idle time after every opening; they end with the window.
    // Their last fills are done, but a thread may not have counted itself idle yet.
    QThreadPool::globalInstance()->waitForDone(100);
}

// An empty place, or one on a screen that is gone, is ignored and the window stays centred as the
// constructor left it. The function is kept in any case and called by the destructor.
void Tfrm_usage::set_place(const QRect& stored, std::function<void(const QRect&)> keep) {
    keep_place_ = std::move(keep);
    if (stored.width() > 0 && stored.height() > 0 && on_any_screen(stored)) fit_to_screen(stored);
}

// The screen it opens on is the one of the main window (or the stored place); the window
// is made no larger than that screen's free area and moved wholly onto it, so that its
// buttons stay in reach. A null top-left means "centred".
void Tfrm_usage::fit_to_screen(QRect place) {
    const QScreen* screen = nullptr;
    // The middle of the place decides the screen, so a window that overlaps two screens goes to
    // the one holding its centre.
    if (!place.topLeft().isNull()) screen = QGuiApplication::screenAt(place.center());
    if (!screen && parentWidget()) screen = parentWidget()->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The window manager's frame, before the window has one: a title bar and thin borders.
    const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize(8, 30);
    // On a free area of 1024 x 738 with the assumed frame of 8 x 30, 940 x 900 becomes 940 x 708:
    // the width fits and the height is cut.
    const QSize inner(std::min(place.width(), area.width() - frame.width()),
                      std::min(place.height(), area.height() - frame.height()));
    resize(inner.expandedTo(minimumSizeHint()));
    QPoint at = place.topLeft().isNull()
                    ? area.topLeft() + QPoint((area.width() - inner.width() - frame.width()) / 2,
                                              (area.height() - inner.height() - frame.height()) / 2)
                    : place.topLeft();
    // right() is the last pixel inside the area, hence the + 1. With an area from 0 to 1023 and
    // 948 pixels for window and frame, x may be 0 to 76. The max keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow; a window that is too large
    // then starts at the area's edge.
    at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - inner.width() - frame.width())));
    at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - inner.height() - frame.height())));
    move(at);
}

// Falls back to the home folder where the platform names no documents folder.
QString Tfrm_usage::export_start_path() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty()) folder = QDir::homePath();
    return QDir(folder).filePath(QStringLiteral("qvt-sessions.csv"));
}

// Replaces the store and everything drawn from it. On failure the reason is shown at the top and
// the export is switched off, but live points can still arrive, as they come from the recorder and
// not from the store.
void Tfrm_usage::reload() {
    // The recorder commits about once a minute; what this window reads is the latest.
    if (recorder_) recorder_->commit();
    sessions_model->set_store(nullptr);  // before the store it reads goes
    store_ = std::make_unique<Tusage_store>();
    if (auto problem = store_->open(file_, Tusage_store::Tmode::read)) {
        lb_problem->setText(tr("No usage history to show: %1.").arg(*problem));
        lb_problem->show();
        bt_export->setEnabled(false);
        // The null pointer is what load_periods(), load_sessions() and export_csv() test for.
        store_.reset();
        // Even without stored points the time axis has to show the current ten minutes.
        scroll_live(now_ms_());
        return;
    }
    lb_problem->hide();
    bt_export->setEnabled(true);
    load_live();
    load_periods();
    load_sessions();
}

// Returns the runs of one direction from oldest to newest; the last one is the run that is still
// growing.
QList<QLineSeries*> Tfrm_usage::live_runs(bool download) const {
    QList<QLineSeries*> runs;
    for (const auto& [down, up] : past_runs_)
        runs.append(download ? down : up);
    runs.append(download ? live_down : live_up);
    return runs;
}

// The newest run becomes a past one (drawn alike, without a legend entry of its own), and
// the newest starts empty.
void Tfrm_usage::break_live_line() {
    // Testing one direction is enough, since download and upload points are added in pairs. It
    // also guarantees that a past run has at least one point, which scroll_live() relies on.
    if (live_down->count() == 0) return;
    QChart* chart = live_view->chart();
    const auto copy = [&](QLineSeries* newest) {
        auto* run = new QLineSeries;
        run->setName(newest->name());
        // A new series would otherwise get the next colour of the chart's theme and look like a
        // different quantity.
        run->setPen(newest->pen());
        run->replace(newest->points());
        chart->addSeries(run);
        run->attachAxis(live_time_axis_);
        run->attachAxis(live_rate_axis_);
        for (QLegendMarker* marker : chart->legend()->markers(run))
            marker->setVisible(false);
        // The object itself stays, with its legend entry and axes; just its points have moved to
        // the copy.
        newest->clear();
        return run;
    };
    QLineSeries* down = copy(live_down);
    QLineSeries* up = copy(live_up);
    past_runs_.emplace_back(down, up);
}

// Moves the time axis so that it ends at now, drops what has left it and fits the rate axis to the
// points that remain.
void Tfrm_usage::scroll_live(int64_t now) {
    live_time_axis_->setRange(QDateTime::fromMSecsSinceEpoch(now - live_window_ms),
                              QDateTime::fromMSecsSinceEpoch(now));
    const double oldest = double(now - live_window_ms);
    // Counts points from the front, so they must be in time order. With the window starting at
    // 1000 and points at 700, 900 and 1100, two are old; 700 is removed and 900 stays.
    const auto drop_old = [oldest](QLineSeries* s) {
        int old = 0;
        while (old < s->count() && s->at(old).x() < oldest)
            ++old;
        if (old > 1) s->removePoints(0, old - 1);  // one stays, so the line enters from the edge
    };
    // A past run wholly before the window goes: the line does not run on from it.
    while (!past_runs_.empty() && past_runs_.front().first->at(past_runs_.front().first->count() - 1).x() < oldest) {
        auto [down, up] = past_runs_.front();
        live_view->chart()->removeSeries(down);
        live_view->chart()->removeSeries(up);
        // removeSeries gives the series back to the caller, so it has to be deleted here.
        delete down;
        delete up;
        past_runs_.erase(past_runs_.begin());
    }
    // Both directions share the rate axis, so the highest point of either one sets its top.
    double top = 0;
    for (bool download : {true, false})
        for (QLineSeries* s : live_runs(download)) {
            drop_old(s);
            for (const QPointF& p : s->points())
                top = std::max(top, p.y());
        }
    // At most five labels, at round steps: the graph is short, and labels that do not fit
    // its height are cut to "...".
    const double raw_step = (top > 0 ? top * 1.05 : 100) / 4;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw_step)));
    double step = magnitude;
    for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (factor * magnitude >= raw_step) {
            step = factor * magnitude;
            break;
        }
    live_rate_axis_->setRange(0, step * std::ceil((top > 0 ? top * 1.05 : 100) / step));
    // Dynamic ticks are placed by anchor and interval instead of by count, so they fall on
    // multiples of the step.
    live_rate_axis_->setTickType(QValueAxis::TicksDynamic);
    live_rate_axis_->setTickAnchor(0);
    live_rate_axis_->setTickInterval(step);
}

// Rebuilds the live graph from the stored reports. It uses store_ without a test, so it may be
// called just after a successful open.
void Tfrm_usage::load_live() {
    const int64_t now = now_ms_();
    for (auto [down, up] : past_runs_) {
        live_view->chart()->removeSeries(down);
        live_view->chart()->removeSeries(up);
        delete down;
        delete up;
    }
    past_runs_.clear();
    live_down->clear();
    live_up->clear();
    QList<QPointF> down, up;
    for (const Treport_record& r : store_->reports_since(now - live_window_ms)) {
        // A pause longer than live_gap_ms ends the run, so that no line is drawn across a time
        // without reports. The points gathered so far go into the newest series first, because
        // break_live_line() copies from there.
        if (!down.isEmpty() && double(r.t_ms) - down.back().x() > live_gap_ms) {
            live_down->replace(down);
            live_up->replace(up);
            break_live_line();
            down.clear();
            up.clear();
        }
        down.append(QPointF(double(r.t_ms), r.down_rate));
        up.append(QPointF(double(r.t_ms), r.up_rate));
    }
    // The last run stays in the newest series, ready for add_live_point() to continue it.
    // Replacing all points in one call spares a redraw for each of them.
    live_down->replace(down);
    live_up->replace(up);
    scroll_live(now);
}

// Applies the same gap rule as load_live(), so a line grown live looks the same as one read from
// the store.
void Tfrm_usage::add_live_point(qint64 t_ms, int down_rate, int up_rate) {
    if (live_down->count() > 0 && double(t_ms) - live_down->at(live_down->count() - 1).x() > live_gap_ms)
        break_live_line();
    live_down->append(double(t_ms), down_rate);
    live_up->append(double(t_ms), up_rate);
    // A report stamped slightly ahead of the clock moves the right edge to itself and so remains
    // visible.
    scroll_live(std::max<int64_t>(t_ms, now_ms_()));
}

// Builds the labels and dates of both pages from oldest to newest, ending with the current day and
// month, and redraws the bars from the store's totals.
void Tfrm_usage::load_periods() {
    if (!store_) return;
    const QDate today = QDateTime::fromMSecsSinceEpoch(now_ms_()).date();
    QStringList days, months;
    std::vector<QDate> day_dates, month_dates;
    for (int i = days_shown - 1; i >= 0; --i) {
        const QDate d = today.addDays(-i);
        // These texts are the keys that fill_periods() looks up in the daily totals; the axis
        // shows the dates in the user's language instead.
        days << d.toString(Qt::ISODate);
        day_dates.push_back(d);
    }
    // Counting back from the first of the month avoids short months: addMonths shortens a day that
    // does not exist, such as the 31st, while the first exists in every month.
    const QDate this_month(today.year(), today.month(), 1);
    for (int i = months_shown - 1; i >= 0; --i) {
        const QDate m = this_month.addMonths(-i);
        months << m.toString(QStringLiteral("yyyy-MM"));
        month_dates.push_back(m);
    }
    // Today counts as one of the 30 days, so the start is 29 days back: on 30 June it is the
    // beginning of 1 June.
    const int64_t days_from = local_day_start_ms(today.addDays(-(days_shown - 1)));
    // Thirty day labels do not fit under their bars; one for every fifth day does.
    const Tbudget b = budget();
    const QString currency = QString::fromStdString(b.currency);
    show_bars(days_time_view, days_volume_view, fill_periods(store_->daily_totals(days_from), days, b), day_dates,
              QStringLiteral("d MMM"), 5, currency);
    // A month's bar holds what lies in it: a session across a month's end is split between
    // the two, as the budget counts it.
    std::vector<Tperiod_total> month_totals;
    for (const QDate& m : month_dates) {
        const Tmonth month{m.year(), m.month()};
        // A month whose use cannot be read is drawn as zero, and the other months still appear.
        const Tuse use = store_->month_use(month_range(month)).value_or(Tuse{});
        month_totals.push_back(
            {QString::fromStdString(month.text()), use.online_secs, use.down_bytes, use.up_bytes, use.sessions});
    }
    show_bars(months_time_view, months_volume_view, fill_periods(month_totals, months, b), month_dates,
              QStringLiteral("MMM"), 1, currency);
    show_budget();
}

// The model borrows the store and store_ keeps ownership, so reload() has to detach the model
// before it replaces the store.
void Tfrm_usage::load_sessions() {
    if (!store_) return;
    sessions_model->set_store(store_.get());
    sessions_view->resizeColumnsToContents();
}

// Returns the reason for a failure, or nothing on success.
std::optional<QString> Tfrm_usage::export_csv(const QString& path) {
    if (!store_) return tr("there is no usage history");
    const std::vector<Tsession_record> sessions = store_->sessions();
    // An empty list may also mean a failed read. Testing this before the file is opened leaves an
    // existing file as it was.
    if (!store_->last_error().isEmpty()) return store_->last_error();
    // QSaveFile writes to a temporary file and replaces the target in commit(), so leaving early
    // on an error does not damage an earlier export.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return out.errorString();
    QTextStream text(&out);
    write_sessions_csv(text, sessions, budget());
    // The stream holds text in its own buffer, which must reach the file before the commit; the
    // status then tells whether all writing worked.
    text.flush();
    if (text.status() != QTextStream::Ok || !out.commit()) return out.errorString();
    return std::nullopt;
}

void Tfrm_usage::bt_exportClick() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Export sessions"), export_start_path(),
                                                      tr("CSV files (*.csv);;All files (*)"));
    // An empty path means that the dialog was cancelled.
    if (path.isEmpty()) return;
    if (auto problem = export_csv(path))
        QMessageBox::warning(this, tr("Export CSV"),
                             tr("The sessions could not be written to %1: %2.").arg(path, *problem));
}

// Composes the sentence of the budget row from plain values, without touching the window. The
// percentage stays unset when no limit exists, and show_budget() then hides the bar.
Tbudget_line budget_line(Tmonth month, const Tuse& use, const Tbudget& b) {
    Tbudget_line line;
    const QString currency = b.currency.empty() ? QString() : QLatin1Char(' ') + QString::fromStdString(b.currency);
    const auto money = [&](Tprice p) { return QString::fromStdString(money_text(p)) + currency; };
    QStringList parts;
    parts << QCoreApplication::translate("Tfrm_usage", "This month (%1): %2 online")
                 .arg(QString::fromStdString(month.text()), hours_minutes_seconds(use.online_secs));
    // Extends the first part instead of adding one, so the limit follows the online time without a
    // comma.
    if (b.minutes > 0) parts.back() += QCoreApplication::translate("Tfrm_usage", " of %1 min").arg(b.minutes);
    QString volume = QCoreApplication::translate("Tfrm_usage", "%1 KB").arg(use.kilobytes());
    if (b.kilobytes > 0)
        volume = QCoreApplication::translate("Tfrm_usage", "%1 of %2 KB").arg(use.kilobytes()).arg(b.kilobytes);
    parts << volume;
    if (b.shows_cost()) parts << money(cost_of_seconds(use.online_secs, b.cost_per_minute));
    line.text = parts.join(QStringLiteral(", "));
    if (b.any_limit()) {
        line.percent = used_percent(use, b);
        QStringList left;
        if (b.minutes > 0) {
            // Use beyond the limit leaves 0 rather than a negative rest. Whole minutes are rounded
            // down: with 600 minutes allowed and 35950 seconds used, 50 seconds remain and the
            // text says 0 min, while the cost is still worked out from the 50 seconds.
            const int64_t secs = std::max<int64_t>(0, int64_t{b.minutes} * 60 - use.online_secs);
            left << QCoreApplication::translate("Tfrm_usage", "%1 min").arg(secs / 60);
            if (b.shows_cost())
                left.back() += QStringLiteral(" (%1)").arg(money(cost_of_seconds(secs, b.cost_per_minute)));
        }
        if (b.kilobytes > 0)
            left << QCoreApplication::translate("Tfrm_usage", "%1 KB")
                        .arg(std::max<int64_t>(0, b.kilobytes - use.kilobytes()));
        line.text += QCoreApplication::translate("Tfrm_usage", ". Left: %1").arg(left.join(QStringLiteral(", ")));
        if (b.hangup) line.text += QCoreApplication::translate("Tfrm_usage", "; hangs up at 100 %");
        line.text += QLatin1Char('.');
    } else {
        line.text += QCoreApplication::translate("Tfrm_usage", ". No monthly budget set.");
    }
    return line;
}

// The bars are drawn again because their cost line depends on the budget. show_budget() is called
// as well since load_periods() returns before its own call when there is no store.
void Tfrm_usage::set_budget_link(Tusage_budget_link link) {
    budget_link_ = std::move(link);
    bt_budget->setEnabled(bool(budget_link_.set_budget));
    load_periods();
    show_budget();
}

// Without a link the default budget applies, so callers need no test of their own.
Tbudget Tfrm_usage::budget() const { return budget_link_.budget ? budget_link_.budget() : Tbudget{}; }

// Prefers the link's figures for the month, then the store's, and shows zeros if there is neither.
// It runs on every report, so the month is taken from the clock anew and a change of month is
// picked up.
void Tfrm_usage::show_budget() {
    const Tmonth month = month_of(now_ms_());
    Tuse use;
    if (budget_link_.month_use)
        use = budget_link_.month_use();
    else if (store_)
        use = store_->month_use(month_range(month)).value_or(Tuse{});
    const Tbudget_line line = budget_line(month, use, budget());
    lb_budget->setText(line.text);
    pb_budget->setVisible(line.percent.has_value());
    if (line.percent) {
        // The bar stops at 100 while its text gives the true figure: at 130 it is full and reads
        // 130 %.
        pb_budget->setValue(std::min(*line.percent, 100));
        pb_budget->setFormat(QStringLiteral("%1 %").arg(*line.percent));
        // Red from the warning level on.
        const bool warn = *line.percent >= budget().warn_percent;
        // An empty style sheet brings back the normal look once the use is below the warning level
        // again, for instance after the budget was raised.
        pb_budget->setStyleSheet(warn ? QStringLiteral("QProgressBar::chunk { background: #c03030; }") : QString());
    }
    pb_budget->setAccessibleDescription(line.text);
}

void Tfrm_usage::bt_budgetClick() {
    if (!budget_link_.set_budget) return;
    Tfrm_budget dialog(budget(), this);
    if (dialog.exec() != QDialog::Accepted || !dialog.confirmed()) return;
    // A false result concerns the settings file; the new budget is in force all the same, so the
    // bars and the budget row are refreshed in either case.
    if (!budget_link_.set_budget(*dialog.confirmed()))
        QMessageBox::warning(this, tr("Monthly budget"),
                             tr("The budget is in use now, but it could not be written to the settings file."));
    load_periods();
    show_budget();
}
