// qvt-usage-fill DATAFOLDER [DAYS [MONTH_MINUTES]]: writes DAYS (default 30) of generated
// sessions into the usage history in DATAFOLDER (the folder that holds qvt.key), and
// traffic reports for the last ten minutes with a pause of three in them, for demos and
// screenshots of the "Usage history" window. With MONTH_MINUTES, the current calendar
// month gets sessions of that many online minutes in all instead (so that it stands near
// a budget), ending before now. Not a test and not installed.

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <cstdlib>

#include "history/usage_month.h"
#include "history/usage_store.h"
#include "tests/support/usage_fill.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: qvt-usage-fill DATAFOLDER [DAYS]\n", stderr);
        return 2;
    }
    const int days = argc > 2 ? std::max(1, std::atoi(argv[2])) : 30;
    Tusage_store store;
    if (auto problem = store.open(usage_file_in(argv[1]), Tusage_store::Tmode::write)) {
        std::fprintf(stderr, "qvt-usage-fill: %s\n", problem->toLocal8Bit().constData());
        return 1;
    }
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    const int month_minutes = argc > 3 ? std::max(0, std::atoi(argv[3])) : -1;
    const int64_t month_start = month_start_ms(month_of(now));
    // The generated days before this month only, when this month's use is given.
    int n = usage_fill::sessions(store, month_minutes >= 0 ? month_start - 1 : now, days, 6);
    if (n < 0) return 1;
    if (month_minutes >= 0) {
        // Sessions of 40 minutes with 5 between, back from now, within the month.
        Tusage_batch batch;
        int64_t end = now - 10 * 60 * 1000;
        for (int left = month_minutes, key = 1; left > 0; ++key) {
            const int minutes = std::min(left, 40);
            Tsession_record s;
            s.key = key;
            s.start_ms = std::max(month_start, end - int64_t(minutes) * 60 * 1000);
            s.last_seen_ms = end;
            s.end_ms = end;
            s.online_secs = int32_t((end - s.start_ms) / 1000);
            s.down_bytes = int64_t(s.online_secs) * 3500;
            s.up_bytes = s.down_bytes / 6;
            s.peak_down_rate = 7900;
            s.peak_up_rate = 1400;
            s.channels = 1 + key % 2;
            s.self_online = true;
            s.end = key % 3 ? Tsession_end::offline : Tsession_end::autohangup_download;
            batch.sessions.push_back(s);
            left -= s.online_secs / 60;
            end = s.start_ms - 5 * 60 * 1000;
            if (s.start_ms == month_start || end <= month_start) break;
        }
        if (store.write(batch)) return 1;
        n += int(batch.sessions.size());
    }
    constexpr int64_t minute = 60 * 1000;
    if (!usage_fill::reports(store, now - 10 * minute, now - 6 * minute, 3000) ||
        !usage_fill::reports(store, now - 3 * minute, now, 3000))
        return 1;
    std::printf("%d sessions over %d days\n", n, days);
    return 0;
}
