// The main window's title bar under a window manager: the system menu and the minimize
// box, no maximize box, as the frame hints ask and as the window manager then allows.
#include <gtest/gtest.h>

#include "tests/widgets/window_gallery.h"
#include "tests/wm/wm_session.h"
#include "windows/frm_qvr.h"

namespace {

TEST(MainWindowUnderAWindowManager, HasTheSystemMenuAndTheMinimizeBoxButNoMaximizeBox) {
    SKIP_WITHOUT_WINDOW_MANAGER();
    Tidle_qvr_env env;
    Tfrm_qvrmain window(env);
    window.show();
    ASSERT_TRUE(wait_until([&] { return !window_property(window, "_NET_FRAME_EXTENTS").isEmpty(); }));

    // Motif hints: flags, functions, decorations. Functions without maximize (0x10);
    // decorations with the menu (0x10) and minimize (0x20), without maximize (0x40).
    const QStringList hints = window_property(window, "_MOTIF_WM_HINTS").section('=', 1).split(',', Qt::SkipEmptyParts);
    ASSERT_GE(hints.size(), 3) << window_property(window, "_MOTIF_WM_HINTS").toStdString();
    const uint functions = hints[1].trimmed().toUInt(nullptr, 16);
    const uint decorations = hints[2].trimmed().toUInt(nullptr, 16);
    EXPECT_EQ(functions & 0x10u, 0u);
    EXPECT_EQ(decorations & (0x10u | 0x20u | 0x40u), 0x10u | 0x20u);

    // Openbox still offers maximize for a resizable window: its maximize (here a double
    // click on the title bar) is undone, and the window keeps its size.
    const QSize size = window.size();
    QString state;
    for (int attempt = 0; attempt < 5 && !state.contains("MAXIMIZED"); ++attempt) {
        const QPoint title = frame_top_left(window) + QPoint(window.frameGeometry().width() / 2, 9);
        ASSERT_TRUE(xdotool({"mousemove", QString::number(title.x()), QString::number(title.y()), "click", "--repeat",
                             "2", "--delay", "80", "1"}));
        wait_until([&] { return (state = window_property(window, "_NET_WM_STATE")).contains("MAXIMIZED"); }, 2000);
    }
    EXPECT_TRUE(wait_until([&] {
        return !window_property(window, "_NET_WM_STATE").contains("MAXIMIZED") && !window.isMaximized() &&
               window.size() == size;
    })) << window_property(window, "_NET_WM_STATE").toStdString()
        << " " << window.width() << "x" << window.height();
    EXPECT_TRUE(state.contains("MAXIMIZED")) << "the window manager did not maximize";
}

}  // namespace
