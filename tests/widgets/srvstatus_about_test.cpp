// The server status window (requests, values, dragging) and the about box (closing).
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include "protocol/qvp3_command.h"
#include "tests/widgets/window_fakes.h"
#include "windows/frm_about.h"
#include "windows/frm_srvstatus.h"

namespace {

// Tests the status window and the about box without a server, calling the timer's handler directly
// and sending mouse and key events to the widgets. The fake link stands between the status window
// and a client: a tick reads the state from it and, if that allows, queues a status request that
// the test then inspects. The link has to be set before ticks can request anything. The about box
// tests need no link; they check its text and what closes it.
class Tfake_link final : public Tclient_link {
public:
    uint32_t client_state() const override { return state; }
    void enqueue(int32_t command) override { queued.push_back(command); }
    uint32_t state = 3;
    std::vector<int32_t> queued;
};

TEST(Srvstat, StartsHiddenAtItsLayoutPlaceWithTheTimerStopped) {
    Tfrm_srvstat window;
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.tmr_update->isActive());
    EXPECT_EQ(window.tmr_update->interval(), 1000);
    EXPECT_EQ(window.pos(), QPoint(286, 125));
    EXPECT_EQ(window.size(), QSize(260, 67));
    EXPECT_EQ(window.windowTitle(), "Quorvel Server Status");
}

TEST(Srvstat, StatusItemShowsWithTimerAndHidesWithout) {
    Tfrm_srvstat window;
    // One call drives both window and timer, so that no ticks run while the window is hidden.
    window.set_status_shown(true);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.tmr_update->isActive());
    window.set_status_shown(false);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.tmr_update->isActive());
}

TEST(Srvstat, EachTickRequestsStatusExceptWithoutConnectionOrLogin) {
    Tfrm_srvstat window;
    window.tmr_updateTimer();  // no link yet: nothing, and no crash
    Tfake_link link;
    window.set_link(&link);
    struct Case {
        uint32_t client_state;
        bool requests;
    };
    // States 1 and 2 give no request, 3 to 6 do. Two ticks must queue two requests: the window
    // does not hold one back because another is still waiting.
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{3, true}, Case{4, true}, Case{5, true}, Case{6, true}}) {
        // The link serves every case, so requests of the previous state have to go first.
        link.queued.clear();
        link.state = c.client_state;
        window.tmr_updateTimer();
        window.tmr_updateTimer();
        const auto expected = c.requests ? std::vector<int32_t>{cmd_status_request, cmd_status_request}
                                         : std::vector<int32_t>{};
        EXPECT_EQ(link.queued, expected) << "client state " << c.client_state;
    }
}

TEST(Srvstat, ValuesAreWrittenWhileHiddenAndShownAsTheyCame) {
    Tfrm_srvstat window;
    window.set_label(Tsrvstat_label::lb_regged, "4");
    window.set_label(Tsrvstat_label::lb_online, "2");
    window.set_label(Tsrvstat_label::lb_constatus, "3");
    window.set_label(Tsrvstat_label::lb_channels, "1");
    // Showing comes after the values, and must not reset them.
    window.set_status_shown(true);
    EXPECT_EQ(window.lb_regged->text(), "4");
    EXPECT_EQ(window.lb_online->text(), "2");
    EXPECT_EQ(window.lb_constatus->text(), "3");
    EXPECT_EQ(window.lb_channels->text(), "1");
}

TEST(Srvstat, AnyButtonDragsTheBackgroundButNotTheTexts) {
    Tfrm_srvstat window;
    window.show();
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(button == Qt::LeftButton    ? "left button"
                     : button == Qt::RightButton ? "right button"
                                                 : "middle button");
        // Read anew for each button, since the window stays where the last drag left it.
        const QPoint start = window.pos();
        press(window.Panel1, button, {100, 60});
        move_to(window.Panel1, {120, 55}, button);
        release(window.Panel1, button, {120, 55});
        // The window moves by the pointer's way from the press: from (100, 60) to (120, 55) is 20
        // right and 5 up.
        EXPECT_EQ(window.pos(), start + QPoint(20, -5)) << button;
        move_to(window.Panel1, {150, 30}, Qt::NoButton);  // released: no more moving
        EXPECT_EQ(window.pos(), start + QPoint(20, -5));
    }
    // A press on a text does not reach the panel.
    const QPoint start = window.pos();
    press(window.lb_regged, Qt::LeftButton, {2, 2});
    move_to(window.Panel1, {150, 30});
    EXPECT_EQ(window.pos(), start);
}

TEST(About, ClosesOnAClickOnPicturePanelOrText) {
    for (int target = 0; target < 3; ++target) {
        // A new box for each target, because the click closes it.
        Tfrm_about_qvr box;
        box.show();
        // The text edit receives its mouse events on the viewport, so the click goes there and not
        // to Memo1 itself. The casts give the branches one common type.
        QWidget* control = target == 0   ? static_cast<QWidget*>(box.im_schrift)
                           : target == 1 ? static_cast<QWidget*>(box.Panel1)
                                         : box.Memo1->viewport();
        press(control, Qt::LeftButton, {10, 10});
        release(control, Qt::LeftButton, {10, 10});
        EXPECT_FALSE(box.isVisible()) << target;
        EXPECT_EQ(box.result(), QDialog::Accepted);
    }
}

TEST(About, ShowsNameProtocolAndVersionAndIgnoresTheKeyboard) {
    Tfrm_about_qvr box;
    box.show();
    const QString text = box.Memo1->toPlainText();
    EXPECT_TRUE(text.startsWith("QVT\n"));
    EXPECT_TRUE(text.contains("QVP3 protocol version 30"));
    EXPECT_TRUE(text.contains("Version "));
    EXPECT_TRUE(text.contains("warranty"));
    EXPECT_EQ(box.size(), QSize(285, 225));
    for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        // Sent to the box directly, so the result does not depend on the focus. Escape would close
        // a plain QDialog.
        QCoreApplication::sendEvent(&box, &event);
    }
    EXPECT_TRUE(box.isVisible());
}

}  // namespace
