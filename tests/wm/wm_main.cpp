// GoogleTest main for the desktop tests: starts Xvfb on a free display with openbox as
// its window manager, runs the tests on Qt's xcb platform there, and ends both (by pid).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/wm/wm_session.h"
#include "tests/wm/xvfb.h"

namespace {

std::string unavailable = "not started";
pid_t xvfb_pid = -1;
pid_t wm_pid = -1;

bool on_path(const char* tool) {
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool wm_running() {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
    return xprop.waitForFinished(30000) && xprop.readAllStandardOutput().contains("window id");
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string start_desktop() {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop"})
        if (!on_path(tool)) return std::string(tool) + " is not installed";
    std::string display;
    xvfb_pid = start_xvfb(display);
    if (xvfb_pid <= 0) return "Xvfb did not start";
    setenv("DISPLAY", display.c_str(), 1);
    // A loaded machine may take long to start it, and now and then it fails to open a
    // display that is up ("Failed to open the display"): it is started again then. The
    // wait ends only when the X server is gone, or after a limit far beyond any start.
    const auto start_wm = [] {
        wm_pid = fork();
        if (wm_pid == 0) {
            execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
            _exit(127);
        }
    };
    start_wm();
    QElapsedTimer waited;
    waited.start();
    for (int starts = 1; !wm_running(); usleep(50 * 1000)) {
        if (waitpid(xvfb_pid, nullptr, WNOHANG) == xvfb_pid) {
            xvfb_pid = -1;
            return "Xvfb ended";
        }
        if (waitpid(wm_pid, nullptr, WNOHANG) == wm_pid) {
            wm_pid = -1;
            if (starts++ == 5) return "openbox ended at start, five times";
            start_wm();
        }
        if (waited.elapsed() > 120000) return "openbox did not take the display";
    }
    return {};
}

// The window manager announces itself before it manages windows, and a map request sent
// in between can be lost: the probe window then stays unmapped on the root window. It is
// shown again while it is still there, each time after a longer wait, so that a manager
// slowed down by a loaded machine is given the time it needs.
bool on_the_root_window(const QWidget& window) {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {"-tree", "-id", QString::number(window.winId())});
    if (!xwininfo.waitForFinished(30000)) return false;
    const QString tree = QString::fromUtf8(xwininfo.readAllStandardOutput());
    return tree.section(QLatin1String("Parent window id:"), 1)
        .section('\n', 0, 0)
        .contains(QLatin1String("(the root window)"));
}

std::string probe_frames() {
    QWidget probe;
    probe.setGeometry(0, 0, 50, 50);
    probe.show();
    QElapsedTimer waited;
    waited.start();
    for (int patience = 2000; waited.elapsed() < 120000; patience = std::min(2 * patience, 16000)) {
        if (QTest::qWaitFor([&] { return !window_property(probe, "_NET_FRAME_EXTENTS").isEmpty(); }, patience))
            return {};
        if (on_the_root_window(probe)) {
            probe.hide();
            probe.show();
        }
    }
    return "openbox frames no window";
}

}  // namespace

const std::string& wm_unavailable_reason() { return unavailable; }

int main(int argc, char** argv) {
    unavailable = start_desktop();
    qputenv("QT_QPA_PLATFORM", unavailable.empty() ? "xcb" : "offscreen");
    int status = 0;
    {
        QApplication app(argc, argv);
        if (unavailable.empty()) unavailable = probe_frames();
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    stop(wm_pid);
    stop(xvfb_pid);
    return status;
}
