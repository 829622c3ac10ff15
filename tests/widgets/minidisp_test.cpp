// The mini display: showing and hiding with the application's minimize interplay, the
// mirrored values, the right-click hangup, dragging with the snap band, the switch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>

#include "protocol/client_states.h"
#include "protocol/qvp3_command.h"
#include "tests/widgets/window_fakes.h"
#include "windows/Minidisp_support.h"
#include "windows/frm_minidisp.h"

namespace {

// Each test calls the controller's show, hide and sync methods or sends mouse events to the
// window's controls, then reads the widgets, the stored record and the fakes' counters. The main
// window and the environment are given the same state machine, and a value set on it reaches an
// open window through a sync call. Hiding destroys the window and the next show makes another, so
// tests that run several cases end each with a hide and fetch the window afresh. Position, client
// state and the auto-minimize flag are plain fields of the fake environment, set before the step
// that reads them.
class Minidisp : public ::testing::Test {
protected:
    Minidisp() {
        env.main = &main;
        // The environment and the main window hold separate pointers to one state machine, so a
        // test can cut off the controller's view alone by clearing this one.
        env.shown = &*status;
        main.status = &*status;
        main.controller = &controller;
    }
    // Asked of the controller on each call instead of being kept, since a pointer held across a
    // hide would dangle.
    Tfrm_minidisplay* window() const { return controller.window(); }

    Tbare_status status;  // full scale 8100 B/s
    Tfake_main_window main;
    Tfake_minidisp_env env;
    // Declared last because it works on env throughout its life: env, main and status are built
    // before it and destroyed after it.
    TMinidispSupport controller{env};
};

TEST_F(Minidisp, ShowOpensOneWindowAtTheStoredPlaceAndHideClosesIt) {
    env.top = 40;
    env.left = 500;
    controller.show();
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(controller.is_shown());
    EXPECT_TRUE(env.record.minidisp_shown);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(window()->pos(), QPoint(500, 40));
    EXPECT_EQ(window()->size(), QSize(258, 49));
    EXPECT_TRUE(window()->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window()->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window()->parentWidget(), nullptr);

    Tfrm_minidisplay* first = window();
    controller.show();
    // A second show while the window is open must keep that window, not replace it or open another
    // beside it.
    EXPECT_EQ(window(), first);

    // A QPointer turns null when its object is deleted, so it can tell a destroyed window from one
    // that is merely hidden.
    QPointer<Tfrm_minidisplay> gone = first;
    controller.hide();
    EXPECT_FALSE(controller.is_shown());
    EXPECT_FALSE(env.record.minidisp_shown);
    EXPECT_TRUE(gone.isNull());  // destroyed at once
    // Hiding what is already hidden has to be harmless.
    controller.hide();
}

TEST_F(Minidisp, AStoredPlaceOffEveryScreenGivesTheDefaultPlaceAPartlyVisibleOneIsKept) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::right() is the last column inside the rectangle, hence the + 1. On a 1920 pixel wide
    // screen starting at 0 it is 1919, so the default left is 1640 and the 258 pixel wide window
    // ends 22 pixels before the edge.
    const QPoint default_place(screen.right() + 1 - 280, screen.top() + 20);
    struct Case {
        const char* name;
        QPoint stored;  // left, top
        QPoint shown;
    };
    // The last case leaves 21 columns on the screen, from right() - 20 to right(), and that is
    // enough for the stored place to be used unchanged.
    const Case cases[] = {
        {"below the bottom", {100, screen.bottom() + 10}, default_place},
        {"far to the left", {-5000, 40}, default_place},
        {"partly off the right edge", {screen.right() - 20, 40}, {screen.right() - 20, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The place is read when the window is shown, so it has to be stored before show, and the
        // window of the previous case has to be gone.
        env.left = c.stored.x();
        env.top = c.stored.y();
        controller.show();
        EXPECT_EQ(window()->pos(), c.shown);
        controller.hide();
    }
}

TEST_F(Minidisp, ShowIfFollowsItsFlagAndIgnoresOtherValues) {
    struct Case {
        bool shown_before;
        uint8_t flag;
        bool shown_after;
    };
    for (const Case& c : {Case{false, 1, true}, Case{true, 0, false}, Case{false, 2, false}, Case{true, 2, true},
                          Case{true, 255, true}, Case{false, 0, false}}) {
        // The flag is cast to int because a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << "flag " << int(c.flag) << (c.shown_before ? " when shown" : " when hidden"));
        // Brings the controller to the case's starting state whatever the case before left behind;
        // the second call is the one under test.
        controller.show_if(c.shown_before ? 1 : 0);
        controller.show_if(c.flag);
        EXPECT_EQ(controller.is_shown(), c.shown_after) << int(c.flag) << " from " << c.shown_before;
    }
}

TEST_F(Minidisp, ShowsWhatTheStateMachineHolds) {
    // Set before the window exists, so the checks right after show prove that a new window takes
    // over the current state without any sync call.
    status->set_autohangup(true);
    status->set_line_state(ls_established);
    status->set_client_state(cs_online);  // lime
    controller.show();
    EXPECT_EQ(window()->pn_autohup_switch->text(), "A");  // at the moment it appears
    EXPECT_EQ(window()->pn_stat_1->palette().color(QPalette::Window), QColor(0, 255, 0));

    // A traffic report: the figures as the main window shows them, rates in bytes per
    // second, totals in whole kilobytes, the bars against the full scale.
    status->set_traffic({.down_rate = 7047,
                         .down_bytes = 4567 * 1024 + 1023,
                         .up_rate = 162,
                         .up_bytes = 89 * 1024,
                         .online_secs = 90061});
    controller.sync_values();
    EXPECT_EQ(window()->lb_down->text(), "7047");
    EXPECT_EQ(window()->lb_up->text(), "162");
    // The total is one byte short of 4568 KB, so 4567 shows that the kilobytes are cut off, not
    // rounded.
    EXPECT_EQ(window()->lb_tdown->text(), "4567");
    EXPECT_EQ(window()->lb_tup->text(), "89");
    // Percent of the full scale: 7047 * 100 / 8100 = 87, and for the line below 162 * 100 / 8100 =
    // 2.
    EXPECT_EQ(window()->pb_down->value(), 87);
    EXPECT_EQ(window()->pb_up->value(), 2);
    // 90061 seconds are 25 hours, 1 minute and 1 second: the hours run on past 24 instead of
    // turning into days.
    EXPECT_EQ(window()->lb_time->text(), "25:01:01");

    status->set_client_state(cs_connected);  // the line still up: yellow
    controller.sync_color();
    EXPECT_EQ(window()->pn_stat_1->palette().color(QPalette::Window), QColor(255, 255, 0));
    status->set_autohangup(false);
    controller.sync_autohangup_mark();
    EXPECT_EQ(window()->pn_autohup_switch->text(), "");

    // The end of the connection: the start-up view.
    status->clear_traffic();
    controller.sync_values();
    EXPECT_EQ(window()->lb_down->text(), "0");
    EXPECT_EQ(window()->pb_down->value(), 0);
    EXPECT_EQ(window()->lb_time->text(), "0:00:00");
}

TEST_F(Minidisp, SyncsWhileHiddenOrWithoutTheStateMachineDoNothing) {
    // No window exists yet, so each sync has to return without touching a widget, and none may
    // create the window.
    controller.sync_color();
    controller.sync_values();
    controller.sync_online_time();
    controller.sync_autohangup_mark();
    EXPECT_EQ(window(), nullptr);

    controller.show();
    // With no state machine to read, the sync must leave the view as it is. Had the 3600 seconds
    // set below got through, the label would show an hour.
    env.shown = nullptr;
    status->set_traffic({.online_secs = 3600});
    controller.sync_values();
    EXPECT_EQ(window()->lb_time->text(), "0:00:00");
}

TEST_F(Minidisp, AutoMinimizeMinimizesOnShowAndRestoresOnHide) {
    env.minimize = true;
    controller.show();
    EXPECT_EQ(env.app_fake.minimize_calls, 1);
    EXPECT_EQ(env.app_fake.hide_taskbar_calls, 1);
    // A minimize recorded as the user's own would keep hide from restoring the application, as the
    // next test shows, so the one that show causes must not be recorded that way.
    EXPECT_FALSE(env.record.user_minimized);  // minidisp_shown was already true
    controller.show();
    EXPECT_EQ(env.app_fake.minimize_calls, 1);

    controller.hide();
    EXPECT_EQ(env.app_fake.restore_calls, 1);
    // The restore belongs to the minimize made by show and is used up by the first hide; a second
    // hide must not bring the application up again.
    controller.hide();
    EXPECT_EQ(env.app_fake.restore_calls, 1);
}

TEST_F(Minidisp, ApplicationMinimizedByTheUserStaysMinimized) {
    env.minimize = true;
    // The mini display is not shown at this moment, so the minimize is recorded as the user's.
    env.app_fake.minimize();  // the user, before the line came up
    ASSERT_TRUE(env.record.user_minimized);
    controller.show();  // raises no new notification
    EXPECT_TRUE(env.record.user_minimized);
    // Hide undoes only a minimize that show made, and here show found the application minimized
    // already.
    controller.hide();
    EXPECT_EQ(env.app_fake.restore_calls, 0);
}

TEST_F(Minidisp, WithoutAutoMinimizeTheApplicationIsLeftAlone) {
    controller.show();
    controller.hide();
    EXPECT_EQ(env.app_fake.minimize_calls, 0);
    EXPECT_EQ(env.app_fake.restore_calls, 0);
    EXPECT_EQ(env.app_fake.hide_taskbar_calls, 0);
}

TEST_F(Minidisp, RightPressHangsUpOnlyWhileOnline) {
    controller.show();
    for (QWidget* control :
         {static_cast<QWidget*>(window()->pn_stat_1), static_cast<QWidget*>(window()->pn_autohup_switch)}) {
        env.queued.clear();
        // The press handler goes by the environment's state, which is set apart from the state
        // machine in status.
        env.state = cs_online;
        press(control, Qt::RightButton, {5, 5});
        release(control, Qt::RightButton, {5, 5});
        // Comparing the whole queue shows that the press queued the command once and the release
        // added nothing.
        EXPECT_EQ(env.queued, std::vector<int32_t>{cmd_offline});
        EXPECT_FALSE(window()->is_dragging());

        env.state = cs_connected;  // line opened by another client or by hand
        press(control, Qt::RightButton, {5, 5});
        // Still the single command from the online press; this press queued none.
        EXPECT_EQ(env.queued.size(), 1u);
    }
}

TEST_F(Minidisp, HiddenWhileItsHandlerWaitsTheWindowOutlivesTheHandler) {
    controller.show();
    QPointer<Tfrm_minidisplay> w = window();
    env.state = cs_online;
    // A failed send reports itself in a modal box; a state change arriving in that loop
    // hides the mini display while the press handler is still running.
    env.on_enqueue = [&] { controller.hide(); };
    press(w->pn_stat_1, Qt::RightButton, {5, 5});
    EXPECT_FALSE(controller.is_shown());
    // Outside a handler hide destroys the window at once, as the first test checks. Here the
    // handler is still on the window's stack when hide runs, so the window may only become
    // invisible, and its deletion has to wait.
    ASSERT_FALSE(w.isNull());
    EXPECT_FALSE(w->isVisible());
    // Deferred deletions are normally carried out by the event loop, which does not run here, so
    // they are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
}

TEST_F(Minidisp, DragMovesTheWindowAndStoresThePosition) {
    env.top = 100;
    env.left = 300;
    controller.show();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button == Qt::LeftButton ? "left button" : "middle button");
        // Read anew for each button, as the second drag starts where the first one ended: from
        // 300, 100 to 330, 110 and then to 360, 120.
        const QPoint start = window()->pos();
        press(window()->pn_stat_1, button, {5, 5});
        // Positions are relative to the control, so going from 5, 5 to 35, 15 is a travel of 30,
        // 10.
        move_to(window()->pn_stat_1, {35, 15}, button);
        EXPECT_EQ(window()->pos(), start + QPoint(30, 10));
        // The window has followed the pointer, which is therefore back over the point of the
        // control where it was pressed.
        release(window()->pn_stat_1, button, {5, 5});
        EXPECT_EQ(env.left, start.x() + 30);
        EXPECT_EQ(env.top, start.y() + 10);
    }
    // After the release, moves no longer drag, but still store the position.
    const QPoint rest = window()->pos();
    // Values that cannot be mistaken for the resting place, so that finding it there afterwards
    // proves the move wrote it.
    env.left = env.top = -1;
    move_to(window()->pn_autohup_switch, {15, 8}, Qt::NoButton);
    EXPECT_EQ(window()->pos(), rest);
    EXPECT_EQ(QPoint(env.left, env.top), rest);
}

TEST_F(Minidisp, DraggedTopSnapsTo18WithinTheBand) {
    struct Case {
        int target_top, expected_top;
    };
    // Tops from 13 to 23, five pixels either side of 18, snap to 18; 12 and 24 are the nearest
    // values that stay as dragged.
    for (const Case& c : {Case{12, 12}, Case{13, 18}, Case{18, 18}, Case{23, 18}, Case{24, 24}}) {
        SCOPED_TRACE(testing::Message() << "dragged to " << c.target_top);
        // The drag of the previous case has overwritten the stored top, and the travel below is
        // worked out from 60.
        env.top = 60;
        controller.show();
        press(window()->pn_stat_1, Qt::LeftButton, {5, 5});
        // For a target of 13 the pointer goes to y = -42, a travel of -47 from the press at 5,
        // which takes the top from 60 to 13.
        move_to(window()->pn_stat_1, {5, 5 + c.target_top - 60});
        release(window()->pn_stat_1, Qt::LeftButton, {5, 5});
        EXPECT_EQ(window()->y(), c.expected_top) << "dragged to " << c.target_top;
        EXPECT_EQ(env.top, c.expected_top);
        controller.hide();
    }
}

TEST_F(Minidisp, TopWithinTheBandWithoutAPressIsKept) {
    // 15 would snap to 18 in a drag. Mere pointer movement must not pull a window stored within
    // the band to another place.
    env.top = 15;
    controller.show();
    move_to(window()->pn_stat_1, {3, 3}, Qt::NoButton);
    EXPECT_EQ(window()->y(), 15);
    EXPECT_EQ(env.top, 15);
}

TEST_F(Minidisp, APressOnTheSwitchThatMovedTheWindowIsADragNotAClick) {
    // Taken from Qt instead of written as a number, since the drag distance is a setting that can
    // differ between systems.
    const int distance = QApplication::startDragDistance();
    struct Case {
        const char* name;
        QPoint travel;
        bool click;
    };
    const Case cases[] = {
        {"a pixel of jitter", {1, 0}, true},
        {"just under the drag distance", {distance - 1, 0}, true},
        {"the drag distance", {0, distance}, false},
        {"a drag", {30, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller.show();
        QLabel* sw = window()->pn_autohup_switch;
        const QPoint start = window()->pos();
        // The count runs on through all cases, so each one looks at the difference.
        const int toggles = main.autohangup_toggles;
        press(sw, Qt::LeftButton, {5, 5});
        move_to(sw, QPoint(5, 5) + c.travel);
        release(sw, Qt::LeftButton, {5, 5});  // the switch travelled with the pointer
        // The window follows even a single pixel of travel; the drag distance decides only whether
        // the release also counts as a click.
        EXPECT_EQ(window()->pos(), start + c.travel);
        EXPECT_EQ(main.autohangup_toggles - toggles, c.click ? 1 : 0);
        controller.hide();
    }
}

TEST_F(Minidisp, SwitchClickTogglesAutomaticHangup) {
    controller.show();
    QLabel* sw = window()->pn_autohup_switch;
    press(sw, Qt::LeftButton, {5, 5});
    release(sw, Qt::LeftButton, {5, 5});
    EXPECT_EQ(main.autohangup_toggles, 1);
    // The test calls no sync here, so the mark has to change as a result of the click itself.
    EXPECT_EQ(sw->text(), "A");
    press(sw, Qt::LeftButton, {5, 5});
    release(sw, Qt::LeftButton, {5, 5});
    EXPECT_EQ(sw->text(), "");

    // A release outside the switch is no click; the indicator has no click at all.
    press(sw, Qt::LeftButton, {5, 5});
    // The pointer was not moved in between, so the window stayed where it was and 40, 5 lies
    // outside the switch.
    release(sw, Qt::LeftButton, {40, 5});
    press(window()->pn_stat_1, Qt::LeftButton, {5, 5});
    release(window()->pn_stat_1, Qt::LeftButton, {5, 5});
    // Still the two clicks from above.
    EXPECT_EQ(main.autohangup_toggles, 2);
}

}  // namespace
