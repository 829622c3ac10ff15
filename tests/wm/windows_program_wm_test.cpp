// The program's main window as a user meets it under a window manager, with and without a
// tray host: whichever way it went away (the mini display's automatic minimize at an
// automatic start, or the user's minimize while the server status window is shown), every
// way back brings it back the first time, and it stays.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include "tests/wm/program_session.h"
#include "tests/wm/wm_session.h"

namespace {

using namespace program_test;

const QString main_title = QStringLiteral("QVT - ISDN");
const QString minidisp_title = QStringLiteral("Mini Display");
const QString status_title = QStringLiteral("Quorvel Server Status");
const QString usage_title = QStringLiteral("Usage history");

QStringList window_arg(Txid id) { return {QString::number(id)}; }

// The window of that title, once there is one (0 when none came).
Txid the_window(const QString& title) {
    Txid id = 0;
    wait_until([&] {
        const std::vector<Txid> ids = windows_titled(title);
        id = ids.empty() ? 0 : ids.front();
        return id != 0;
    });
    return id;
}

bool shown_normally(Txid window) { return viewable(window) && wm_state(window) == QLatin1String("Normal"); }

// The middle of the tray icon on the screen (null: none): the program's window that the
// tray host has taken in, the one of its windows named "qvt" that is more than a pixel.
QPoint tray_icon() {
    QProcess xwininfo;
    xwininfo.start(QStringLiteral("xwininfo"), {"-root", "-tree"});
    if (!xwininfo.waitForFinished(30000)) return {};
    const QRegularExpression line(
        QStringLiteral(R"re("qvt": \("qvt" "qvt"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))re"));
    for (const QString& text : QString::fromUtf8(xwininfo.readAllStandardOutput()).split('\n')) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch() && m.captured(1).toInt() > 1)
            return QPoint(m.captured(3).toInt() + m.captured(1).toInt() / 2,
                          m.captured(4).toInt() + m.captured(2).toInt() / 2);
    }
    return {};
}

enum class Tway_back { window_manager, tray_restore, show_command, second_start };

const char* name_of(Tway_back way) {
    switch (way) {
    case Tway_back::window_manager: return "window_manager";
    case Tway_back::tray_restore: return "tray_restore";
    case Tway_back::show_command: return "show_command";
    case Tway_back::second_start: return "second_start";
    }
    return "";
}

// Brings the main window back the way a user does; false when the way itself failed.
bool come_back(Tway_back way, Tqvt_process& qvt, Txid main) {
    switch (way) {
    case Tway_back::window_manager: return xdotool(QStringList{"windowactivate"} + window_arg(main));
    case Tway_back::tray_restore: {
        const QPoint icon = tray_icon();
        if (icon.isNull()) return false;
        // The tray menu opens on the right button; its "&Restore" by its access key.
        return xdotool({"mousemove", QString::number(icon.x()), QString::number(icon.y()), "click", "3", "sleep", "0.5",
                        "key", "r"});
    }
    case Tway_back::show_command: return qvt.run_again({"--show"}) == 0;
    case Tway_back::second_start: return qvt.run_again({}) == 0;
    }
    return false;
}

// Back and staying: the window manager must not take it away again a moment later.
void expect_back_and_staying(Txid main) {
    EXPECT_TRUE(wait_until([&] { return shown_normally(main); }))
        << "the main window is not back: " << wm_state(main).toStdString();
    QTest::qWait(1500);
    EXPECT_TRUE(shown_normally(main)) << "the main window went away again: " << wm_state(main).toStdString();
}

struct Tcase {
    bool tray;
    bool status_shown;  // the user minimized it with the server status window shown; else the mini display did
    Tway_back way;
};

std::string case_name(const Tcase& c) {
    return std::string(c.tray ? "tray_" : "no_tray_") + (c.status_shown ? "status_shown_" : "minidisp_") +
           name_of(c.way);
}

void PrintTo(const Tcase& c, std::ostream* out) { *out << case_name(c); }

class MainWindowOfTheProgram : public ::testing::TestWithParam<Tcase> {};

TEST_P(MainWindowOfTheProgram, EveryWayBackBringsItBackTheFirstTime) {
    SKIP_WITHOUT_WINDOW_MANAGER();
    const Tcase& c = GetParam();
    std::unique_ptr<Ttray_host> tray;
    if (c.tray) {
        tray = std::make_unique<Ttray_host>();
        ASSERT_TRUE(tray->running()) << "trayer did not start";
    }
    Tscripted_peer peer;
    // Not shown the status window: online at start, so that the line comes up, and the mini
    // display minimizes the application, while the main window is still being mapped.
    Tqvt_process qvt(peer.port(), {{"minidisp_use", c.status_shown ? "false" : "true"},
                                   {"online_on_startup", c.status_shown ? "false" : "true"}});
    ASSERT_TRUE(qvt.start());
    ASSERT_TRUE(peer.wait_logged_in()) << qvt.output().toStdString();
    const Txid main = the_window(main_title);
    ASSERT_NE(main, 0u);
    if (c.tray) {
        ASSERT_TRUE(wait_until([&] { return !tray_icon().isNull(); })) << "no icon in the tray";
    }

    if (c.status_shown) {
        ASSERT_TRUE(wait_until([&] { return viewable(main); }));
        ASSERT_TRUE(xdotool(QStringList{"windowactivate", "--sync"} + window_arg(main) + QStringList{"key", "ctrl+s"}));
        ASSERT_TRUE(wait_until([&] { return !viewable_windows_titled(status_title).empty(); }));
        ASSERT_TRUE(xdotool(QStringList{"windowminimize", "--sync"} + window_arg(main)));
    } else {
        ASSERT_TRUE(wait_until([&] { return !viewable_windows_titled(minidisp_title).empty(); }));
    }
    ASSERT_TRUE(wait_until([&] { return !viewable(main); }));
    EXPECT_TRUE(wait_until([&] { return viewable_windows_titled(status_title).empty(); }));
    // As a user comes back to it: a while later, once the window manager has settled.
    QTest::qWait(3000);
    ASSERT_TRUE(come_back(c.way, qvt, main)) << name_of(c.way) << " failed";
    screenshot(QString::fromStdString("restore-" + case_name(c)));
    expect_back_and_staying(main);
    if (c.status_shown) {
        EXPECT_TRUE(wait_until([&] { return !viewable_windows_titled(status_title).empty(); }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MainWindowOfTheProgram,
    ::testing::Values(Tcase{false, true, Tway_back::window_manager}, Tcase{false, true, Tway_back::show_command},
                      Tcase{true, true, Tway_back::tray_restore}, Tcase{true, true, Tway_back::show_command},
                      Tcase{false, false, Tway_back::window_manager}, Tcase{false, false, Tway_back::second_start},
                      Tcase{true, false, Tway_back::tray_restore}, Tcase{true, false, Tway_back::show_command},
                      Tcase{true, false, Tway_back::second_start}),
    [](const auto& info) { return case_name(info.param); });

class MiniDisplayOfTheProgram : public ::testing::TestWithParam<bool> {};

TEST_P(MiniDisplayOfTheProgram, ItsClosingRestoresTheApplicationItMinimized) {
    SKIP_WITHOUT_WINDOW_MANAGER();
    std::unique_ptr<Ttray_host> tray;
    if (GetParam()) {
        tray = std::make_unique<Ttray_host>();
        ASSERT_TRUE(tray->running()) << "trayer did not start";
    }
    Tscripted_peer peer;
    // auto_minimize and minidisp_use on, as by default; online at start, as an automatic
    // start does: the first line comes up while the main window is being mapped.
    Tqvt_process qvt(peer.port(), {{"online_on_startup", "true"}});
    ASSERT_TRUE(qvt.start());
    ASSERT_TRUE(peer.wait_logged_in()) << qvt.output().toStdString();
    const Txid main = the_window(main_title);
    ASSERT_NE(main, 0u);
    if (GetParam()) {
        ASSERT_TRUE(wait_until([&] { return !tray_icon().isNull(); })) << "no icon in the tray";
    }

    for (int call = 1; call <= 3; ++call) {
        SCOPED_TRACE(testing::Message() << "line up " << call);
        if (call > 1) peer.line_up();
        ASSERT_TRUE(wait_until([&] { return !viewable_windows_titled(minidisp_title).empty(); }));
        ASSERT_TRUE(wait_until([&] { return !viewable(main); })) << "not minimized by the mini display";
        peer.line_down();
        ASSERT_TRUE(wait_until([&] { return viewable_windows_titled(minidisp_title).empty(); }));
        screenshot(QStringLiteral("minidisp-closed-%1-%2").arg(GetParam() ? "tray" : "no-tray").arg(call));
        expect_back_and_staying(main);
    }
}

INSTANTIATE_TEST_SUITE_P(Tray, MiniDisplayOfTheProgram, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "tray" : "no_tray"); });

// A drag as a hand makes it: pressed on the free area of the window, moved in steps.
QStringList drag(QPoint from, QPoint by) {
    QStringList steps{"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"};
    for (int step = 1; step <= 3; ++step)
        steps << "mousemove" << QString::number(from.x() + by.x() * step / 3)
              << QString::number(from.y() + by.y() * step / 3) << "sleep"
              << "0.05";
    return steps << "mouseup"
                 << "1";
}

TEST(ServerStatusOfTheProgram, EveryDragMovesItByThePointersTravelTheFirstAfterStartToo) {
    SKIP_WITHOUT_WINDOW_MANAGER();
    Tscripted_peer peer;
    Tqvt_process qvt(peer.port(), {{"minidisp_use", "false"}});
    ASSERT_TRUE(qvt.start());
    ASSERT_TRUE(peer.wait_logged_in()) << qvt.output().toStdString();
    ASSERT_TRUE(wait_until([&] { return !viewable_windows_titled(main_title).empty(); }));
    const Txid main = the_window(main_title);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(xdotool(QStringList{"windowactivate", "--sync"} + window_arg(main) + QStringList{"key", "ctrl+s"}));
    ASSERT_TRUE(wait_until([&] { return !viewable_windows_titled(status_title).empty(); }));
    const Txid status = the_window(status_title);
    ASSERT_NE(status, 0u);
    QPoint at(286, 125);
    ASSERT_TRUE(wait_until([&] { return geometry(status).topLeft() == at; })) << "not at its first place";
    for (const QPoint by : {QPoint(30, 18), QPoint(-50, 40)}) {
        ASSERT_TRUE(xdotool(drag(at + QPoint(100, 20), by)));  // between the texts of the left column
        at += by;
        EXPECT_TRUE(wait_until([&] { return geometry(status).topLeft() == at; }))
            << geometry(status).x() << "," << geometry(status).y() << " instead of " << at.x() << "," << at.y();
    }
    screenshot(QStringLiteral("status-dragged"));
}

// Whether the running program has mapped a file whose name contains `name`.
bool has_loaded(const Tqvt_process& qvt, const char* name) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(qvt.pid()));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

TEST(UsageHistoryOfTheProgram, ItsMenuItemOpensTheWindowWhoseChartsLoadOnlyThen) {
    SKIP_WITHOUT_WINDOW_MANAGER();
    Tscripted_peer peer;
    Tqvt_process qvt(peer.port(), {{"minidisp_use", "false"}});
    ASSERT_TRUE(qvt.start());
    ASSERT_TRUE(peer.wait_logged_in()) << qvt.output().toStdString();
    ASSERT_TRUE(wait_until([&] { return !viewable_windows_titled(main_title).empty(); }));
    const Txid main = the_window(main_title);
    ASSERT_NE(main, 0u);
    EXPECT_FALSE(has_loaded(qvt, "libQt6Charts")) << "the chart library loads with the main window";
    EXPECT_FALSE(has_loaded(qvt, "qvt-usage.so"));
    // Client > Usage history... by the menu's access keys, as a user opens it.
    ASSERT_TRUE(xdotool(QStringList{"windowactivate", "--sync"} + window_arg(main) +
                        QStringList{"key", "alt+c", "sleep", "0.5", "key", "h"}));
    ASSERT_TRUE(wait_until([&] { return !viewable_windows_titled(usage_title).empty(); }))
        << qvt.output().toStdString();
    EXPECT_TRUE(has_loaded(qvt, "libQt6Charts"));
    EXPECT_TRUE(has_loaded(qvt, "qvt-usage.so"));
    // The history (recorder and window) reads and writes through SQLite's own library.
    for (const char* never : {"libQt6Sql", "libqsqlite"})
        EXPECT_FALSE(has_loaded(qvt, never)) << never;
    screenshot(QStringLiteral("usage-window"));
}

// The sealing of a saved password (libsodium, through its module) loads only when the
// settings hold a sealed password; without one the first window comes without it.
TEST(PasswordOfTheProgram, TheSealingLoadsOnlyWhenAPasswordIsSaved) {
    SKIP_WITHOUT_WINDOW_MANAGER();
    for (const bool saved : {false, true}) {
        SCOPED_TRACE(saved ? "saved password" : "none saved");
        Tscripted_peer peer;
        // The profile saves the (empty) password sealed; save_pwd false leaves it unread.
        Tqvt_process qvt(peer.port(), {{"minidisp_use", "false"}, {"save_pwd", saved ? "true" : "false"}});
        ASSERT_TRUE(qvt.start());
        ASSERT_TRUE(peer.wait_logged_in()) << qvt.output().toStdString();
        ASSERT_TRUE(wait_until([&] { return !viewable_windows_titled(main_title).empty(); }));
        EXPECT_EQ(has_loaded(qvt, "libsodium"), saved);
        EXPECT_EQ(has_loaded(qvt, "qvt-sodium.so"), saved);
        EXPECT_FALSE(qvt.output().contains("saved passwords")) << qvt.output().toStdString();
    }
}

}  // namespace
