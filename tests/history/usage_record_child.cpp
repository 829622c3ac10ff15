// usage-record-child FILE [MS]: records a session with a traffic report every MS
// milliseconds (10 unless given) into the usage history FILE, as the program does, and
// prints "written N" after each write the recorder reports, until it is killed. The peer of
// the test that kills a recording program.

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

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
        std::printf("written %lld\n", static_cast<long long>(recorder.written_reports()));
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
    reports.start(argc > 2 ? std::atoi(argv[2]) : 10);
    return QCoreApplication::exec();
}
