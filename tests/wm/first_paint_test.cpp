// The program's start as its display's window manager sees it. The test is that window
// manager (on an X server of its own): a window of the program is mapped, and so can be
// painted, only once the test maps it. Until then no Qt Network or database library is
// loaded and nothing connects; after the main window's first paint they follow.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include "tests/wm/program_home.h"
#include "tests/wm/xvfb.h"

namespace {

constexpr int wait_ms = 30000;
// The program loads what waits for the first paint after this long anyway (a window that
// is never shown); a start slower than that tells nothing about the paint.
constexpr qint64 fallback_ms = 1000;

pid_t xvfb_pid = -1;

bool has_loaded(qint64 pid, const char* name) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// The window manager's part: maps and places what the program asks for.
class Twindow_manager {
public:
    explicit Twindow_manager(const std::string& display) : x_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(x_)) return;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* error = xcb_request_check(x_,
                                                       xcb_change_window_attributes_checked(x_, root, XCB_CW_EVENT_MASK,
                                                                                            &mask));
        managing_ = error == nullptr;
        std::free(error);
    }
    ~Twindow_manager() { xcb_disconnect(x_); }
    bool managing() const { return managing_; }

    // Handles what waits; true when a window asked to be mapped (and was).
    bool handle_events() {
        bool mapped = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_REQUEST) {
                if (map_requests_++ == 0) on_first_map_request();
                xcb_map_window(x_, reinterpret_cast<xcb_map_request_event_t*>(event)->window);
                mapped = true;
            } else if (type == XCB_CONFIGURE_REQUEST) {
                configure(*reinterpret_cast<xcb_configure_request_event_t*>(event));
            }
            std::free(event);
        }
        xcb_flush(x_);
        return mapped;
    }

    // Runs before the first window is mapped.
    std::function<void()> on_first_map_request = [] {};
    int map_requests() const { return map_requests_; }

private:
    void configure(const xcb_configure_request_event_t& request) {
        uint32_t values[7];
        int n = 0;
        const uint16_t mask = request.value_mask;
        if (mask & XCB_CONFIG_WINDOW_X) values[n++] = static_cast<uint32_t>(request.x);
        if (mask & XCB_CONFIG_WINDOW_Y) values[n++] = static_cast<uint32_t>(request.y);
        if (mask & XCB_CONFIG_WINDOW_WIDTH) values[n++] = request.width;
        if (mask & XCB_CONFIG_WINDOW_HEIGHT) values[n++] = request.height;
        if (mask & XCB_CONFIG_WINDOW_BORDER_WIDTH) values[n++] = request.border_width;
        if (mask & XCB_CONFIG_WINDOW_SIBLING) values[n++] = request.sibling;
        if (mask & XCB_CONFIG_WINDOW_STACK_MODE) values[n++] = request.stack_mode;
        xcb_configure_window(x_, request.window, mask, values);
    }

    xcb_connection_t* x_;
    bool managing_ = false;
    int map_requests_ = 0;
};

// One start of the program against a listener on loopback, with its own folders and no
// session bus.
class FirstPaint : public ::testing::Test {
protected:
    void SetUp() override {
        if (xvfb_pid <= 0) GTEST_SKIP() << "Xvfb did not start";
        ASSERT_TRUE(wm.managing()) << "another window manager runs on the test's display";
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        Tprofile profile;
        profile.port = server.serverPort();
        profile.minidisp_use = false;
        ASSERT_TRUE(program_test::make_program_home(dir, profile));
        qvt.setProcessEnvironment(program_test::program_environment(dir));
        qvt.setProcessChannelMode(QProcess::MergedChannels);
    }
    void TearDown() override { stop(); }

    bool start(const QString& program) {
        since_start.start();
        qvt.start(program, {});
        return qvt.waitForStarted(wait_ms);
    }
    // Ends it by SIGTERM, as a session does; its exit code, -1 when it had to be killed.
    int stop() {
        if (qvt.state() == QProcess::NotRunning) return qvt.exitCode();
        ::kill(static_cast<pid_t>(qvt.processId()), SIGTERM);
        if (qvt.waitForFinished(10000)) return qvt.exitStatus() == QProcess::NormalExit ? qvt.exitCode() : -1;
        qvt.kill();
        qvt.waitForFinished();
        return -1;
    }
    // The path of a qvt made of these of the built program's files alone, in a folder of
    // its own (a module missing beside the others).
    QString program_of(std::initializer_list<const char*> files) {
        const QDir built = QFileInfo(QStringLiteral(QVT_PATH)).absoluteDir();
        QDir(dir.path()).mkpath("bin");
        for (const char* file : files) {
            if (!QFile::copy(built.filePath(file), dir.filePath(QStringLiteral("bin/") + file))) {
                ADD_FAILURE() << "cannot copy " << file;
                return {};
            }
        }
        return dir.filePath("bin/qvt");
    }
    // Plays the window manager (and takes what the program prints) until `done` holds.
    bool run_until(const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < wait_ms && qvt.state() == QProcess::Running) {
            wm.handle_events();
            connected = connected || server.hasPendingConnections() || server.waitForNewConnection(10);
            QCoreApplication::processEvents();
            output += QString::fromLocal8Bit(qvt.readAll());
            if (done()) return true;
        }
        return false;
    }

    Twindow_manager wm{qgetenv("DISPLAY").toStdString()};
    QTcpServer server;  // where the program connects to
    QTemporaryDir dir;
    QProcess qvt;
    QElapsedTimer since_start;
    bool connected = false;
    QString output;
};

TEST_F(FirstPaint, NoQtNetworkOrDatabaseIsLoadedBeforeTheMainWindowIsPaintedAndBothFollowIt) {
    ASSERT_TRUE(start(qEnvironmentVariable("QVT_UNDER_TEST", QStringLiteral(QVT_PATH))));
    const qint64 pid = qvt.processId();
    bool windows_loaded = false;
    bool network_loaded = false;
    bool database_loaded = false;
    bool connected_before = false;
    qint64 first_map_ms = 0;
    wm.on_first_map_request = [&] {
        first_map_ms = since_start.elapsed();
        windows_loaded = has_loaded(pid, "qvt-windows.so");
        network_loaded = has_loaded(pid, "libQt6Network") || has_loaded(pid, "qvt-network.so");
        database_loaded = has_loaded(pid, "libsqlite3") || has_loaded(pid, "qvt-history.so");
        connected_before = connected || server.waitForNewConnection(0);
    };
    // The history is on in the profile: its writer loads the database's module.
    const auto database_after = [&] { return has_loaded(pid, "libsqlite3") && has_loaded(pid, "qvt-history.so"); };
    run_until([&] { return connected && wm.map_requests() > 0 && database_after(); });
    const bool network_after = has_loaded(pid, "libQt6Network") && has_loaded(pid, "qvt-network.so");

    ASSERT_GT(wm.map_requests(), 0) << output.toStdString();
    ASSERT_TRUE(windows_loaded) << "the program's maps were read";
    if (network_loaded && first_map_ms >= fallback_ms)
        GTEST_SKIP() << "the start took " << first_map_ms << " ms to its first window: the program went on without "
                     << "waiting for the paint";
    EXPECT_FALSE(network_loaded) << "Qt Network is loaded before the first window is mapped";
    EXPECT_FALSE(database_loaded) << "SQLite is loaded before the first window is mapped";
    EXPECT_FALSE(connected_before);
    EXPECT_TRUE(connected) << output.toStdString();
    EXPECT_TRUE(network_after);
    EXPECT_TRUE(database_after()) << output.toStdString();
    EXPECT_FALSE(output.contains("Usage history")) << output.toStdString();
    EXPECT_EQ(stop(), 0) << output.toStdString();
}

// The program's files without the history's database module beside them: the history is
// off and says why once, and the client runs and connects as before.
TEST_F(FirstPaint, WithoutTheDatabaseModuleTheHistoryIsOffSayingWhyAndTheClientRunsOn) {
    ASSERT_TRUE(start(program_of({"qvt", "qvt-commands.so", "qvt-windows.so", "qvt-network.so"})));
    ASSERT_TRUE(run_until([&] { return connected && output.contains("qvt-history.so"); })) << output.toStdString();
    EXPECT_EQ(output.count("Usage history is off: "), 1) << output.toStdString();
    EXPECT_FALSE(has_loaded(qvt.processId(), "libsqlite3"));
    EXPECT_EQ(qvt.state(), QProcess::Running);
    EXPECT_EQ(stop(), 0) << output.toStdString();
    EXPECT_EQ(output.count("Usage history is off: "), 1) << output.toStdString();
}

// The program's files without the network module beside them.
TEST_F(FirstPaint, WithoutTheNetworkModuleTheProgramSaysWhyAndRunsOnWithoutAConnection) {
    ASSERT_TRUE(start(program_of({"qvt", "qvt-commands.so", "qvt-windows.so"})));
    // The open of the start fails with a box saying why (the box is a second window).
    ASSERT_TRUE(run_until([&] {
        return output.contains("network module could not be loaded") && wm.map_requests() > 1;
    })) << output.toStdString();
    EXPECT_TRUE(output.contains("qvt-network.so")) << output.toStdString();
    EXPECT_FALSE(connected);
    EXPECT_EQ(qvt.state(), QProcess::Running);
    EXPECT_EQ(stop(), 0) << output.toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (!listing) {
        std::string display;
        xvfb_pid = start_xvfb(display);
        if (xvfb_pid > 0) setenv("DISPLAY", display.c_str(), 1);
    }
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (xvfb_pid > 0) {
        kill(xvfb_pid, SIGTERM);
        waitpid(xvfb_pid, nullptr, 0);
    }
    return result;
}
