#include "windows/frm_usage.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QSaveFile>
#include <QStackedBarSeries>
#include <QVBoxLayout>
#include <algorithm>

#include "history/usage_recorder.h"
#include "history/usage_report.h"

namespace {

constexpr int days_shown = 30;
constexpr int months_shown = 12;
constexpr int sort_role = Qt::UserRole + 1;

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
    QStringList labels;
    std::vector<double> hours, down_mb, up_mb;
};

Tperiod_series fill_periods(const std::vector<Tperiod_total>& totals, const QStringList& labels) {
    Tperiod_series s;
    s.labels = labels;
    for (const QString& label : labels) {
        const auto it = std::find_if(totals.begin(), totals.end(),
                                     [&](const Tperiod_total& t) { return t.period == label; });
        const bool found = it != totals.end();
        s.hours.push_back(found ? double(it->online_secs) / 3600.0 : 0.0);
        s.down_mb.push_back(found ? double(it->down_bytes) / (1024.0 * 1024.0) : 0.0);
        s.up_mb.push_back(found ? double(it->up_bytes) / (1024.0 * 1024.0) : 0.0);
    }
    return s;
}

// `labels`: one per bar, or for runs of bars when `group` > 1 (thirty or twelve labels do
// not fit under their bars; one per run of five days or two months does).
void show_bars(QChartView* time_view, QChartView* volume_view, const Tperiod_series& s, const QStringList& labels,
               int group) {
    const auto rebuild = [&labels, group](QChart* chart, QAbstractBarSeries* series, const QString& unit,
                                          const std::vector<std::pair<QString, const std::vector<double>*>>& sets) {
        chart->removeAllSeries();
        for (QAbstractAxis* axis : chart->axes())
            chart->removeAxis(axis), delete axis;
        for (const auto& [name, values] : sets) {
            auto* set = new QBarSet(name);
            for (double v : *values)
                set->append(v);
            series->append(set);
        }
        double top = 0;
        for (size_t i = 0; i < sets.front().second->size(); ++i) {
            double sum = 0;
            for (const auto& [name, values] : sets)
                sum += (*values)[i];
            top = std::max(top, sum);
        }
        chart->addSeries(series);
        QAbstractAxis* x = nullptr;
        if (group > 1) {
            auto* ranges = new QCategoryAxis;
            const int bars = int(sets.front().second->size());
            ranges->setRange(-0.5, bars - 0.5);
            ranges->setStartValue(-0.5);
            for (int first = 0; first < bars; first += group)
                ranges->append(labels[first], std::min(first + group, bars) - 0.5);
            ranges->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
            x = ranges;
        } else {
            auto* categories = new QBarCategoryAxis;
            categories->append(labels);
            x = categories;
        }
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        auto* y = new QValueAxis;
        y->setRange(0, top > 0 ? top * 1.05 : 1.0);
        y->applyNiceNumbers();
        y->setTitleText(unit);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
    };
    rebuild(time_view->chart(), new QBarSeries, QCoreApplication::translate("Tfrm_usage", "hours"),
            {{QCoreApplication::translate("Tfrm_usage", "online time"), &s.hours}});
    rebuild(volume_view->chart(), new QStackedBarSeries, QCoreApplication::translate("Tfrm_usage", "MB"),
            {{QCoreApplication::translate("Tfrm_usage", "download"), &s.down_mb},
             {QCoreApplication::translate("Tfrm_usage", "upload"), &s.up_mb}});
}

QStandardItem* item(const QString& text, const QVariant& sort_key, Qt::Alignment align = Qt::AlignRight) {
    auto* i = new QStandardItem(text);
    i->setData(sort_key, sort_role);
    i->setTextAlignment(align | Qt::AlignVCenter);
    i->setEditable(false);
    return i;
}

// The reason, with the automatic hangup named in full where the column is short.
QStandardItem* ended_by(Tsession_end end) {
    QStandardItem* i = item(end_text(end), end_text(end), Qt::AlignLeft);
    if (end == Tsession_end::autohangup_download || end == Tsession_end::autohangup_upload ||
        end == Tsession_end::autohangup_time)
        i->setToolTip(QCoreApplication::translate("Tfrm_usage", "automatic hangup: %1").arg(end_text(end).mid(8)));
    return i;
}

QString local_text(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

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
    case Tsession_end::sleep: return QCoreApplication::translate("Tfrm_usage", "closed before sleep");
    }
    return QString();
}

Tfrm_usage::Tfrm_usage(std::filesystem::path file, Tusage_recorder* recorder, std::function<int64_t()> now_ms,
                       QWidget* parent)
    : QWidget(parent, Qt::Window), file_(std::move(file)), now_ms_(std::move(now_ms)) {
    setObjectName(QStringLiteral("frm_usage"));
    setWindowTitle(tr("Usage history"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(940, 900);

    auto* layout = new QVBoxLayout(this);
    lb_problem = new QLabel(this);
    lb_problem->setObjectName(QStringLiteral("lb_problem"));
    lb_problem->setWordWrap(true);
    lb_problem->hide();
    layout->addWidget(lb_problem);

    live_view = chart_view(tr("Rates, last 10 minutes (bytes per second)"), this);
    live_view->setObjectName(QStringLiteral("live_view"));
    live_down = new QLineSeries;
    live_down->setName(tr("download"));
    live_up = new QLineSeries;
    live_up->setName(tr("upload"));
    QChart* live = live_view->chart();
    live->addSeries(live_down);
    live->addSeries(live_up);
    live_time_axis_ = new QDateTimeAxis;
    live_time_axis_->setFormat(QStringLiteral("HH:mm"));
    live_time_axis_->setTickCount(11);
    live->addAxis(live_time_axis_, Qt::AlignBottom);
    live_rate_axis_ = new QValueAxis;
    live_rate_axis_->setLabelFormat(QStringLiteral("%d"));
    live->addAxis(live_rate_axis_, Qt::AlignLeft);
    for (QLineSeries* s : {live_down, live_up}) {
        s->attachAxis(live_time_axis_);
        s->attachAxis(live_rate_axis_);
    }
    layout->addWidget(live_view, 3);

    tb_periods = new QTabWidget(this);
    tb_periods->setObjectName(QStringLiteral("tb_periods"));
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

    sessions_model = new QStandardItemModel(this);
    sessions_model->setHorizontalHeaderLabels({tr("Start"), tr("End"), tr("Online"), tr("Down KB"), tr("Up KB"),
                                               tr("Peak down"), tr("Peak up"), tr("Ch."), tr("Ended by")});
    sessions_sorted = new QSortFilterProxyModel(this);
    sessions_sorted->setSourceModel(sessions_model);
    sessions_sorted->setSortRole(sort_role);
    sessions_view = new QTableView(this);
    sessions_view->setObjectName(QStringLiteral("sessions_view"));
    sessions_view->setModel(sessions_sorted);
    sessions_view->setSortingEnabled(true);
    sessions_view->sortByColumn(0, Qt::DescendingOrder);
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
        load_periods();
        load_sessions();
    });
    if (recorder) {
        connect(recorder, &Tusage_recorder::report_seen, this, &Tfrm_usage::add_live_point);
        connect(recorder, &Tusage_recorder::written, this, [this](bool sessions) {
            if (sessions && !reload_later_.isActive()) reload_later_.start();
        });
    }
    reload();
}

Tfrm_usage::~Tfrm_usage() = default;

void Tfrm_usage::reload() {
    store_ = std::make_unique<Tusage_store>();
    if (auto problem = store_->open(file_, Tusage_store::Tmode::read)) {
        lb_problem->setText(tr("No usage history to show: %1.").arg(*problem));
        lb_problem->show();
        bt_export->setEnabled(false);
        store_.reset();
        scroll_live(now_ms_());
        return;
    }
    lb_problem->hide();
    bt_export->setEnabled(true);
    load_live();
    load_periods();
    load_sessions();
}

void Tfrm_usage::scroll_live(int64_t now) {
    live_time_axis_->setRange(QDateTime::fromMSecsSinceEpoch(now - live_window_ms),
                              QDateTime::fromMSecsSinceEpoch(now));
    const auto drop_old = [now](QLineSeries* s) {
        int old = 0;
        while (old < s->count() && s->at(old).x() < double(now - live_window_ms))
            ++old;
        if (old > 1) s->removePoints(0, old - 1);  // one stays, so the line enters from the edge
    };
    drop_old(live_down);
    drop_old(live_up);
    double top = 0;
    for (QLineSeries* s : {live_down, live_up})
        for (const QPointF& p : s->points())
            top = std::max(top, p.y());
    live_rate_axis_->setRange(0, top > 0 ? top * 1.05 : 100);
    live_rate_axis_->applyNiceNumbers();
}

void Tfrm_usage::load_live() {
    const int64_t now = now_ms_();
    QList<QPointF> down, up;
    for (const Treport_record& r : store_->reports_since(now - live_window_ms)) {
        down.append(QPointF(double(r.t_ms), r.down_rate));
        up.append(QPointF(double(r.t_ms), r.up_rate));
    }
    live_down->replace(down);
    live_up->replace(up);
    scroll_live(now);
}

void Tfrm_usage::add_live_point(qint64 t_ms, int down_rate, int up_rate) {
    live_down->append(double(t_ms), down_rate);
    live_up->append(double(t_ms), up_rate);
    scroll_live(std::max<int64_t>(t_ms, now_ms_()));
}

void Tfrm_usage::load_periods() {
    if (!store_) return;
    const QDate today = QDateTime::fromMSecsSinceEpoch(now_ms_()).date();
    QStringList days, day_labels, months, month_labels;
    for (int i = days_shown - 1; i >= 0; --i) {
        const QDate d = today.addDays(-i);
        days << d.toString(Qt::ISODate);
        day_labels << d.toString(QStringLiteral("d MMM"));
    }
    const QDate this_month(today.year(), today.month(), 1);
    for (int i = months_shown - 1; i >= 0; --i) {
        const QDate m = this_month.addMonths(-i);
        months << m.toString(QStringLiteral("yyyy-MM"));
        month_labels << m.toString(QStringLiteral("MMM"));
    }
    const int64_t days_from = local_day_start_ms(today.addDays(-(days_shown - 1)));
    const int64_t months_from = local_day_start_ms(this_month.addMonths(-(months_shown - 1)));
    show_bars(days_time_view, days_volume_view, fill_periods(store_->daily_totals(days_from), days), day_labels, 5);
    show_bars(months_time_view, months_volume_view, fill_periods(store_->monthly_totals(months_from), months),
              month_labels, 2);
}

void Tfrm_usage::load_sessions() {
    if (!store_) return;
    // Filled apart from the sorting proxy, which would otherwise sort again at every row.
    sessions_sorted->setSourceModel(nullptr);
    sessions_model->removeRows(0, sessions_model->rowCount());
    for (const Tsession_record& s : store_->sessions()) {
        const qint64 end = s.end_ms ? *s.end_ms : 0;
        sessions_model->appendRow({
            item(local_text(s.start_ms), qint64(s.start_ms), Qt::AlignLeft),
            item(s.end_ms ? local_text(end) : QString(), end, Qt::AlignLeft),
            item(hours_minutes_seconds(s.online_secs), s.online_secs),
            item(QString::number(s.down_bytes / 1024), qint64(s.down_bytes)),
            item(QString::number(s.up_bytes / 1024), qint64(s.up_bytes)),
            item(QString::number(s.peak_down_rate), s.peak_down_rate),
            item(QString::number(s.peak_up_rate), s.peak_up_rate),
            item(QString::number(s.channels), s.channels),
            ended_by(s.end),
        });
    }
    sessions_sorted->setSourceModel(sessions_model);
    const QHeaderView* header = sessions_view->horizontalHeader();
    sessions_sorted->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    sessions_view->resizeColumnsToContents();
}

std::optional<QString> Tfrm_usage::export_csv(const QString& path) {
    if (!store_) return tr("there is no usage history");
    const std::vector<Tsession_record> sessions = store_->sessions();
    if (!store_->last_error().isEmpty()) return store_->last_error();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return out.errorString();
    QTextStream text(&out);
    write_sessions_csv(text, sessions);
    text.flush();
    if (text.status() != QTextStream::Ok || !out.commit()) return out.errorString();
    return std::nullopt;
}

void Tfrm_usage::bt_exportClick() {
    const QString path = QFileDialog::getSaveFileName(this, tr("Export sessions"), QStringLiteral("qvt-sessions.csv"),
                                                      tr("CSV files (*.csv);;All files (*)"));
    if (path.isEmpty()) return;
    if (auto problem = export_csv(path))
        QMessageBox::warning(this, tr("Export CSV"),
                             tr("The sessions could not be written to %1: %2.").arg(path, *problem));
}
