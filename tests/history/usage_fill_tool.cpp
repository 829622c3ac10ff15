// qvt-usage-fill DATAFOLDER [DAYS]: writes DAYS (default 30) of generated sessions into
// the usage history in DATAFOLDER (the folder that holds qvt.key), and traffic reports for
// the last ten minutes with a pause of three in them, for demos and screenshots of the
// "Usage history" window. Not a test and not installed.

#include <QCoreApplication>
#include <QDateTime>
#include <cstdio>
#include <cstdlib>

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
    const int n = usage_fill::sessions(store, now, days, 6);
    if (n < 0) return 1;
    constexpr int64_t minute = 60 * 1000;
    if (!usage_fill::reports(store, now - 10 * minute, now - 6 * minute, 3000) ||
        !usage_fill::reports(store, now - 3 * minute, now, 3000))
        return 1;
    std::printf("%d sessions over %d days\n", n, days);
    return 0;
}
