// The server status window under a window manager: on top of other windows but under the
// application's own dialogs and boxes, away with the minimized application, without a
// taskbar entry, and closed by the window manager as "&Status..." unchecked.
#include <gtest/gtest.h>

#include <QDialog>
#include <QProcess>
#include <QSignalSpy>
#include <QTimer>

#include "tests/wm/wm_session.h"
#include "windows/frm_srvstatus.h"

namespace {

// Where a window stands in the window manager's stacking order (bottom first), -1: absent.
int stacking_index(const QWidget& window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {"-root", "_NET_CLIENT_LIST_STACKING"});
    if (!xprop.waitForFinished(5000)) return -1;
    const QStringList ids = QString::fromUtf8(xprop.readAllStandardOutput()).section('#', 1).split(',');
    for (int i = 0; i < ids.size(); ++i)
        if (ids[i].trimmed().toULongLong(nullptr, 16) == window.winId()) return i;
    return -1;
}

bool managed(const QWidget& w) { return !window_property(w, "_NET_FRAME_EXTENTS").isEmpty(); }
bool above(const QWidget& w) { return window_property(w, "_NET_WM_STATE").contains("_NET_WM_STATE_ABOVE"); }

class SrvstatUnderAWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW_MANAGER();
        main_window.setWindowTitle("QVT - ISDN");
        main_window.setGeometry(100, 100, 330, 200);
        main_window.show();
        ASSERT_TRUE(wait_until([&] { return managed(main_window); }));
        status.set_status_shown(true);
        ASSERT_TRUE(wait_until([&] { return managed(status) && above(status); }));
    }
    QWidget main_window;
    Tfrm_srvstat status{&main_window};
};

TEST_F(SrvstatUnderAWindowManager, DialogsAndBoxesComeAboveItAndItGoesBackOnTopAfterwards) {
    EXPECT_TRUE(window_property(status, "_NET_WM_WINDOW_TYPE").contains("_NET_WM_WINDOW_TYPE_UTILITY"))
        << "a tool window: no taskbar entry of its own";
    QDialog box(&main_window);
    box.setGeometry(200, 110, 300, 120);  // over the status window at 286, 125
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    ASSERT_TRUE(wait_until([&] { return managed(box); }));
    EXPECT_TRUE(wait_until([&] { return !above(status) && stacking_index(box) > stacking_index(status); }))
        << stacking_index(box) << " over " << stacking_index(status);
    box.hide();
    EXPECT_TRUE(wait_until([&] { return above(status); }));
}

TEST_F(SrvstatUnderAWindowManager, GoesAwayWithTheMinimizedApplicationAndComesBackWithIt) {
    main_window.showMinimized();
    EXPECT_TRUE(wait_until([&] { return !status.isVisible(); }));
    EXPECT_TRUE(status.tmr_update->isActive());  // the mark is unchanged
    main_window.showNormal();
    EXPECT_TRUE(wait_until([&] { return status.isVisible() && managed(status); }));
}

TEST_F(SrvstatUnderAWindowManager, ClosedByTheWindowManagerItAsksToBeUnchecked) {
    QSignalSpy asked(&status, &Tfrm_srvstat::close_requested);
    QObject::connect(&status, &Tfrm_srvstat::close_requested, &status, [&] { status.set_status_shown(false); });
    const QPoint on_panel = status.mapToGlobal(QPoint(100, 20));
    // Focus it with a click (a drag of no distance), then the window manager's close key.
    ASSERT_TRUE(xdotool({"mousemove", QString::number(on_panel.x()), QString::number(on_panel.y()), "click", "1",
                         "sleep", "0.3", "key", "alt+F4"}));
    ASSERT_TRUE(wait_until([&] { return asked.count() == 1; }));
    EXPECT_FALSE(status.isVisible());
    EXPECT_FALSE(status.tmr_update->isActive());
}

}  // namespace
