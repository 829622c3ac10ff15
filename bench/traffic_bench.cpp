// The traffic report's road from the receive loop to the main window and the mini display,
// with the repaint it causes: CPU time and heap allocations per report, for figures that
// repeat and figures that all change, on the offscreen platform (or QT_QPA_PLATFORM).
//
//   bench_traffic [REPORTS]     default 2000 per row

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tests/support/alloc_counter.h"
#include "tests/support/traffic_rig.h"

namespace {

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Feeds `reports` reports, each followed by the event loop's repaint; `figures(i)` gives
// the i-th report's figures.
template <typename F>
void row(Ttraffic_rig& rig, const char* name, int reports, F figures) {
    long allocations = 0;
    const double cpu0 = cpu_seconds();
    for (int i = 0; i < reports; ++i) {
        const std::vector<uint8_t> packet = traffic_report_packet(figures(i));
        allocations += alloc_counter::allocations_in([&] { rig.feed(packet); });
        QCoreApplication::processEvents();
    }
    const double cpu = cpu_seconds() - cpu0;
    std::printf("%-34s %9.1f us CPU per report (with repaint)  %6.1f allocations per report (to the controls)\n", name,
                1e6 * cpu / reports, static_cast<double>(allocations) / reports);
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int reports = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 2000;
    Ttraffic_rig rig;
    if (!rig.start()) {
        std::fprintf(stderr, "bench_traffic: the program did not start\n");
        return 1;
    }
    rig.feed(traffic_report_packet({}));  // opens the mini display
    QCoreApplication::processEvents();
    std::printf("%d reports per row, %s platform\n", reports, std::getenv("QT_QPA_PLATFORM"));
    row(rig, "every figure repeats", reports,
        [](int) { return Ttraffic_figures{4050, 4000, 5242880, 120, 100, 10240, 3725}; });
    row(rig, "every figure changes", reports, [](int i) {
        return Ttraffic_figures{1000 + i, 900 + i, 1 << 20 | (i << 10), 100 + i, 90 + i, 4096 + (i << 10), 3725 + i};
    });
    return 0;
}
