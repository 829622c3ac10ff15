// The month's use at 1.2 million sessions: Tusage_store::month_use (a SUM of the sessions
// wholly in the month, the shares of those across its edges summed in C++) next to the
// same two statements run by hand through SQLite's C interface on the same file, with
// the same sums; and, for scale, a plain SUM of the sessions that started
// in the month. Sessions: 1.2 million over three years, one in 200 lasting days.
//
//   bench_budget [RUNS]        prints the figures (medians of RUNS, default 21)

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sqlite3.h>
#include <vector>

#include "history/usage_month.h"
#include "history/usage_store.h"

namespace {

using Tclock = std::chrono::steady_clock;

double ms_since(Tclock::time_point t0) { return std::chrono::duration<double, std::milli>(Tclock::now() - t0).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

constexpr int rows = 1'200'000;
constexpr int64_t day_ms = 24LL * 3600 * 1000;

bool fill(Tusage_store& store, int64_t now) {
    std::mt19937 random(3);
    const int64_t span = 3 * 365 * day_ms;
    Tusage_batch batch;
    for (int i = 0; i < rows; ++i) {
        Tsession_record s;
        s.key = i + 1;
        s.start_ms = now - span + int64_t(i) * (span / rows);
        const int64_t length_s = i % 200 == 0 ? int64_t(random() % (5 * 24 * 3600)) : int64_t(random() % 5400 + 60);
        s.last_seen_ms = s.start_ms + length_s * 1000;
        s.end_ms = s.last_seen_ms;
        s.online_secs = int32_t(length_s);
        s.down_bytes = length_s * int64_t(random() % 6000 + 200);
        s.up_bytes = s.down_bytes / 5;
        s.end = Tsession_end::offline;
        batch.sessions.push_back(s);
        if (batch.sessions.size() == 20'000) {
            if (store.write(batch)) return false;
            batch.sessions.clear();
        }
    }
    return !store.write(batch);
}

// The same statements and the same sums through sqlite3 itself; `sum_ms` gets the time
// of the first (the SUM), the rest is the edges'.
Tuse direct(sqlite3* db, Tmonth_range r, double& sum_ms) {
    const auto t0 = Tclock::now();
    sqlite3_stmt* st = nullptr;
    const auto bind = [&] {
        sqlite3_bind_int64(st, sqlite3_bind_parameter_index(st, ":from"), r.from_ms);
        sqlite3_bind_int64(st, sqlite3_bind_parameter_index(st, ":to"), r.to_ms);
    };
    Tuse use;
    sqlite3_prepare_v2(db, Tusage_store::month_sum_sql(true), -1, &st, nullptr);
    bind();
    if (sqlite3_step(st) == SQLITE_ROW)
        use = {sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int64(st, 2),
               sqlite3_column_int(st, 3)};
    sqlite3_finalize(st);
    sum_ms = ms_since(t0);
    sqlite3_prepare_v2(db, Tusage_store::month_edge_sql(true), -1, &st, nullptr);
    bind();
    while (sqlite3_step(st) == SQLITE_ROW)
        use += share_of(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1), sqlite3_column_int(st, 2),
                        sqlite3_column_int64(st, 3), sqlite3_column_int64(st, 4), r.from_ms, r.to_ms);
    sqlite3_finalize(st);
    return use;
}

int64_t plain_sum(sqlite3* db, Tmonth_range r) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT SUM(online_secs) FROM sessions WHERE start_ms >= ?1 AND start_ms < ?2", -1, &st,
                       nullptr);
    sqlite3_bind_int64(st, 1, r.from_ms);
    sqlite3_bind_int64(st, 2, r.to_ms);
    int64_t sum = 0;
    if (sqlite3_step(st) == SQLITE_ROW) sum = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    QTemporaryDir dir;
    const std::filesystem::path file = usage_file_in(std::filesystem::path(dir.path().toStdString()) / "quorvel");
    const int64_t now = month_start_ms({2027, 1}) + 20 * day_ms;
    {
        Tusage_store store;
        if (auto problem = store.open(file, Tusage_store::Tmode::write)) {
            std::fprintf(stderr, "%s\n", problem->toLocal8Bit().constData());
            return 1;
        }
        const auto t0 = Tclock::now();
        if (!fill(store, now)) return 1;
        std::printf("filled %d sessions in %.1f s\n", rows, ms_since(t0) / 1000.0);
    }
    const Tmonth_range month = month_range(month_of(now));
    const Tmonth_range past = month_range({2026, 3});

    Tusage_store store;
    store.open(file, Tusage_store::Tmode::read);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);

    for (const auto& [name, range] : {std::pair{"this month", month}, std::pair{"a month 10 months back", past}}) {
        std::vector<double> ours, theirs, plain, sums;
        Tuse a, b;
        for (int r = 0; r < runs; ++r) {  // interleaved, so that both see the same cache
            auto t0 = Tclock::now();
            a = *store.month_use(range);
            ours.push_back(ms_since(t0));
            t0 = Tclock::now();
            double sum_ms = 0;
            b = direct(db, range, sum_ms);
            theirs.push_back(ms_since(t0));
            sums.push_back(sum_ms);
            t0 = Tclock::now();
            plain_sum(db, range);
            plain.push_back(ms_since(t0));
        }
        std::printf("%s: %d sessions, %lld s online%s\n", name, a.sessions, static_cast<long long>(a.online_secs),
                    a == b ? "" : " (MISMATCH with sqlite3)");
        std::printf("  month_use (the store):       median %.3f ms\n", median(ours));
        std::printf("  same statements, sqlite3 C:  median %.3f ms  (ratio %.2f)\n", median(theirs),
                    median(ours) / median(theirs));
        std::printf("    of which the SUM:          median %.3f ms\n", median(sums));
        std::printf("  plain SUM by start, sqlite3: median %.3f ms\n", median(plain));
    }
    for (const char* sql : {Tusage_store::month_sum_sql(true), Tusage_store::month_edge_sql(true)}) {
        sqlite3_stmt* plan = nullptr;
        sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + sql).c_str(), -1, &plan, nullptr);
        std::printf("plan:\n");
        while (sqlite3_step(plan) == SQLITE_ROW)
            std::printf("  %s\n", reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
        sqlite3_finalize(plan);
    }
    sqlite3_close(db);
    return 0;
}
