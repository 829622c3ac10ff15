// The cost of a traffic report at 100 reports a second, end to end: the receive loop, the
// main window, the mini display, the bus properties (a private session bus), the usage
// history with its writer thread, and the repaints, through the event loop as they come.
// Beside it the floor: the main window's widget tree (bench/floor_window.h), built with Qt
// Widgets alone, writing the same figures into the same labels and bars. For figures that
// repeat and figures that all change: CPU per report (every thread), heap allocations per
// report (every thread), and the usage history's log bytes per report (its writer thread's
// writes). Offscreen unless QT_QPA_PLATFORM names a platform (xcb on a display). The
// program's and the floor's reports of a row alternate in blocks of half a second.
//
//   bench_traffic [REPORTS]     default 500 per row

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

#include "bench/floor_window.h"
#include "desktop/desktop.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/private_bus.h"
#include "tests/support/traffic_rig.h"

namespace {

// Counts the allocations of painting apart: the floor pays them alike, and they depend on
// the platform and the style more than on the program.
long painting_allocations = 0;

class Tbench_application final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (!alloc_counter::everywhere ||
            (type != QEvent::Paint && type != QEvent::UpdateRequest && type != QEvent::UpdateLater))
            return QApplication::notify(receiver, event);
        alloc_counter::everywhere = false;
        const bool armed = alloc_counter::armed;
        alloc_counter::armed = true;
        const long before = alloc_counter::count;
        const bool done = QApplication::notify(receiver, event);
        painting_allocations += alloc_counter::count - before;
        alloc_counter::armed = armed;
        alloc_counter::everywhere = true;
        return done;
    }
};

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The bytes the thread named `name` has handed to write calls so far; -1: no such thread.
long long written_by(const char* name) {
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
        QFile io(QStringLiteral("/proc/self/task/%1/io").arg(task));
        if (!io.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : io.readAll().split('\n'))
            if (line.startsWith("wchar:")) return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

struct Trow {
    double cpu_us;
    double allocations;  // outside painting
    double painting;     // in painting
    double log_bytes;    // < 0: no history
};

// `reports` calls of `report(first + i)`, one every 10 ms from a precise timer, each
// followed by whatever the event loop does until the next.
Trow paced(int reports, const std::function<void(int)>& report, int first = 0) {
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QEventLoop loop;
    int done = 0;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (done == reports) return loop.quit();
        report(first + done++);
    });
    painting_allocations = 0;
    const long allocations0 = alloc_counter::count;
    alloc_counter::everywhere = true;
    const double cpu0 = cpu_seconds();
    timer.start();
    loop.exec();
    const double cpu = cpu_seconds() - cpu0;
    alloc_counter::everywhere = false;
    const long allocations = alloc_counter::count - allocations0 - painting_allocations;
    return {1e6 * cpu / reports, double(allocations) / reports, double(painting_allocations) / reports, -1.0};
}

// A row's figures per report added up over blocks.
void add(Trow& sum, const Trow& block, int reports, int total) {
    const double share = double(reports) / total;
    sum.cpu_us += block.cpu_us * share;
    sum.allocations += block.allocations * share;
    sum.painting += block.painting * share;
}

Ttraffic_figures repeating(int) { return {4050, 4000, 5242880, 120, 100, 10240, 3725}; }
Ttraffic_figures changing(int i) {
    return {1000 + i, 900 + i, 1 << 20 | (i << 10), 100 + i, 90 + i, 4096 + (i << 10), 3725 + i};
}

void print(const char* name, const Trow& r) {
    std::printf("%-30s %8.1f us CPU %8.1f allocations (%6.1f more painting)", name, r.cpu_us, r.allocations,
                r.painting);
    if (r.log_bytes >= 0) std::printf(" %8.0f log bytes", r.log_bytes);
    std::printf("   per report\n");
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Tbench_application app(argc, argv);
    const int reports = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 500;

    QTemporaryDir bus_dir;
    Tprivate_bus bus(bus_dir.path());
    if (!bus.running())
        std::fprintf(stderr, "bench_traffic: no session bus, so no bus properties: %s\n", qPrintable(bus.why_not()));
    Tdesktop desktop(bus.running() ? bus.connect(QStringLiteral("qvt-side")) : QDBusConnection(QString()));
    Ttraffic_rig rig;
    if (!rig.start(&desktop, &desktop)) {
        std::fprintf(stderr, "bench_traffic: the program did not start\n");
        return 1;
    }
    desktop.attach(rig.window());
    rig.feed(traffic_report_packet({}));  // opens the mini display
    Tfloor_window floor;
    floor.move(rig.window().pos() + QPoint(400, 0));
    floor.show();
    // A second and a half of reports first: the history's first commit prepares its
    // statements, and every window has been painted once.
    const std::vector<uint8_t> warm = traffic_report_packet(repeating(0));
    (void)paced(150, [&](int) { rig.feed(warm); });

    // The two rows of a kind in turn, a block of half a second each, so that a drift of the
    // machine's speed (seconds long on a shared machine) touches both alike.
    const auto rows = [&](Ttraffic_figures (*figures)(int)) {
        std::vector<std::vector<uint8_t>> packets;  // made before, so that the row times only the program
        for (int i = 0; i < reports; ++i)
            packets.push_back(traffic_report_packet(figures(i)));
        const auto qvt_report = [&](int i) { rig.feed(packets[size_t(i)]); };
        const auto floor_report = [&](int i) {
            const Ttraffic_figures f = figures(i);
            floor.show_report(f.down_rate, f.down_rate_l, f.down_bytes, f.up_rate, f.up_rate_l, f.up_bytes,
                              f.online_secs, 8000);
        };
        constexpr int block = 50;
        std::pair<Trow, Trow> sums{};
        // The log is written once a second, in whichever block: counted over the whole.
        const long long log0 = written_by("usage-writer");
        for (int first = 0; first < reports; first += block) {
            const int n = std::min(block, reports - first);
            add(sums.first, paced(n, qvt_report, first), n, reports);
            add(sums.second, paced(n, floor_report, first), n, reports);
        }
        sums.first.log_bytes = log0 < 0 ? -1.0 : double(written_by("usage-writer") - log0) / reports;
        sums.second.log_bytes = -1.0;
        return sums;
    };
    std::printf("%d reports per row at 100 a second, %s platform%s\n", reports, std::getenv("QT_QPA_PLATFORM"),
                bus.running() ? ", private session bus" : ", no bus");
    const auto [q_same, f_same] = rows(repeating);
    const auto [q_new, f_new] = rows(changing);
    print("qvt, every figure repeats", q_same);
    print("floor, every figure repeats", {f_same.cpu_us, f_same.allocations, f_same.painting, -1});
    print("qvt, every figure changes", q_new);
    print("floor, every figure changes", {f_new.cpu_us, f_new.allocations, f_new.painting, -1});
    std::printf("CPU ratio to the floor: %.2f when figures repeat, %.2f when they change\n",
                q_same.cpu_us / f_same.cpu_us, q_new.cpu_us / f_new.cpu_us);
    return 0;
}
