// The client configuration dialog over real settings: filling, the password radio
// buttons, validation messages with their focus moves and partial taking, geometry on
// Done versus Cancel, and the keys.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <functional>

#include "tests/widgets/settings_fixture.h"
#include "windows/frm_clientcfg.h"

namespace {

// Every test gets its own rig and freshly opened settings. The rig is declared first because
// settings is opened from it, and so it is also destroyed last.
class Clientcfg : public ::testing::Test {
protected:
    Tsettings_rig rig;
    std::unique_ptr<Tsettings> settings = rig.open();
};

// Sends the press straight to the widget, without needing an active window or a visible page. A
// key the widget does not accept goes on to its parents, which is how the dialog gets to see it.
void press_key(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &down);
}

TEST_F(Clientcfg, OpensOnTheAutohangupPageFilledFromTheSettings) {
    settings->maxtput = 7600;
    settings->user_name = "anna";
    settings->user_password = "secret";
    settings->save_pwd = false;
    settings->autohangup->time = 90;  // seconds, shown in whole minutes
    settings->cfg_top = 50;
    settings->cfg_left = 60;
    settings->cfg_height = 300;
    settings->cfg_width = 340;
    Tfrm_clientconfig dialog(*settings);
    EXPECT_EQ(dialog.pc_client_configs->currentWidget(), dialog.tb_autohangup);
    EXPECT_EQ(dialog.windowTitle(), "Client configuration");
    EXPECT_EQ(dialog.ed_maxtput->text(), "7600");
    EXPECT_EQ(dialog.ed_time->text(), "1");
    EXPECT_EQ(dialog.ed_name->text(), "anna");
    // The last login's password is kept, but a disabled field shows nothing of it, not even
    // its length in asterisks; it comes back when the field is enabled.
    EXPECT_TRUE(dialog.ed_passwd->text().isEmpty());
    EXPECT_FALSE(dialog.ed_passwd->isEnabled());
    EXPECT_EQ(dialog.ed_passwd->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.rb_pwd_ask->isChecked());
    dialog.rb_pwd_save->click();
    EXPECT_EQ(dialog.ed_passwd->text(), "secret");
    EXPECT_EQ(dialog.rb_pwd_save->text(), "&Save password in the settings file") << "no keyring in these settings";
    dialog.rb_pwd_ask->click();
    EXPECT_TRUE(dialog.ed_passwd->text().isEmpty());
    EXPECT_FALSE(dialog.ed_passwd->isEnabled());
    EXPECT_EQ(dialog.pos(), QPoint(60, 50));
    EXPECT_EQ(dialog.size(), QSize(340, 300));
}

// The desktop's sans-serif is wider than the face the dialog was drawn for: its captions
// still fit the described 273 × 280 (on two lines where needed), and Done writes back
// the size it opened at, not a wider one.
TEST_F(Clientcfg, KeepsTheDescribedSizeAndFitsEveryCaptionInIt) {
    settings->cfg_width = 273;
    settings->cfg_height = 280;
    Tfrm_clientconfig dialog(*settings);
    dialog.show();
    EXPECT_EQ(dialog.size(), QSize(273, 280));
    for (int i = 0; i < dialog.pc_client_configs->count(); ++i) {
        dialog.pc_client_configs->setCurrentIndex(i);
        QWidget* page = dialog.pc_client_configs->widget(i);
        for (auto* control : page->findChildren<QAbstractButton*>()) {
            SCOPED_TRACE(control->text().toStdString());
            EXPECT_LE(control->sizeHint().width(), control->width());
            const auto lines = control->text().count(QLatin1Char('\n')) + 1;
            EXPECT_GE(control->height(), lines * control->fontMetrics().height());
            EXPECT_TRUE(page->rect().contains(control->geometry())) << page->width() << "x" << page->height();
        }
    }
    for (QPushButton* button : {dialog.bt_done, dialog.bt_cancel})
        EXPECT_TRUE(dialog.rect().contains(button->geometry()));
    dialog.bt_done->click();
    EXPECT_EQ(settings->cfg_width, 273);
    EXPECT_EQ(settings->cfg_height, 280);
}

TEST_F(Clientcfg, PasswordEditFollowsTheSaveChoice) {
    settings->save_pwd = true;
    Tfrm_clientconfig dialog(*settings);
    EXPECT_TRUE(dialog.rb_pwd_save->isChecked());
    EXPECT_TRUE(dialog.ed_passwd->isEnabled());
    // A real click is used so that the button's own handling has to switch the field, as it does
    // for a user.
    dialog.rb_pwd_ask->click();
    EXPECT_FALSE(dialog.ed_passwd->isEnabled());
    dialog.rb_pwd_save->click();
    EXPECT_TRUE(dialog.ed_passwd->isEnabled());
    EXPECT_TRUE(dialog.rb_pwd_save->text().contains("&S"));
}

TEST_F(Clientcfg, DoneTakesEverythingAndTheGeometry) {
    Tfrm_clientconfig dialog(*settings);
    dialog.show();
    dialog.ed_maxtput->setText("9000");
    // With resizing off, the main window's limits must collapse to its stored size: the height
    // appears twice and the width twice in the check below.
    dialog.chk_main_resizbl->setChecked(false);
    dialog.ed_name->setText("bob");
    dialog.rb_pwd_ask->click();
    dialog.ed_passwd->setText("typed-at-login");  // disabled, taken all the same
    dialog.ed_time->setText("5");
    dialog.chk_up->setChecked(true);
    dialog.ed_interval->setText("7");
    dialog.move(33, 44);
    dialog.resize(350, 310);
    dialog.bt_done->click();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(rig.app.boxes.empty());
    EXPECT_EQ(settings->maxtput, 9000);
    EXPECT_FALSE(settings->main_resizbl);
    EXPECT_EQ(rig.main_window.limits, (std::array<int32_t, 4>{settings->qvr_height, settings->qvr_height,
                                                              settings->qvr_width, settings->qvr_width}));
    EXPECT_EQ(settings->user_name, "bob");
    EXPECT_EQ(settings->user_password, "typed-at-login");
    EXPECT_FALSE(settings->save_pwd);
    // Typed as 5 minutes and stored in seconds: 5 * 60 = 300.
    EXPECT_EQ(settings->autohangup->time, 300);
    EXPECT_TRUE(settings->autohangup->chk_up);
    EXPECT_EQ(settings->autohangup->interval, 7);
    // The order is top, left, height, width, so the move to (33, 44) is read back as 44, 33 and
    // the 350 by 310 size as 310, 350.
    EXPECT_EQ((std::array{settings->cfg_top, settings->cfg_left, settings->cfg_height, settings->cfg_width}),
              (std::array{44, 33, 310, 350}));

    Tfrm_clientconfig next(*settings);  // a later command opens where this one closed
    EXPECT_EQ(next.pos(), QPoint(33, 44));
    EXPECT_EQ(next.size(), QSize(350, 310));
}

TEST_F(Clientcfg, CancelAndTheFrameCloseTakeNothing) {
    const Tgeometry before{settings->cfg_top, settings->cfg_left, settings->cfg_height, settings->cfg_width};
    // Both ways of closing run against the same settings, which are checked only after the loop,
    // so a value taken by either one would show.
    for (bool by_frame : {false, true}) {
        Tfrm_clientconfig dialog(*settings);
        dialog.show();
        dialog.ed_maxtput->setText("1");
        dialog.ed_name->setText("nobody");
        dialog.move(5, 6);
        if (by_frame)
            dialog.close();
        else
            dialog.bt_cancel->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    // 8100 and the empty name are what newly opened settings hold here, not values this test set.
    EXPECT_EQ(settings->maxtput, 8100);
    EXPECT_EQ(settings->user_name, "");
    EXPECT_EQ((Tgeometry{settings->cfg_top, settings->cfg_left, settings->cfg_height, settings->cfg_width}), before);
}

// One way to spoil the dialog. The edit is a pointer to member because each case builds a new
// dialog, and the table must name the field before that dialog exists.
struct Bad_field {
    const char* name;
    QLineEdit* Tfrm_clientconfig::*edit;
    const char* caption;
    // False only for the maximum throughput, whose rejection leaves the page and the focus where
    // they were.
    bool focus_moves;
};

TEST_F(Clientcfg, FirstRejectedFieldIsReportedFocusedAndStopsTheTaking) {
    const Bad_field cases[] = {
        {"maxtput", &Tfrm_clientconfig::ed_maxtput, "Bad maximum throughput", false},
        {"time", &Tfrm_clientconfig::ed_time, "Invalid time!", true},
        {"down", &Tfrm_clientconfig::ed_down, "Invalid download limit!", true},
        {"up", &Tfrm_clientconfig::ed_up, "Invalid upload limit!", true},
        {"interval", &Tfrm_clientconfig::ed_interval, "Invalid interval!", true},
    };
    for (const Bad_field& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate rig for each case, so that message boxes and settings taken by one case
        // cannot count in the next.
        Tsettings_rig fresh;
        auto s = fresh.open();
        Tfrm_clientconfig dialog(*s);
        dialog.show();
        // Every field changed to a good value, then the one under test spoilt.
        dialog.ed_maxtput->setText("5000");
        dialog.ed_name->setText("carl");
        dialog.ed_time->setText("2");
        dialog.ed_down->setText("11");
        dialog.ed_up->setText("22");
        dialog.ed_interval->setText("9");
        // The box is set to the opposite of its stored state, so a taken value can be told apart
        // whatever the default is.
        const bool old_chk_down = s->autohangup->chk_down;
        dialog.chk_down->setChecked(!old_chk_down);
        (dialog.*c.edit)->setText("12x");
        // Page and focus are first put on the user page, away from all the fields under test, so a
        // later move to the rejected field is visible.
        dialog.pc_client_configs->setCurrentWidget(dialog.TabSheet1);
        dialog.ed_name->setFocus();
        dialog.bt_done->click();

        EXPECT_TRUE(dialog.isVisible());
        // Stops the test when no box was shown, since the next line reads the first one.
        ASSERT_EQ(fresh.app.boxes.size(), 1u);
        EXPECT_EQ(fresh.app.boxes[0].caption, c.caption);
        if (c.focus_moves) {
            EXPECT_EQ(dialog.focusWidget(), dialog.*c.edit);
            EXPECT_EQ((dialog.*c.edit)->selectedText(), "12x");  // typing replaces the bad text
            EXPECT_EQ(dialog.pc_client_configs->currentWidget(), dialog.tb_autohangup);
        } else {
            EXPECT_EQ(dialog.focusWidget(), dialog.ed_name);
            EXPECT_EQ(dialog.pc_client_configs->currentWidget(), dialog.TabSheet1);
        }
        // What came before the rejected field is taken, nothing after it.
        const bool general_taken = c.edit != &Tfrm_clientconfig::ed_maxtput;
        EXPECT_EQ(s->maxtput, general_taken ? 5000 : 8100);
        EXPECT_EQ(s->user_name, general_taken ? "carl" : "");
        EXPECT_EQ(s->autohangup->chk_down != old_chk_down, general_taken);
        // The time is taken before the two limits and the interval are checked, so a failure in
        // one of those still leaves the typed 2 minutes stored as 120 seconds. A failure in the
        // time itself does not.
        const bool time_taken = c.edit == &Tfrm_clientconfig::ed_down || c.edit == &Tfrm_clientconfig::ed_up ||
                                c.edit == &Tfrm_clientconfig::ed_interval;
        EXPECT_EQ(s->autohangup->time == 120, time_taken);
        // The interval comes last: it either follows the rejected field or is the rejected field,
        // so 9 never gets through.
        EXPECT_NE(s->autohangup->interval, 9);
    }
}

TEST_F(Clientcfg, BadMaximumThroughputTypedAndConfirmedWithEnterIsSelectedForRetyping) {
    Tfrm_clientconfig dialog(*settings);
    dialog.pc_client_configs->setCurrentWidget(dialog.tb_client_basics);
    dialog.show();
    // Keyboard focus only settles in an active window, and this test depends on the field really
    // having it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.ed_maxtput->setFocus();
    // Everything is selected so that the x replaces the stored figure instead of being added to
    // it.
    dialog.ed_maxtput->selectAll();
    QTest::keyClicks(dialog.ed_maxtput, "x");
    QTest::keyClick(dialog.ed_maxtput, Qt::Key_Return);
    ASSERT_EQ(rig.app.boxes.size(), 1u);
    EXPECT_EQ(dialog.focusWidget(), dialog.ed_maxtput);
    // The rejected x must be selected at this point; if it were not, typing 5 would give two
    // characters instead of one.
    QTest::keyClicks(dialog.ed_maxtput, "5");
    EXPECT_EQ(dialog.ed_maxtput->text(), "5");
}

TEST_F(Clientcfg, EnterPressesDoneOnEveryPageAndEscapeDoesNothing) {
    // One field from each page. The dialog opens on the autohangup page, so two of these fields
    // get their keys while their page is hidden.
    for (QLineEdit* Tfrm_clientconfig::*edit :
         {&Tfrm_clientconfig::ed_maxtput, &Tfrm_clientconfig::ed_interval, &Tfrm_clientconfig::ed_name}) {
        Tfrm_clientconfig dialog(*settings);
        dialog.show();
        // A plain QDialog is rejected by Escape; this one must stay open and still accept the
        // Return that follows.
        press_key(dialog.*edit, Qt::Key_Escape);
        EXPECT_TRUE(dialog.isVisible());
        press_key(dialog.*edit, Qt::Key_Return);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
}

TEST_F(Clientcfg, KeyboardOrderPutsTwoChannelsBeforeMinimizeAndSkipsTheLimitSwitches) {
    Tfrm_clientconfig dialog(*settings);
    std::vector<QWidget*> order;
    QWidget* w = dialog.ed_maxtput;
    // The focus chain is a ring that also holds widgets Tab does not stop at, so those are
    // filtered out. The limit of 60 steps ends the walk if the ring has fewer than eight stops.
    for (int i = 0; i < 60 && order.size() < 8; ++i, w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus) order.push_back(w);
    const std::vector<QWidget*> expected{dialog.ed_maxtput,      dialog.chk_online_on_startup, dialog.chk_isdn_channels,
                                         dialog.chk_minimize,    dialog.chk_save_pos_exit,     dialog.chk_auto_minimize,
                                         dialog.chk_mdstayontop, dialog.chk_main_resizbl};
    EXPECT_EQ(order, expected);
    for (QCheckBox* box : {dialog.chk_time, dialog.chk_down, dialog.chk_up})
        EXPECT_FALSE(box->focusPolicy() & Qt::TabFocus);
}

TEST_F(Clientcfg, StoredNameAndPasswordLongerThanTheTypingLimitSurviveAnUnchangedDone) {
    // Both texts are 20 characters long, above the 16 that can be typed. A fixed maximum length of
    // 16 would make QLineEdit cut them when filled, and Done would then store the shortened texts.
    const std::string long_name = "a-twenty-char-name!!";
    const std::string long_password = "twenty-chars-secret!";
    settings->user_name = long_name;
    settings->user_password = long_password;
    settings->save_pwd = true;
    {
        Tfrm_clientconfig dialog(*settings);
        dialog.show();
        dialog.bt_done->click();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(settings->user_name, long_name);
    EXPECT_EQ(settings->user_password, long_password);

    Tfrm_clientconfig dialog(*settings);
    dialog.show();
    // Typing never makes a field longer than 16 characters, or than the stored text.
    QTest::keyClick(dialog.ed_passwd, Qt::Key_End);
    // The field already holds 20 characters, so none of the three is accepted.
    QTest::keyClicks(dialog.ed_passwd, "xyz");
    EXPECT_EQ(dialog.ed_passwd->text().toStdString(), long_password);
    QTest::keyClick(dialog.ed_passwd, Qt::Key_Backspace);
    QTest::keyClicks(dialog.ed_passwd, "xyz");
    // Backspace leaves 19, still above 16, so typing adds nothing. The limit follows the text down
    // and does not stay at the stored 20.
    EXPECT_EQ(dialog.ed_passwd->text().size(), 19);
    dialog.ed_name->selectAll();
    QTest::keyClick(dialog.ed_name, Qt::Key_Delete);
    QTest::keyClicks(dialog.ed_name, "abcdefghijklmnopqrstuvwxyz");
    // Once the field is emptied the ordinary limit applies: of the 26 letters typed, the first 16
    // remain, a to p.
    EXPECT_EQ(dialog.ed_name->text(), "abcdefghijklmnop");
}

// Each letter here belongs both to a control on one page and to a tab or button. It is tried once
// with that page showing and once from another page, where the tab or button must answer.
TEST_F(Clientcfg, SharedAccessKeysActOnTheVisiblePageBeforeTabsAndButtons) {
    struct Case {
        const char* name;
        QWidget* Tfrm_clientconfig::*page;
        Qt::Key key;
        // Asked repeatedly until it holds, so it must only look at the dialog and change nothing.
        std::function<bool(Tfrm_clientconfig&)> acted;
    };
    const Case cases[] = {
        {"Alt+U on the autohangup page: upload", &Tfrm_clientconfig::tb_autohangup, Qt::Key_U,
         [](Tfrm_clientconfig& d) {
             // The page is checked too, because the same letter could have switched to the user
             // tab.
             return d.chk_up->isChecked() && d.pc_client_configs->currentWidget() == d.tb_autohangup;
         }},
        {"Alt+U elsewhere: the user tab", &Tfrm_clientconfig::tb_client_basics, Qt::Key_U,
         [](Tfrm_clientconfig& d) { return d.pc_client_configs->currentWidget() == d.TabSheet1; }},
        {"Alt+N on the user page: the name field", &Tfrm_clientconfig::TabSheet1, Qt::Key_N,
         [](Tfrm_clientconfig& d) { return d.ed_name->hasFocus() && d.isVisible(); }},
        {"Alt+N elsewhere: Done", &Tfrm_clientconfig::tb_autohangup, Qt::Key_N,
         [](Tfrm_clientconfig& d) { return d.result() == QDialog::Accepted; }},
        {"Alt+A on the user page: ask password", &Tfrm_clientconfig::TabSheet1, Qt::Key_A,
         [](Tfrm_clientconfig& d) {
             return d.rb_pwd_ask->isChecked() && d.pc_client_configs->currentWidget() == d.TabSheet1;
         }},
        {"Alt+A elsewhere: the autohangup tab", &Tfrm_clientconfig::tb_client_basics, Qt::Key_A,
         [](Tfrm_clientconfig& d) { return d.pc_client_configs->currentWidget() == d.tb_autohangup; }},
    };
    // With these two values the ask button and the upload box start unchecked. Otherwise their
    // cases would hold before any key was pressed.
    settings->save_pwd = true;
    settings->autohangup->chk_up = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tfrm_clientconfig dialog(*settings);
        dialog.pc_client_configs->setCurrentWidget(dialog.*c.page);
        dialog.show();
        // Qt delivers a shortcut only in the active window, so a key sent earlier could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, c.key, Qt::AltModifier);
        // Waits up to two seconds, because the effect of the key need not be complete when
        // keyClick returns.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.acted(dialog); }, 2000));
    }
}

TEST_F(Clientcfg, RunReportsHowTheDialogClosed) {
    // The click has to be arranged before the dialog runs, because the call returns only once the
    // dialog is closed. The cast relies on the modal widget being this dialog.
    when_modal([](QWidget* modal) { static_cast<Tfrm_clientconfig*>(modal)->bt_done->click(); });
    EXPECT_TRUE(run_client_config_dialog(*settings, nullptr));
    when_modal([](QWidget* modal) { static_cast<Tfrm_clientconfig*>(modal)->bt_cancel->click(); });
    EXPECT_FALSE(run_client_config_dialog(*settings, nullptr));
}

}  // namespace
