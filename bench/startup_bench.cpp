// Start-up benchmark under X (Xvfb with openbox, or a desktop session): from spawning a
// process until X maps its first window, its peak memory by then, and its exit (SIGTERM
// to the end of the process), for
//   floor bare     one label in a window, Qt Widgets alone
//   floor widgets  the main window's widget tree and tray icon without logic, Qt Widgets alone
//   qvt            the qvt binary through the whole of main(): instance lock, bus object,
//                  control socket, settings, history, translations; its profile on
//                  127.0.0.1 with the server port closed
//   qvt save_pwd   the same with the password's saving on (the keyring is asked at exit)
//   qvt 1.2M rows  the first with a year of sessions and 14 days of reports at one a second
// each a fresh process, in turn, on a private session bus of their own.
//
//   bench_startup [RUNS] [--no-history] [--qvt PATH] [--base PATH]
//                 min / median / max and the ratios of the medians; --qvt: another qvt binary;
//                 --base: rows "base" and "base save_pwd" of a second binary in the same run,
//                 in turn with the others (a before/after side by side)

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

#include "app/profile_writer.h"
#include "bench/environment.h"
#include "history/usage_store.h"
#include "tests/support/private_bus.h"
#include "tests/support/usage_fill.h"

namespace {

using Tclock = std::chrono::steady_clock;

double ms_between(Tclock::time_point a, Tclock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Tsample {
    double map_ms = 0;
    double exit_ms = 0;
    long peak_kb = 0;  // the process's high-water mark when its window was mapped
};

// Watches the root window for the maps of new top-level windows (with a window manager
// running, the frame it puts around the client's window).
class Tmap_watch {
public:
    Tmap_watch() : connection_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(connection_)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        ok_ = true;
    }
    ~Tmap_watch() { xcb_disconnect(connection_); }
    bool ok() const { return ok_; }
    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection_))
            std::free(e);
    }
    // True once a window was mapped within `timeout_ms`.
    bool wait_map(int timeout_ms) {
        const auto until = Tclock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
                const bool mapped = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
                std::free(e);
                if (mapped) return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Tclock::now()).count();
            if (left <= 0) return false;
            pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&p, 1, int(left));
        }
    }

private:
    xcb_connection_t* connection_;
    bool ok_ = false;
};

long high_water_kb(pid_t pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

struct Tvariant {
    const char* name;
    std::string program;
    std::vector<std::string> environment;  // added to (or replacing in) this process's
    std::vector<Tsample> samples;
};

Tsample run(Tmap_watch& watch, const Tvariant& v) {
    std::vector<std::string> env = environment_with(v.environment);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = v.program;
    char* argv[] = {program.data(), nullptr};
    watch.drain();
    const auto t0 = Tclock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) {
        std::fprintf(stderr, "bench_startup: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    const bool mapped = watch.wait_map(20000);
    const auto t1 = Tclock::now();
    Tsample s;
    s.peak_kb = high_water_kb(pid);
    // The first frame settles and what waits for it runs, as a user would look at it; the
    // bus daemon's output is read meanwhile (a full pipe would stop the daemon).
    const auto settled = Tclock::now() + std::chrono::milliseconds(300);
    while (Tclock::now() < settled) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ::usleep(5 * 1000);
    }
    const auto t2 = Tclock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto t3 = Tclock::now();
    if (!mapped) {
        std::fprintf(stderr, "bench_startup: %s mapped no window\n", v.name);
        std::exit(1);
    }
    s.map_ms = ms_between(t0, t1);
    s.exit_ms = ms_between(t2, t3);
    return s;
}

struct Tspread {
    double min, median, max;
};

template <typename F>
Tspread spread(const std::vector<Tsample>& samples, F field) {
    std::vector<double> v;
    for (const Tsample& s : samples)
        v.push_back(double(field(s)));
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 15;
    bool history = true;
    std::string qvt = QVT_PATH;
    std::string base_qvt;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-history") == 0)
            history = false;
        else if (std::strcmp(argv[i], "--qvt") == 0 && i + 1 < argc)
            qvt = argv[++i];
        else if (std::strcmp(argv[i], "--base") == 0 && i + 1 < argc)
            base_qvt = argv[++i];
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fputs("bench_startup: needs an X display (Xvfb with openbox)\n", stderr);
        return 2;
    }
    Tmap_watch watch;
    if (!watch.ok()) {
        std::fputs("bench_startup: cannot connect to the X display\n", stderr);
        return 2;
    }
    QTemporaryDir dir;
    const QString base = dir.path();
    // A desktop session's runtime folder is in memory (tmpfs, /run/user/UID), where the
    // instance lock's write costs no disk sync: the same here when /dev/shm is there.
    QTemporaryDir shm(QStringLiteral("/dev/shm/bench_startup-XXXXXX"));
    const QString runtime_base = shm.isValid() ? shm.path() : base;
    Tprivate_bus bus(base);
    if (!bus.running()) {
        std::fprintf(stderr, "bench_startup: no session bus: %s\n", qPrintable(bus.why_not()));
        return 1;
    }
    int closed_port = 0;
    {
        QTcpServer probe;  // a loopback port known to be closed: bound for a moment, then released
        probe.listen(QHostAddress::LocalHost, 0);
        closed_port = probe.serverPort();
    }
    // One home per qvt variant: its settings, data (the history) and runtime folders.
    const auto home = [&](const QString& name, bool save_pwd) -> std::vector<std::string> {
        const QString root = base + QLatin1Char('/') + name;
        const QString runtime = runtime_base + QLatin1Char('/') + name;
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        Tprofile profile;
        profile.config_folder = (root + "/config/quorvel").toStdString();
        profile.data_folder = (root + "/data/quorvel").toStdString();
        profile.port = closed_port;
        profile.save_pwd = save_pwd;
        if (!write_profile(profile)) std::exit(1);
        return {"XDG_CONFIG_HOME=" + (root + "/config").toStdString(),
                "XDG_DATA_HOME=" + (root + "/data").toStdString(), "XDG_RUNTIME_DIR=" + runtime.toStdString()};
    };
    const std::vector<std::string> common{"QT_QPA_PLATFORM=xcb",
                                          "DBUS_SESSION_BUS_ADDRESS=" + bus.address().toStdString()};
    const auto with = [&](std::vector<std::string> own) {
        own.insert(own.end(), common.begin(), common.end());
        return own;
    };
    std::vector<Tvariant> variants{
        {"floor bare", FLOOR_BARE_PATH, with({}), {}},
        {"floor widgets", FLOOR_WIDGETS_PATH, with({}), {}},
        {"qvt", qvt, with(home("qvt", false)), {}},
        {"qvt save_pwd", qvt, with(home("save", true)), {}},
    };
    if (!base_qvt.empty()) {
        variants.push_back({"base", base_qvt, with(home("base", false)), {}});
        variants.push_back({"base save_pwd", base_qvt, with(home("base_save", true)), {}});
    }
    if (history) {
        variants.push_back({"qvt 1.2M rows", qvt, with(home("full", false)), {}});
        const std::filesystem::path file = usage_file_in((base + "/full/data/quorvel").toStdString());
        Tusage_store store;
        const int64_t now = QDateTime::currentMSecsSinceEpoch();
        if (store.open(file, Tusage_store::Tmode::write) || usage_fill::sessions(store, now, 365, 9) < 0 ||
            !usage_fill::reports(store, now - Tusage_store::report_keep_ms, now, 1000)) {
            std::fputs("bench_startup: the history could not be filled\n", stderr);
            return 1;
        }
    }
    for (Tvariant& v : variants)
        (void)run(watch, v);  // warm-up: file cache, fonts
    for (int i = 0; i < runs; ++i)
        for (Tvariant& v : variants)
            v.samples.push_back(run(watch, v));

    std::printf("runs: %d each, in turn (xcb, DISPLAY=%s)\n", runs, qgetenv("DISPLAY").constData());
    std::printf("%-15s %28s %28s %26s\n", "", "first window mapped, ms", "exit after SIGTERM, ms",
                "peak RSS at map, KiB");
    const Tvariant& floor = variants[1];
    const double floor_map = spread(floor.samples, [](const Tsample& s) { return s.map_ms; }).median;
    const double floor_exit = spread(floor.samples, [](const Tsample& s) { return s.exit_ms; }).median;
    const double floor_kb = spread(floor.samples, [](const Tsample& s) { return s.peak_kb; }).median;
    for (const Tvariant& v : variants) {
        const Tspread m = spread(v.samples, [](const Tsample& s) { return s.map_ms; });
        const Tspread e = spread(v.samples, [](const Tsample& s) { return s.exit_ms; });
        const Tspread k = spread(v.samples, [](const Tsample& s) { return s.peak_kb; });
        std::printf("%-15s %6.1f / %6.1f / %6.1f (%4.2fx) %6.1f / %6.1f / %6.1f (%4.2fx) %6.0f / %6.0f (%4.2fx)\n",
                    v.name, m.min, m.median, m.max, m.median / floor_map, e.min, e.median, e.max, e.median / floor_exit,
                    k.median, k.max, k.median / floor_kb);
    }
    std::puts("min / median / max; the ratios are the medians' against the floor with the same widgets");
    return 0;
}
