// usage-record-child FILE: records a session with a traffic report every 10 ms into the
// usage history FILE, as the program does, and prints "committed N" after each commit the
// recorder reports, until it is killed. The peer of the test that kills a recording program.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "history/usage_recorder.h"
#include "protocol/client_states.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    Tusage_recorder recorder(argv[1]);
    QObject::connect(&recorder, &Tusage_recorder::failed, [](const QString& why) {
        std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
        QCoreApplication::exit(1);
    });
    QObject::connect(&recorder, &Tusage_recorder::written, [&recorder] {
        std::printf("committed %lld\n", static_cast<long long>(recorder.committed_reports()));
        std::fflush(stdout);
    });
    recorder.start();
    recorder.states_set(cs_online, ls_established, 1);
    int n = 0;
    QTimer reports;
    QObject::connect(&reports, &QTimer::timeout, [&] {
        ++n;
        // The totals count the reports, so that the last one written is known from the file.
        recorder.traffic_report({1000, 100, n, 10, 1, n, n});
    });
    reports.start(10);
    return QCoreApplication::exec();
}
