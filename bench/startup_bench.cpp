// Start-up benchmark: time from spawning the process until its main window is first
// shown, the process's peak memory, and the exit (from the close request to the process's
// end), for the qvt start-up (profile on 127.0.0.1 with the server port closed) next to a
// minimal Qt Widgets window built in the same tree. Both run as fresh processes on the
// offscreen platform (or the one QT_QPA_PLATFORM names), alternating, in the same run.
//
//   bench_startup [RUNS]        prints medians, peak RSS and the ratios

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/profile_writer.h"
#include "app/qvt_program.h"
#include "platform/qt/qt_client_socket.h"
#include "platform/qt/qt_ui.h"

extern char** environ;

namespace {

// Tells the parent, through the pipe on fd 3, that the window is on screen.
void report_shown() {
    const char byte = 's';
    [[maybe_unused]] ssize_t n = ::write(3, &byte, 1);
}

// A byte from the parent on fd 4 is the close request: the window is closed as the user
// closes it, and the event loop runs until the program ends by itself.
void close_on_request(QWidget& window) {
    auto* request = new QSocketNotifier(4, QSocketNotifier::Read, &window);
    QObject::connect(request, &QSocketNotifier::activated, &window, [&window, request] {
        request->setEnabled(false);
        window.close();
    });
    QApplication::exec();
}

// Waits until the window's first show has gone through the event loop.
void wait_shown(QWidget& window) {
    window.show();
    while (!window.isVisible() || !window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int child_qvt(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setWindowIcon(qvt_program_icon());  // as main() does
    Tqvt_program program(Tqvt_options{.config_folder = argv[3], .data_folder = argv[4]});
    // The refused connection's box would open a nested loop; it is not part of start-up.
    program.main_window().tcp_sock().set_error_report([](const QString&, const QString&) {});
    wait_shown(program.main_window());
    report_shown();
    close_on_request(program.main_window());
    return 0;  // the program's teardown runs here, as at the end of main()
}

int child_minimal(int argc, char** argv) {
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("minimal"));
    wait_shown(window);
    report_shown();
    close_on_request(window);
    return 0;
}

struct Tsample {
    double ms = 0;
    double exit_ms = 0;
    long peak_kb = 0;
};

Tsample run_child(const std::vector<std::string>& args) {
    // Close-on-exec, so that the child keeps only the two ends it is given (a close action
    // could hit a descriptor that an earlier dup2 has just filled).
    int shown_pipe[2], close_pipe[2];
    if (::pipe2(shown_pipe, O_CLOEXEC) != 0 || ::pipe2(close_pipe, O_CLOEXEC) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, shown_pipe[1], 3);
    posix_spawn_file_actions_adddup2(&actions, close_pipe[0], 4);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    ::close(shown_pipe[1]);
    ::close(close_pipe[0]);
    char byte = 0;
    const bool shown = ::read(shown_pipe[0], &byte, 1) == 1;
    const auto t1 = std::chrono::steady_clock::now();
    ::close(shown_pipe[0]);
    // Let the first frame settle before asking it to close, as a user would.
    ::usleep(100 * 1000);
    const auto t2 = std::chrono::steady_clock::now();
    [[maybe_unused]] const ssize_t sent = ::write(close_pipe[1], "c", 1);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    const auto t3 = std::chrono::steady_clock::now();
    ::close(close_pipe[1]);
    posix_spawn_file_actions_destroy(&actions);
    if (!shown) {
        std::fprintf(stderr, "bench_startup: %s never showed its window\n", args[2].c_str());
        std::exit(1);
    }
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(),
            std::chrono::duration<double, std::milli>(t3 - t2).count(), usage.ru_maxrss};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    // Offscreen unless a platform is chosen (QT_QPA_PLATFORM=xcb on a display shows what the
    // window icons cost, which offscreen never renders).
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc >= 3 && std::string(argv[1]) == "child") {
        if (std::string(argv[2]) == "qvt" && argc >= 5) return child_qvt(argc, argv);
        return child_minimal(argc, argv);
    }
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 15;

    // A loopback port known to be closed: bound for a moment, then released.
    int closed_port = 0;
    QTemporaryDir dir;
    {
        int qargc = 1;
        QCoreApplication core(qargc, argv);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed_port = probe.serverPort();
    }
    Tprofile profile;
    profile.config_folder = dir.path().toStdString() + "/config";
    profile.data_folder = dir.path().toStdString() + "/data";
    profile.port = closed_port;
    if (!write_profile(profile)) return 1;

    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';

    std::vector<double> qvt_ms, minimal_ms, qvt_exit_ms, minimal_exit_ms;
    long qvt_kb = 0, minimal_kb = 0;
    for (int i = 0; i < runs; ++i) {
        const Tsample q = run_child(
            {self, "child", "qvt", profile.config_folder.string(), profile.data_folder.string()});
        const Tsample m = run_child({self, "child", "minimal"});
        qvt_ms.push_back(q.ms);
        minimal_ms.push_back(m.ms);
        qvt_exit_ms.push_back(q.exit_ms);
        minimal_exit_ms.push_back(m.exit_ms);
        qvt_kb = std::max(qvt_kb, q.peak_kb);
        minimal_kb = std::max(minimal_kb, m.peak_kb);
    }
    const double q = median(qvt_ms), m = median(minimal_ms);
    std::printf("runs: %d (alternating, %s platform)\n", runs, std::getenv("QT_QPA_PLATFORM"));
    std::printf("time to first shown window, median: qvt %.1f ms, minimal Qt window %.1f ms, ratio %.2f\n", q, m,
                q / m);
    std::printf("peak RSS: qvt %ld KiB, minimal Qt window %ld KiB, ratio %.2f\n", qvt_kb, minimal_kb,
                static_cast<double>(qvt_kb) / static_cast<double>(minimal_kb));
    const double qe = median(qvt_exit_ms), me = median(minimal_exit_ms);
    std::printf("exit, close request to process end, median: qvt %.1f ms, minimal Qt window %.1f ms, ratio %.2f\n", qe,
                me, qe / me);
    return 0;
}
