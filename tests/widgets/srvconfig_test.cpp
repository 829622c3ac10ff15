// The server locations dialog over real server location settings: filling and the radio
// buttons, the port bounds, Enter, the disabled Cancel, geometry, and the apply loop.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include "tests/widgets/settings_fixture.h"
#include "windows/frm_srvconfig.h"

namespace {

// Runs the server locations dialog against real settings held in memory, with fakes for the socket
// and the message boxes. Most tests write the settings, build a dialog over them, click or type,
// and then read the widgets, the settings and the recorded boxes. The dialog fills from the
// settings, so they must be written before it is built. The last two tests go through
// run_server_locations, which blocks while its dialog is open; their input is therefore queued
// with when_modal before the call.
class Srvconfig : public ::testing::Test {
protected:
    Tserver_settings& server() { return *settings->server_settings; }
    Tsettings_rig rig;
    // Declared after rig because members are built in order and open() needs it. It is also
    // destroyed first, while the fakes it was given still exist.
    std::unique_ptr<Tsettings> settings = rig.open();
};

TEST_F(Srvconfig, EachShowingFillsFromTheSettingsWithOnlyTheChosenEditEnabled) {
    // With neither switch on, no button is checked and both edits stay disabled. With both on, the
    // address wins.
    struct Case {
        bool is_ip, is_hostname;
        bool ip_checked, hostname_checked;
    };
    // Both switches on: the socket takes the address, and so does the dialog.
    for (const Case& c : {Case{true, false, true, false}, Case{false, true, false, true},
                          Case{false, false, false, false}, Case{true, true, true, false}}) {
        server().is_ip = c.is_ip;
        server().is_hostname = c.is_hostname;
        server().ip = "127.0.0.1";
        server().hostname = "localhost";
        server().port = 17000;
        Tfrm_server dialog(server());
        dialog.show();
        SCOPED_TRACE(testing::Message() << c.is_ip << c.is_hostname);
        EXPECT_EQ(dialog.rb_ip->isChecked(), c.ip_checked);
        EXPECT_EQ(dialog.rb_hostname->isChecked(), c.hostname_checked);
        EXPECT_EQ(dialog.ed_ip->isEnabled(), c.ip_checked);
        EXPECT_EQ(dialog.ed_hostname->isEnabled(), c.hostname_checked);
        EXPECT_EQ(dialog.ed_ip->text(), "127.0.0.1");
        EXPECT_EQ(dialog.ed_hostname->text(), "localhost");
        EXPECT_EQ(dialog.ed_port->text(), "17000");
    }
}

TEST_F(Srvconfig, RadioButtonsSwitchTheEditsAndKeepTheirTexts) {
    server().ip = "127.0.0.1";
    Tfrm_server dialog(server());
    dialog.show();
    dialog.rb_hostname->click();
    EXPECT_FALSE(dialog.rb_ip->isChecked());
    EXPECT_FALSE(dialog.ed_ip->isEnabled());
    EXPECT_TRUE(dialog.ed_hostname->isEnabled());
    // focusWidget names the child that would have the focus even when the window is not active, so
    // no wait for activation is needed here.
    EXPECT_EQ(dialog.focusWidget(), dialog.ed_hostname);
    dialog.rb_ip->click();
    EXPECT_TRUE(dialog.ed_ip->isEnabled());
    EXPECT_FALSE(dialog.ed_hostname->isEnabled());
    EXPECT_EQ(dialog.ed_ip->text(), "127.0.0.1");
    EXPECT_EQ(dialog.focusWidget(), dialog.ed_ip);
}

TEST_F(Srvconfig, PortOutsideOneTo65535KeepsTheDialogOpenOnThePortField) {
    struct Case {
        const char* port;
        bool accepted;
    };
    // The bounds are tried from both sides: 0 and 65536 just fail, 1 and 65535 just pass. Text
    // that is no number and an empty field are refused in the same way.
    for (const Case& c : {Case{"abc", false}, Case{"", false}, Case{"0", false}, Case{"65536", false},
                          Case{"-1", false}, Case{"1", true}, Case{"65535", true}, Case{"16007", true}}) {
        SCOPED_TRACE(c.port);
        // The rig lives through all the rounds, so boxes of an earlier case would spoil the count.
        rig.app.boxes.clear();
        // Known values to compare with: a refused port must leave 4000 and 3 untouched, while an
        // accepted one stores the port and sets item_id to -1.
        server().port = 4000;
        server().item_id = 3;
        Tfrm_server dialog(server());
        dialog.show();
        dialog.ed_hostname->setText("typed");
        dialog.ed_port->setText(c.port);
        // The focus is put elsewhere first, so finding it on the port field afterwards proves that
        // the refusal moved it there.
        dialog.ed_ip->setFocus();
        dialog.bt_done->click();
        EXPECT_EQ(dialog.isVisible(), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(server().port, QString(c.port).toInt());
            EXPECT_EQ(server().item_id, -1);
            EXPECT_TRUE(rig.app.boxes.empty());
        } else {
            ASSERT_EQ(rig.app.boxes.size(), 1u);
            EXPECT_EQ(rig.app.boxes[0].caption, "Bad port number");
            EXPECT_EQ(dialog.focusWidget(), dialog.ed_port);
            EXPECT_EQ(dialog.ed_port->selectedText(), c.port);  // typing replaces the bad text
            EXPECT_EQ(dialog.ed_hostname->text(), "typed");
            EXPECT_EQ(server().port, 4000);
            EXPECT_EQ(server().item_id, 3);
        }
    }
}

TEST_F(Srvconfig, AnAddressThatIsNotIpv4IsRefusedOnDoneWithTheFieldMarkedUntilEdited) {
    Tfrm_server dialog(server());
    dialog.show();
    ASSERT_TRUE(dialog.rb_ip->isChecked());
    const QColor normal = dialog.ed_ip->palette().color(QPalette::Base);
    dialog.ed_ip->setText("qvr.example");
    dialog.bt_done->click();
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(rig.app.boxes.size(), 1u);
    EXPECT_EQ(rig.app.boxes[0].caption, "Bad IP address");
    EXPECT_EQ(dialog.focusWidget(), dialog.ed_ip);
    EXPECT_EQ(dialog.ed_ip->selectedText(), "qvr.example");
    EXPECT_NE(dialog.ed_ip->palette().color(QPalette::Base), normal);
    EXPECT_TRUE(dialog.ed_ip->accessibleDescription().startsWith("Rejected"));

    QTest::keyClicks(dialog.ed_ip, "127.0.0.9");
    EXPECT_EQ(dialog.ed_ip->palette().color(QPalette::Base), normal);
    EXPECT_FALSE(dialog.ed_ip->accessibleDescription().startsWith("Rejected"));
    dialog.bt_done->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(server().ip, "127.0.0.9");
}

TEST_F(Srvconfig, EnterPressesDoneWhileCancelAndEscapeNeverReact) {
    Tfrm_server dialog(server());
    dialog.show();
    EXPECT_FALSE(dialog.bt_cancel->isEnabled());
    dialog.bt_cancel->click();
    EXPECT_TRUE(dialog.isVisible());
    dialog.ed_ip->setText("127.0.0.2");
    QTest::keyClick(dialog.ed_ip, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.ed_ip->text(), "127.0.0.2");
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.ed_port, &enter);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(Srvconfig, ConfirmedGeometryIsWhereTheNextShowingOpens) {
    {
        // Pressing Done puts the place and size into the settings, which outlive this block. The
        // second dialog can only know them from there.
        Tfrm_server dialog(server());
        dialog.show();
        dialog.move(70, 80);
        dialog.resize(450, 220);
        dialog.bt_done->click();
    }
    Tfrm_server again(server());
    again.show();
    EXPECT_EQ(again.pos(), QPoint(70, 80));
    EXPECT_EQ(again.size(), QSize(450, 220));
}

TEST_F(Srvconfig, AStoredPlaceOffEveryScreenIsCentredAPartlyVisibleOneIsKept) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // QRect::center rounds down, hence the added pixel. On a screen 1920 wide at 0 the centre is
    // 959, and 959 - 225 + 1 = 735, which is (1920 - 450) / 2.
    const QPoint centred = screen.center() - QPoint(450 / 2, 220 / 2) + QPoint(1, 1);
    struct Case {
        const char* name;
        QPoint stored;
        QPoint shown;
    };
    // The first place starts 300 px beyond the right edge, so nothing of the dialog would be seen.
    // The second begins 100 px above the top, which leaves 120 of its 220 px in height visible.
    const Case cases[] = {
        {"a monitor that is gone", {screen.right() + 300, 50}, centred},
        {"partly above the top", {60, -100}, {60, -100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().srvset_left = c.stored.x();
        server().srvset_top = c.stored.y();
        server().srvset_width = 450;
        server().srvset_height = 220;
        Tfrm_server dialog(server());
        dialog.show();
        // The distances in x and y are added, so one pixel of rounding is allowed in one direction
        // only.
        EXPECT_LE((dialog.pos() - c.shown).manhattanLength(), 1);
    }
}

TEST_F(Srvconfig, ApplyLoopShowsTheDialogAgainUntilTheSocketTakesTheValues) {
    rig.socket.active = true;  // a connection still open: the socket refuses
    int showings = 0;
    // A named std::function, because the action has to hand itself to when_modal again for the
    // second showing.
    std::function<void(QWidget*)> confirm = [&](QWidget* modal) {
        auto* dialog = static_cast<Tfrm_server*>(modal);
        ++showings;
        if (showings == 1) {
            dialog->ed_ip->setText("127.0.0.1");
            dialog->ed_port->setText("17001");
        } else {
            EXPECT_EQ(dialog->ed_ip->text(), "127.0.0.1");  // refilled with what was typed
            rig.socket.active = false;
        }
        // Queued only in the first showing. A poll left over after the second could run when the
        // locals captured here are gone.
        if (showings == 1) when_modal(confirm);  // for the second showing
        dialog->bt_done->click();
    };
    when_modal(confirm);
    EXPECT_TRUE(run_server_locations(server(), rig.socket, nullptr));
    EXPECT_EQ(showings, 2);
    // One refusal gives one box: the first Done meets the active socket, the second finds it free
    // and ends the loop.
    ASSERT_EQ(rig.app.boxes.size(), 1u);
    EXPECT_EQ(rig.app.boxes[0].caption, "Socket error");
    EXPECT_EQ(rig.socket.address, "127.0.0.1");
    EXPECT_EQ(rig.socket.port, 17001);
}

TEST_F(Srvconfig, ApplyLoopTakesNothingWhenClosedOtherwise) {
    server().port = 4000;
    when_modal([](QWidget* modal) {
        static_cast<Tfrm_server*>(modal)->ed_port->setText("5000");
        // Closing the window does not count as Done, so the typed 5000 is dropped and the caller
        // gets false.
        modal->close();
    });
    EXPECT_FALSE(run_server_locations(server(), rig.socket, nullptr));
    EXPECT_EQ(server().port, 4000);
}

}  // namespace
