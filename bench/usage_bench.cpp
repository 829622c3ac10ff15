// Usage history benchmark: a year of sessions and 14 days of traffic reports at one a
// second (about 1.2 million rows) in a real SQLite file, then
//   - the file's size on disk (after a WAL checkpoint),
//   - the time of the window's queries, and of building and showing the whole window,
//   - the cost of one recorder write (a transaction with one report and its session),
//   - the cost per report when filling in batches.
//
//   bench_usage [RUNS]        prints the figures (medians of RUNS, default 15)

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "history/usage_store.h"
#include "tests/support/usage_fill.h"
#include "windows/frm_usage.h"

namespace {

using Tclock = std::chrono::steady_clock;

double ms_since(Tclock::time_point t0) { return std::chrono::duration<double, std::milli>(Tclock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

uintmax_t size_of(const std::filesystem::path& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    QTemporaryDir dir;
    const std::filesystem::path file = usage_file_in(std::filesystem::path(dir.path().toStdString()) / "quorvel");
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    const int64_t report_span = Tusage_store::report_keep_ms;

    int sessions = 0;
    double fill_ms = 0;
    {
        Tusage_store store;
        if (auto problem = store.open(file, Tusage_store::Tmode::write)) {
            std::fprintf(stderr, "%s\n", problem->toLocal8Bit().constData());
            return 1;
        }
        sessions = usage_fill::sessions(store, now, 365, 9);
        const auto t0 = Tclock::now();
        if (!usage_fill::reports(store, now - report_span, now, 1000)) return 1;
        fill_ms = ms_since(t0);
    }
    const int64_t reports = report_span / 1000;

    // One recorder write: one report and the open session's row, in one transaction.
    std::vector<double> write_ms;
    {
        Tusage_store store;
        store.open(file, Tusage_store::Tmode::write);
        Tsession_record open;
        open.key = 1;
        open.start_ms = now;
        for (int i = 0; i < 200; ++i) {
            open.last_seen_ms = now + i * 1000;
            open.online_secs = i;
            const Tusage_batch batch{{open}, {{1, now + i * 1000, 5000, 200, i * 5000LL, i * 200LL, i}}};
            const auto t0 = Tclock::now();
            store.write(batch);
            write_ms.push_back(ms_since(t0));
        }
    }
    {
        Tusage_store store;
        store.open(file, Tusage_store::Tmode::write);
        store.close_unfinished_and_prune(now);  // what a start does
    }
    // Checkpointed, so that the size is the database's own.
    {
        Tusage_store store;
        store.open(file, Tusage_store::Tmode::read);
    }

    // The same window over a history that holds nothing yet: the floor of its opening.
    const std::filesystem::path empty_file = usage_file_in(std::filesystem::path(dir.path().toStdString()) / "empty");
    {
        Tusage_store store;
        store.open(empty_file, Tusage_store::Tmode::write);
    }
    std::vector<double> query_ms, window_ms, empty_window_ms;
    for (int r = 0; r < runs; ++r) {
        auto t0 = Tclock::now();
        {
            Tusage_store store;
            store.open(file, Tusage_store::Tmode::read);
            store.reports_since(now - Tfrm_usage::live_window_ms);
            store.daily_totals(now - 30 * usage_fill::day_ms);
            store.monthly_totals(now - 366 * usage_fill::day_ms);
            store.sessions();
        }
        query_ms.push_back(ms_since(t0));
        t0 = Tclock::now();
        {
            Tfrm_usage window(file, nullptr, [now] { return now; });
            window.show();
            QCoreApplication::processEvents();
        }
        window_ms.push_back(ms_since(t0));
        t0 = Tclock::now();
        {
            Tfrm_usage window(empty_file, nullptr, [now] { return now; });
            window.show();
            QCoreApplication::processEvents();
        }
        empty_window_ms.push_back(ms_since(t0));
    }

    // Openings and closings, as a user opens it now and then during a long run: what the
    // process holds afterwards, next to before.
    const auto rss_kb = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
        return 0L;
    };
    const auto threads = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    const auto open_and_close = [&] {
        auto* window = new Tfrm_usage(file, nullptr, [now] { return now; });
        window->show();
        QCoreApplication::processEvents();
        window->close();  // deletes itself on close, as the program's does
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    const auto threads_before = threads();
    open_and_close();  // the first opening loads what stays for the run (fonts, plugins)
    const long rss_before = rss_kb();
    constexpr int openings = 17;
    for (int i = 0; i < openings; ++i)
        open_and_close();
    const long rss_after = rss_kb();
    const auto threads_after = threads();

    const uintmax_t bytes = size_of(file) + size_of(file.string() + "-wal");
    std::printf("rows: %d sessions over 365 days, %lld reports over 14 days\n", sessions,
                static_cast<long long>(reports));
    std::printf("size on disk: %.1f MB (%.1f bytes per row)\n", double(bytes) / (1024.0 * 1024.0),
                double(bytes) / double(reports + sessions));
    std::printf("window queries (open, 10 min of reports, 30 days, 12 months, all sessions): median %.1f ms\n",
                median(query_ms));
    std::printf(
        "window built, filled and shown: median %.1f ms (min %.1f, max %.1f); on an empty history %.1f ms"
        " (min %.1f, max %.1f); ratio %.2f\n",
        median(window_ms), *std::min_element(window_ms.begin(), window_ms.end()),
        *std::max_element(window_ms.begin(), window_ms.end()), median(empty_window_ms),
        *std::min_element(empty_window_ms.begin(), empty_window_ms.end()),
        *std::max_element(empty_window_ms.begin(), empty_window_ms.end()), median(window_ms) / median(empty_window_ms));
    std::printf("%d more openings and closings: RSS %+ld KiB (%ld -> %ld), threads %lld -> %lld\n", openings,
                rss_after - rss_before, rss_before, rss_after, static_cast<long long>(threads_before),
                static_cast<long long>(threads_after));
    std::printf("one recorder write (1 report + its session, one transaction): median %.3f ms, max %.3f ms\n",
                median(write_ms), *std::max_element(write_ms.begin(), write_ms.end()));
    std::printf("bulk fill: %.2f us per report (batches of 10000)\n", fill_ms * 1000.0 / double(reports));
    return 0;
}
