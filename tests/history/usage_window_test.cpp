// The "Usage history" window over a generated month of history: the sessions newest
// first and sortable, 30 days and 12 months of bars, live reports in the rate graph, and
// the CSV export.

#include <gtest/gtest.h>

#include <QAbstractBarSeries>
#include <QApplication>
#include <QBarSet>
#include <QCategoryAxis>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineSeries>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QValueAxis>

#include "history/usage_recorder.h"
#include "history/usage_report.h"
#include "history_fixture.h"
#include "protocol/client_states.h"
#include "tests/support/usage_fill.h"
#include "windows/frm_budget.h"
#include "windows/frm_usage.h"
#include "windows/usage_sessions_model.h"

using namespace history_test;

namespace {

class UsageWindow : public ::testing::Test {
protected:
    void SetUp() override {
        Tusage_store store;
        ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
        count = usage_fill::sessions(store, now, 30, 5);
        ASSERT_GT(count, 20);
        ASSERT_TRUE(usage_fill::reports(store, now - 5 * 60 * 1000, now, 3000));
    }
    std::unique_ptr<Tfrm_usage> open(Tusage_recorder* recorder = nullptr) {
        return std::make_unique<Tfrm_usage>(f.file(), recorder, [this] { return now; });
    }
    Tfolder f;
    int64_t now = noon_ms;
    int count = 0;
};

// The number of bars of each set in the view's chart.
int bar_count(QChartView* view) {
    const auto series = view->chart()->series();
    if (series.isEmpty()) return 0;
    const auto sets = static_cast<QAbstractBarSeries*>(series.first())->barSets();
    return sets.isEmpty() ? 0 : int(sets.first()->count());
}

TEST_F(UsageWindow, ListsTheSessionsNewestFirstAndSortsThemByAnyColumn) {
    auto w = open();
    QAbstractItemModel* rows = w->sessions_view->model();
    ASSERT_EQ(rows->rowCount(), count);
    const auto start = [&](int row) { return rows->index(row, 0).data(Qt::UserRole + 1).toLongLong(); };
    EXPECT_GT(start(0), start(count - 1));

    // A click on the "Online" header sorts by the seconds, not by the text.
    w->show();
    QHeaderView* header = w->sessions_view->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    const auto secs = [&](int row) { return rows->index(row, 2).data(Qt::UserRole + 1).toInt(); };
    for (int r = 1; r < count; ++r)
        ASSERT_LE(secs(r - 1), secs(r)) << "row " << r;
    EXPECT_FALSE(w->lb_problem->isVisible());
}

// Years of sessions: the table reads the rows it shows, a page at a time as it scrolls,
// and any order is the whole history's, not the read page's.
TEST(UsageWindowLong, ReadsTheSessionsAsTheyAreShownInTheOrderOfTheWholeHistory) {
    Tfolder f;
    const int64_t now = noon_ms;
    int count = 0;
    {
        Tusage_store store;
        ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
        count = usage_fill::sessions(store, now, 600, 5);
    }
    ASSERT_GT(count, 3 * Tusage_sessions_model::page_rows);
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::read), std::nullopt);
    const std::vector<Tsession_record> all = store.sessions();

    Tfrm_usage w(f.file(), nullptr, [now] { return now; });
    w.show();
    QAbstractItemModel* rows = w.sessions_view->model();
    const auto key = [&](int row, int column) { return rows->index(row, column).data(Qt::UserRole + 1); };
    EXPECT_EQ(rows->rowCount(), Tusage_sessions_model::page_rows);
    EXPECT_EQ(key(0, 0).toLongLong(), all.front().start_ms);
    w.sessions_view->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_GT(rows->rowCount(), Tusage_sessions_model::page_rows);
    while (rows->canFetchMore({}))
        rows->fetchMore({});
    ASSERT_EQ(rows->rowCount(), count);
    for (int r = 0; r < count; ++r)
        ASSERT_EQ(key(r, 0).toLongLong(), all[size_t(r)].start_ms) << "row " << r;

    // Each column's order over every session, ties newest first as the table was; the
    // reasons in the order of their texts.
    QHeaderView* header = w.sessions_view->horizontalHeader();
    for (int column = 0; column < rows->columnCount(); ++column) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            header->setSortIndicator(column, order);
            while (rows->canFetchMore({}))
                rows->fetchMore({});
            ASSERT_EQ(rows->rowCount(), count);
            for (int r = 1; r < count; ++r) {
                const QVariant a = key(r - 1, column), b = key(r, column);
                const int c = QVariant::compare(a, b) == QPartialOrdering::Less      ? -1
                              : QVariant::compare(a, b) == QPartialOrdering::Greater ? 1
                                                                                     : 0;
                ASSERT_TRUE(order == Qt::AscendingOrder ? c <= 0 : c >= 0) << "column " << column << " row " << r;
                if (c == 0) {
                    ASSERT_GE(key(r - 1, 0).toLongLong(), key(r, 0).toLongLong()) << "column " << column;
                }
            }
        }
    }
}

int thread_count() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Opened and closed again and again during a long run, the window leaves no threads behind.
TEST_F(UsageWindow, LeavesNoThreadsBehindWhenClosed) {
    const int before = thread_count();
    for (int i = 0; i < 3; ++i) {
        auto* w = new Tfrm_usage(f.file(), nullptr, [this] { return now; });
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        w->grab();  // painted at least once
        w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A joined thread leaves the process's list a moment after the join (the pool keeps an
    // idle one for half a minute).
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread_count() <= before; }, 5000)) << thread_count() << " vs " << before;
}

TEST_F(UsageWindow, ShowsThirtyDaysAndTwelveMonthsOfBarsAndTheLastTenMinutesOfRates) {
    auto w = open();
    EXPECT_EQ(bar_count(w->days_time_view), 30);
    EXPECT_EQ(bar_count(w->days_volume_view), 30);
    EXPECT_EQ(bar_count(w->months_time_view), 12);
    // The month's online time is all in the bars of the days.
    double hours = 0;
    for (QAbstractSeries* s : w->days_time_view->chart()->series())
        for (QBarSet* set : static_cast<QAbstractBarSeries*>(s)->barSets())
            for (int i = 0; i < set->count(); ++i)
                hours += set->at(i);
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::read), std::nullopt);
    int64_t secs = 0;
    for (const auto& s : store.sessions(local_day_start_ms(QDateTime::fromMSecsSinceEpoch(now).date().addDays(-29))))
        secs += s.online_secs;
    EXPECT_NEAR(hours, double(secs) / 3600.0, 1e-6);
    EXPECT_EQ(w->live_down->count(), 100);  // five minutes at one report per three seconds
}

TEST_F(UsageWindow, FollowsTheRecorderWhileOpen) {
    Tfolder other;  // the recorder records elsewhere; the window shows what it is told
    Tusage_recorder recorder(other.file());
    auto w = open(&recorder);
    const int before = w->live_down->count();
    emit recorder.report_seen(now + 1000, 4321, 12);
    ASSERT_EQ(w->live_down->count(), before + 1);
    EXPECT_EQ(w->live_down->at(before).y(), 4321);
    EXPECT_EQ(w->live_up->at(before).y(), 12);
}

class Tstep_clock final : public Twall_clock {
public:
    int64_t now_ms() const override { return ms; }
    int64_t ms = noon_ms;
};

// The recorder commits about once a minute; the window has it commit before it reads, at
// its opening and again while open, so that the running session shows its latest totals.
TEST(UsageWindowLive, ShowsTheRunningSessionWithItsLatestTotals) {
    Tfolder f;
    Tstep_clock clock;
    Tusage_recorder recorder(f.file(), &clock);
    ASSERT_TRUE(started(recorder));
    recorder.states_set(cs_online, ls_established, 1);
    int n = 0;
    const auto reports = [&](int count) {
        for (int i = 0; i < count; ++i) {
            ++n;
            clock.ms += 3000;
            recorder.traffic_report({1000, 100, 1000 * n, 10, 1, 100 * n, 3 * n});
            recorder.flush();
            recorder.wait_written();
        }
    };
    reports(3);
    Tfrm_usage w(f.file(), &recorder, [&] { return clock.ms; });
    QAbstractItemModel* rows = w.sessions_view->model();
    const auto down = [&] {
        return rows->rowCount() == 1 ? rows->index(0, 3).data(Qt::UserRole + 1).toLongLong() : -1;
    };
    EXPECT_EQ(down(), 3000);
    reports(2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return down() == 5000; }, 5000)) << down();
}

TEST_F(UsageWindow, ExportsTheSessionsAsCsvWithAHeader) {
    auto w = open();
    const QString path = f.dir.filePath(QStringLiteral("out.csv"));
    ASSERT_EQ(w->export_csv(path), std::nullopt);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), count + 2);  // header, the sessions, and the empty rest after the last CRLF
    EXPECT_EQ(lines[0].trimmed(), sessions_csv_header().toUtf8());
    EXPECT_EQ(lines[1].count(','), 10);
    EXPECT_EQ(w->export_csv(f.dir.filePath(QStringLiteral("missing/out.csv"))).has_value(), true);
}

// The points of every line in the rate chart named `name`, one list per line.
std::vector<QList<QPointF>> lines_named(QChartView* view, const QString& name) {
    std::vector<QList<QPointF>> lines;
    for (QAbstractSeries* s : view->chart()->series())
        if (auto* line = qobject_cast<QLineSeries*>(s); line && line->name() == name) lines.push_back(line->points());
    return lines;
}

// No line joins two reports further apart than a pause; every report is drawn.
void expect_broken_at_pauses(QChartView* view, const QString& name, int reports) {
    int drawn = 0;
    for (const QList<QPointF>& line : lines_named(view, name)) {
        drawn += int(line.size());
        for (qsizetype i = 1; i < line.size(); ++i)
            EXPECT_LE(line[i].x() - line[i - 1].x(), Tfrm_usage::live_gap_ms) << qPrintable(name) << " point " << i;
    }
    EXPECT_EQ(drawn, reports) << qPrintable(name);
}

TEST(UsageWindowRates, TheLineStopsWhereTheReportsStopAndGoesOnWhereTheyResume) {
    Tfolder f;
    const int64_t now = noon_ms, minute = 60 * 1000;
    {
        Tusage_store store;
        ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
        ASSERT_TRUE(usage_fill::reports(store, now - 9 * minute, now - 6 * minute, 3000));
        ASSERT_TRUE(usage_fill::reports(store, now - 3 * minute, now, 3000));
    }
    Tusage_recorder recorder(f.dir.filePath(QStringLiteral("other")).toStdString());
    int64_t clock = now;
    Tfrm_usage w(f.file(), &recorder, [&] { return clock; });
    expect_broken_at_pauses(w.live_view, QStringLiteral("download"), 120);
    expect_broken_at_pauses(w.live_view, QStringLiteral("upload"), 120);
    EXPECT_EQ(lines_named(w.live_view, QStringLiteral("download")).size(), 2u);

    // Live: a report after a pause starts a line of its own; the next one joins it.
    clock = now + 30 * 1000;
    emit recorder.report_seen(clock, 500, 50);
    emit recorder.report_seen(clock + 3000, 600, 60);
    expect_broken_at_pauses(w.live_view, QStringLiteral("download"), 122);
    EXPECT_EQ(lines_named(w.live_view, QStringLiteral("download")).size(), 3u);
    EXPECT_EQ(w.live_down->count(), 2);

    // Twelve minutes on, the older runs have left the chart.
    clock = now + 12 * minute;
    emit recorder.report_seen(clock, 700, 70);
    EXPECT_EQ(lines_named(w.live_view, QStringLiteral("download")).size(), 1u);
    EXPECT_EQ(w.live_down->count(), 1);
}

QStringList axis_labels(QChartView* view) {
    for (QAbstractAxis* axis : view->chart()->axes(Qt::Horizontal))
        if (auto* categories = qobject_cast<QCategoryAxis*>(axis)) return categories->categoriesLabels();
    return {};
}

TEST(UsageWindowPeriods, LabelsNameTheCurrentPeriodAndTheYearWhereItChanges) {
    Tfolder f;
    const int64_t now = noon_ms + 35 * day_ms;  // 2026-01-10: the 30 days and the 12 months span a new year
    {
        Tusage_store store;
        ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
        ASSERT_GT(usage_fill::sessions(store, now, 40, 3), 0);
    }
    Tfrm_usage w(f.file(), nullptr, [&] { return now; });
    const QDate today = QDateTime::fromMSecsSinceEpoch(now).date();
    const auto day = [&](int back, bool year) {
        const QDate d = today.addDays(-back);
        return QLocale().toString(d, QStringLiteral("d MMM")) +
               (year ? QStringLiteral("<br>") + QString::number(d.year()) : QString());
    };
    // Every fifth day counted back from today; the first label and the first of the new year carry it.
    const QStringList days = axis_labels(w.days_time_view);
    ASSERT_EQ(days.size(), 6);
    EXPECT_EQ(days.back(), day(0, today.addDays(-5).year() != today.year()));
    EXPECT_EQ(days.front(), day(25, true));
    int with_year = 0;
    for (const QString& label : days)
        with_year += label.contains(QLatin1String("<br>"));
    EXPECT_EQ(with_year, 2);
    EXPECT_EQ(axis_labels(w.days_volume_view), days);

    // Every month, the current one last, the year on the first and on January.
    const QStringList months = axis_labels(w.months_time_view);
    ASSERT_EQ(months.size(), 12);
    const QDate this_month(today.year(), today.month(), 1);
    EXPECT_EQ(months.back(),
              QLocale().toString(this_month, QStringLiteral("MMM")) + QStringLiteral("<br>\u2019") + "26");
    EXPECT_EQ(months.front(), QLocale().toString(this_month.addMonths(-11), QStringLiteral("MMM")) +
                                  QStringLiteral("<br>\u2019") + "25");
    for (int i = 1; i < 11; ++i)
        EXPECT_FALSE(months[i].contains(QLatin1String("<br>"))) << qPrintable(months[i]);

    // Each month's label fits the width of its bar in a window of the default width.
    w.resize(940, 700);
    w.show();
    w.tb_periods->setCurrentIndex(1);
    QCoreApplication::processEvents();
    QChart* chart = w.months_time_view->chart();
    const double slot = chart->plotArea().width() / 12;
    for (QAbstractAxis* axis : chart->axes(Qt::Horizontal)) {
        const QFontMetrics metrics(axis->labelsFont());
        for (const QString& label : months)
            for (const QString& line : label.split(QStringLiteral("<br>")))
                EXPECT_LE(metrics.horizontalAdvance(line), slot) << qPrintable(line) << " in " << slot << " px";
    }

    // Units on every value axis, the rates' included, and on the peak columns.
    for (QChartView* view :
         {w.live_view, w.days_time_view, w.days_volume_view, w.months_time_view, w.months_volume_view})
        for (QAbstractAxis* axis : view->chart()->axes(Qt::Vertical))
            EXPECT_FALSE(axis->titleText().isEmpty()) << qPrintable(view->chart()->title());
    for (int column : {5, 6})
        EXPECT_TRUE(w.sessions_model->headerData(column, Qt::Horizontal).toString().endsWith(QLatin1String("B/s")));
}

TEST_F(UsageWindow, FitsTheScreenAndKeepsItsPlace) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    {
        auto w = open();
        w->show();
        EXPECT_TRUE(area.contains(w->frameGeometry())) << area.width() << "x" << area.height();
        EXPECT_TRUE(area.contains(w->bt_export->mapTo(w.get(), w->bt_export->rect().bottomRight()) + w->pos()));
    }
    const QRect stored(area.left() + 30, area.top() + 20, 600, 540);
    QRect kept;
    {
        auto w = open();
        w->set_place(stored, [&](const QRect& place) { kept = place; });
        w->show();
        EXPECT_EQ(w->pos(), stored.topLeft());
        EXPECT_EQ(w->size(), stored.size());
        w->move(stored.topLeft() + QPoint(7, 9));
    }
    EXPECT_EQ(kept, stored.translated(7, 9));
    // A place larger than the screen, or off every screen, is brought back onto it.
    for (const QRect& place : {QRect(area.topLeft(), area.size() * 2), QRect(-5000, -5000, 300, 300)}) {
        auto w = open();
        w->set_place(place, {});
        w->show();
        EXPECT_TRUE(area.contains(w->frameGeometry()));
    }
}

TEST_F(UsageWindow, TheHeaderSpansTheTableAfterARefreshAndTheExportStartsInTheDocuments) {
    auto w = open();
    w->resize(w->size() + QSize(200, 0));
    w->show();
    QHeaderView* header = w->sessions_view->horizontalHeader();
    const auto spans = [&] { return header->length() >= header->viewport()->width(); };
    EXPECT_TRUE(spans());
    w->reload();
    QCoreApplication::processEvents();
    EXPECT_TRUE(spans()) << header->length() << " of " << header->viewport()->width();
    // A refresh while the window is hidden (minimized to the tray) and shown again.
    w->hide();
    w->reload();
    w->show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(spans()) << header->length() << " of " << header->viewport()->width();
    // Sorted by another column, then refreshed.
    w->sessions_view->sortByColumn(3, Qt::AscendingOrder);
    w->reload();
    QCoreApplication::processEvents();
    EXPECT_TRUE(spans()) << header->length() << " of " << header->viewport()->width();
    w->resize(w->size() + QSize(100, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(spans()) << header->length() << " of " << header->viewport()->width();

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(QFileInfo(Tfrm_usage::export_start_path()).absolutePath(),
              QDir(documents.isEmpty() ? QDir::homePath() : documents).absolutePath());
}

TEST(UsageWindowFirstSessions, TheHeaderSpansTheTableWhenTheFirstSessionsArrive) {
    Tfolder f;
    {
        Tusage_store store;
        ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
        ASSERT_TRUE(usage_fill::reports(store, noon_ms - 60 * 1000, noon_ms, 3000));
    }
    Tfrm_usage w(f.file(), nullptr, [] { return noon_ms; });
    w.resize(1200, 700);
    w.show();
    QCoreApplication::processEvents();
    QHeaderView* header = w.sessions_view->horizontalHeader();
    EXPECT_GE(header->length(), header->viewport()->width());
    {
        Tusage_store store;
        ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
        ASSERT_GT(usage_fill::sessions(store, noon_ms, 3, 2), 0);
    }
    w.reload();
    QCoreApplication::processEvents();
    EXPECT_GE(header->length(), header->viewport()->width()) << header->length();
}

TEST(UsageWindowAlone, SaysWhyWhenThereIsNoHistory) {
    Tfolder f;
    Tfrm_usage w(f.file(), nullptr, [] { return noon_ms; });
    EXPECT_FALSE(w.lb_problem->isHidden());
    EXPECT_TRUE(w.lb_problem->text().contains(QLatin1String("does not exist")));
    EXPECT_FALSE(w.bt_export->isEnabled());
}

// The month against the budget: the bar, what is left, the cost in the charts and the
// CSV; without a budget the month's use alone, and the CSV as it always was.
TEST_F(UsageWindow, ShowsTheMonthAgainstTheBudgetWithItsCost) {
    auto w = open();
    EXPECT_FALSE(w->pb_budget->isVisibleTo(w.get()));
    EXPECT_TRUE(w->lb_budget->text().endsWith("No monthly budget set.")) << w->lb_budget->text().toStdString();
    EXPECT_FALSE(w->bt_budget->isEnabled());  // nobody to take a budget
    const QString plain_csv = QDir(f.dir.path()).filePath("plain.csv");
    ASSERT_EQ(w->export_csv(plain_csv), std::nullopt);

    Tbudget budget;
    budget.minutes = 600;
    budget.cost_per_minute = 500;  // 0.05
    budget.currency = "EUR";
    budget.hangup = true;
    std::vector<Tbudget> taken;
    w->set_budget_link({[&] { return budget; },
                        [] {
                            return Tuse{540 * 60 + 30, 3 << 20, 1 << 20, 12};
                        },
                        [&](const Tbudget& b) {
                            taken.push_back(b);
                            return true;
                        }});
    EXPECT_TRUE(w->pb_budget->isVisibleTo(w.get()));
    EXPECT_EQ(w->pb_budget->value(), 90);
    const std::string text = w->lb_budget->text().toStdString();
    EXPECT_NE(text.find("9:00:30 online of 600 min, 4096 KB, 27.03 EUR. Left: 59 min (2.98 EUR); hangs up at 100 %."),
              std::string::npos)
        << text;
    EXPECT_TRUE(w->bt_budget->isEnabled());
    // A cost line over the online time's bars, one point a day, on its own axis.
    const auto series = w->days_time_view->chart()->series();
    ASSERT_EQ(series.size(), 2);
    auto* cost = qobject_cast<QLineSeries*>(series[1]);
    ASSERT_TRUE(cost);
    EXPECT_EQ(cost->count(), 30);
    EXPECT_EQ(w->days_time_view->chart()->axes(Qt::Vertical).size(), 2);
    // The CSV gets a last column with each session's cost; the others stay.
    const QString csv = QDir(f.dir.path()).filePath("cost.csv");
    ASSERT_EQ(w->export_csv(csv), std::nullopt);
    QFile plain(plain_csv), costed(csv);
    ASSERT_TRUE(plain.open(QIODevice::ReadOnly) && costed.open(QIODevice::ReadOnly));
    const QList<QByteArray> a = plain.readAll().split('\n'), b = costed.readAll().split('\n');
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(b[0].trimmed(), a[0].trimmed() + ",cost");
    EXPECT_TRUE(b[1].startsWith(a[1].trimmed() + ","));
    const QList<QByteArray> fields = b[1].trimmed().split(',');
    EXPECT_EQ(fields.back(), QByteArray::fromStdString(price_text(cost_of_seconds(fields[3].toLongLong(), 500))));
}

TEST(BudgetDialog, NamesARefusedFieldAndTakesGoodValues) {
    Tbudget current;
    current.minutes = 600;
    Tfrm_budget dialog(current);
    dialog.show();
    EXPECT_EQ(dialog.ed_minutes->text(), "600");
    EXPECT_EQ(dialog.ed_warn->text(), "80");
    struct Row {
        QLineEdit* field;
        const char* text;
        const char* caption;
    };
    for (const Row& r :
         {Row{dialog.ed_minutes, "-5", "Bad online-time budget"},
          Row{dialog.ed_minutes, "50000", "Bad online-time budget"}, Row{dialog.ed_kb, "abc", "Bad volume budget"},
          Row{dialog.ed_cost, "0,05", "Bad cost per minute"}, Row{dialog.ed_warn, "100", "Bad warning level"}}) {
        const QString before = r.field->text();
        r.field->setText(r.text);
        dialog.bt_okClick();
        EXPECT_FALSE(dialog.confirmed()) << r.text;
        EXPECT_TRUE(dialog.lb_error->isVisible()) << r.text;
        EXPECT_TRUE(dialog.lb_error->text().contains(r.caption)) << dialog.lb_error->text().toStdString();
        EXPECT_TRUE(r.field->hasFocus() || !QApplication::focusWidget()) << r.text;
        r.field->setText(before);
    }
    dialog.ed_kb->setText("102400");
    dialog.ed_cost->setText("0.049");
    dialog.ed_currency->setText("EUR");
    dialog.chk_hangup->setChecked(true);
    dialog.bt_okClick();
    ASSERT_TRUE(dialog.confirmed());
    EXPECT_EQ(dialog.confirmed()->kilobytes, 102400);
    EXPECT_EQ(dialog.confirmed()->cost_per_minute, 490);
    EXPECT_TRUE(dialog.confirmed()->hangup);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A session across a month's end: half in each month's bar, as the budget counts it.
TEST(UsageWindowMonths, SplitASessionAcrossTheMonthsEnd) {
    Tfolder f;
    const int64_t december = month_start_ms({2025, 12});
    {
        Tusage_store store;
        ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
        ASSERT_EQ(store.write({{closed_session(1, december - 1800'000, 3600, 0, 0)}, {}}), std::nullopt);
    }
    Tfrm_usage w(f.file(), nullptr, [december] { return december + 5 * 24 * 3600'000LL; });
    const auto series = w.months_time_view->chart()->series();
    ASSERT_FALSE(series.isEmpty());
    QBarSet* hours = static_cast<QAbstractBarSeries*>(series.first())->barSets().first();
    ASSERT_EQ(hours->count(), 12);
    EXPECT_DOUBLE_EQ(hours->at(10), 0.5);  // November
    EXPECT_DOUBLE_EQ(hours->at(11), 0.5);  // December, the current month
}

}  // namespace
