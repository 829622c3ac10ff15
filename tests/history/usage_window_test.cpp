// The "Usage history" window over a generated month of history: the sessions newest
// first and sortable, 30 days and 12 months of bars, live reports in the rate graph, and
// the CSV export.

#include <gtest/gtest.h>

#include <QAbstractBarSeries>
#include <QBarSet>
#include <QHeaderView>
#include <QTest>

#include "history/usage_recorder.h"
#include "history/usage_report.h"
#include "history_fixture.h"
#include "tests/support/usage_fill.h"
#include "windows/frm_usage.h"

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

TEST(UsageWindowAlone, SaysWhyWhenThereIsNoHistory) {
    Tfolder f;
    Tfrm_usage w(f.file(), nullptr, [] { return noon_ms; });
    EXPECT_FALSE(w.lb_problem->isHidden());
    EXPECT_TRUE(w.lb_problem->text().contains(QLatin1String("does not exist")));
    EXPECT_FALSE(w.bt_export->isEnabled());
}

}  // namespace
