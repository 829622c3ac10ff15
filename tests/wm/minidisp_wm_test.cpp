// The mini display's switch under real pointer input on an X server with a window
// manager: every press and release on it counts, right after a right click on the
// indicator too, and a drag by the switch moves the window without toggling.
#include <gtest/gtest.h>

#include <QLabel>

#include "tests/widgets/window_fakes.h"
#include "tests/wm/wm_session.h"
#include "windows/Minidisp_support.h"
#include "windows/frm_minidisp.h"

namespace {

QStringList at(const QWidget* control)
{
    const QPoint p = control->mapToGlobal(control->rect().center());
    return {"mousemove", QString::number(p.x()), QString::number(p.y())};
}

class MinidispUnderAWindowManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_WINDOW_MANAGER();
        env.main = &main;
        main.controller = &controller;
        env.left = 400;
        env.top = 300;
        controller.show();
        display = controller.window();
        ASSERT_TRUE(wait_until([&] { return frame_top_left(*display) == QPoint(400, 300); }));
    }
    Tfake_main_window main;
    Tfake_minidisp_env env;
    TMinidispSupport controller{env};
    Tfrm_minidisplay* display = nullptr;
};

TEST_F(MinidispUnderAWindowManager, EveryClickOnTheSwitchCountsAlsoRightAfterARightClick)
{
    const QPoint lamp = display->pn_stat_1->mapToGlobal(display->pn_stat_1->rect().center());
    const QPoint sw = display->pn_autohup_switch->mapToGlobal(display->pn_autohup_switch->rect().center());
    // The pointer moved in small steps from the indicator down to the switch, as a hand does.
    QStringList steps;
    for (int y = lamp.y() + 5; y < sw.y(); y += 5)
        steps << "mousemove" << QString::number(sw.x()) << QString::number(y) << "sleep" << "0.03";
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
            ASSERT_TRUE(xdotool(at(display->pn_stat_1) + c.before_right_click + QStringList{"click", "3", "sleep", "0.3"} +
                                c.to_the_switch + QStringList{"click", "1"}));
            ++toggles;
            EXPECT_TRUE(wait_until([&] { return main.autohangup_toggles == toggles; })) << main.autohangup_toggles;
        }
    }
}

TEST_F(MinidispUnderAWindowManager, DraggingByTheSwitchMovesTheWindowWithoutAClick)
{
    const QPoint grab = display->pn_autohup_switch->mapToGlobal(display->pn_autohup_switch->rect().center());
    QStringList drag = at(display->pn_autohup_switch) + QStringList{"mousedown", "1"};
    for (int step = 1; step <= 4; ++step)
        drag << "mousemove" << QString::number(grab.x() + 10 * step) << QString::number(grab.y() + 5 * step) << "sleep"
             << "0.05";
    drag << "mouseup" << "1";
    ASSERT_TRUE(xdotool(drag));
    ASSERT_TRUE(wait_until([&] { return display->pos() == QPoint(440, 320); })) << display->pos().x() << ","
                                                                                << display->pos().y();
    EXPECT_EQ(main.autohangup_toggles, 0);
    EXPECT_EQ(env.left, 440);
    EXPECT_EQ(env.top, 320);
}

}  // namespace
