// The mini display's switch under real pointer input on an X server with a window
// manager: every press and release on it counts, right after a right click on the
// indicator too, and a drag by the switch moves the window without toggling. The window
// is created where it belongs, so its position is never read back while the window
// manager frames it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include "tests/widgets/window_fakes.h"
#include "tests/wm/wm_session.h"
#include "windows/Minidisp_support.h"
#include "windows/frm_minidisp.h"

namespace {

QStringList at(const QWidget* control) {
    const QPoint p = control->mapToGlobal(control->rect().center());
    return {"mousemove", QString::number(p.x()), QString::number(p.y())};
}

class MinidispUnderAWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_WINDOW_MANAGER();
        env.main = &main;
        env.shown = &*status;
        main.status = &*status;
        main.controller = &controller;
        env.left = 400;
        env.top = 300;
        controller.show();
        display = controller.window();
        ASSERT_TRUE(wait_until([&] { return frame_top_left(*display) == QPoint(400, 300); }));
    }
    // Shows the mini display again at a new stored position, once the window manager has it there.
    void show_again_at(QPoint stored) {
        controller.hide();
        env.left = stored.x();
        env.top = stored.y();
        controller.show();
        display = controller.window();
        ASSERT_TRUE(wait_until([&] { return frame_top_left(*display) == stored; }));
    }
    Tbare_status status;
    Tfake_main_window main;
    Tfake_minidisp_env env;
    TMinidispSupport controller{env};
    Tfrm_minidisplay* display = nullptr;
};

TEST_F(MinidispUnderAWindowManager, EveryClickOnTheSwitchCountsAlsoRightAfterARightClick) {
    const QPoint lamp = display->pn_stat_1->mapToGlobal(display->pn_stat_1->rect().center());
    const QPoint sw = display->pn_autohup_switch->mapToGlobal(display->pn_autohup_switch->rect().center());
    // The pointer moved in small steps from the indicator down to the switch, as a hand does.
    QStringList steps;
    for (int y = lamp.y() + 5; y < sw.y(); y += 5)
        steps << "mousemove" << QString::number(sw.x()) << QString::number(y) << "sleep"
              << "0.03";
    struct Case {
        const char* name;
        QStringList before_right_click;
        QStringList to_the_switch;
    };
    const Case cases[] = {
        {"straight there", {}, at(display->pn_autohup_switch)},
        {"after the indicator's tooltip, in steps", {"sleep", "1.2"}, steps + at(display->pn_autohup_switch)},
    };
    int toggles = 0;
    for (const Case& c : cases) {
        for (int round = 1; round <= 3; ++round) {
            SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
            ASSERT_TRUE(xdotool(at(display->pn_stat_1) + c.before_right_click +
                                QStringList{"click", "3", "sleep", "0.3"} + c.to_the_switch +
                                QStringList{"click", "1"}));
            ++toggles;
            EXPECT_TRUE(wait_until([&] { return main.autohangup_toggles == toggles; })) << main.autohangup_toggles;
        }
    }
}

TEST_F(MinidispUnderAWindowManager, DraggingByTheSwitchMovesTheWindowWithoutAClick) {
    const QPoint grab = display->pn_autohup_switch->mapToGlobal(display->pn_autohup_switch->rect().center());
    QStringList drag = at(display->pn_autohup_switch) + QStringList{"mousedown", "1"};
    for (int step = 1; step <= 4; ++step)
        drag << "mousemove" << QString::number(grab.x() + 10 * step) << QString::number(grab.y() + 5 * step) << "sleep"
             << "0.05";
    drag << "mouseup"
         << "1";
    ASSERT_TRUE(xdotool(drag));
    ASSERT_TRUE(wait_until([&] { return display->pos() == QPoint(440, 320); }))
        << display->pos().x() << "," << display->pos().y();
    EXPECT_EQ(main.autohangup_toggles, 0);
    EXPECT_EQ(env.left, 440);
    EXPECT_EQ(env.top, 320);
}

TEST_F(MinidispUnderAWindowManager, AClickThatSnapsTheWindowStillCounts) {
    // Top 20 lies in the snap band: the hand's one-pixel jitter while pressed snaps the
    // window to 18, two pixels up under a pointer pressed on the switch's lowest row.
    show_again_at({400, 20});
    const QPoint low = display->pn_autohup_switch->mapToGlobal(
        QPoint(display->pn_autohup_switch->width() / 2, display->pn_autohup_switch->height() - 1));
    ASSERT_TRUE(xdotool({"mousemove", QString::number(low.x()), QString::number(low.y()), "mousedown", "1", "sleep",
                         "0.05", "mousemove", QString::number(low.x() + 1), QString::number(low.y()), "sleep", "0.05",
                         "mouseup", "1"}));
    EXPECT_TRUE(wait_until([&] { return main.autohangup_toggles == 1; })) << main.autohangup_toggles;
    EXPECT_EQ(display->pos(), QPoint(401, 18));
    EXPECT_EQ(frame_top_left(*display), QPoint(401, 18));
}

// Records where the mini display stands when its native window is made.
class Tcreation_spy : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated) {
            if (auto* window = qobject_cast<QWindow*>(watched);
                window && window->objectName() == "frm_minidisplayWindow")
                created_at.push_back(window->position());
        }
        return false;
    }
    std::vector<QPoint> created_at;
};

TEST_F(MinidispUnderAWindowManager, TheNativeWindowIsMadeAtTheStoredPlace) {
    // A move after that would be read back by the toolkit at a moment the window manager
    // chooses, possibly while its frame still stands at the screen's corner.
    Tcreation_spy spy;
    qApp->installEventFilter(&spy);
    show_again_at({500, 200});
    qApp->removeEventFilter(&spy);
    EXPECT_EQ(spy.created_at, std::vector<QPoint>{QPoint(500, 200)});
    EXPECT_EQ(display->pos(), QPoint(500, 200));
}

}  // namespace
