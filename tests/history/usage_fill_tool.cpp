// qvt-usage-fill DATAFOLDER [DAYS]: writes DAYS (default 30) of generated sessions into
// the usage history in DATAFOLDER (the folder that holds qvt.key), for demos and
// screenshots of the "Usage history" window. Not a test and not installed.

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
    const int n = usage_fill::sessions(store, QDateTime::currentMSecsSinceEpoch(), days, 6);
    if (n < 0) return 1;
    std::printf("%d sessions over %d days\n", n, days);
    return 0;
}
