// The login dialog: what it shows, where the focus goes, and what "&OK" takes.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>
#include <string>

#include "windows/Tfrm_passwddlg.h"
#include "windows/dialog_controls.h"

namespace {

// Checks a dialog that works on two strings of its caller: it fills its fields from them when
// built and writes them back when accepted. Tests of focus show the dialog and wait until it is
// active. Tests of the result call exec, which blocks, so the keystrokes are queued on a zero
// timer beforehand and run inside exec's own event loop.
TEST(LoginDialog, LayoutCaptionAndFieldLimits) {
    std::string name, password;
    Tfrm_passwddlg dialog(name, password);
    EXPECT_EQ(dialog.windowTitle(), "QV user accounting");
    // 196 x 114, wider only by what the captions need beyond the layout's room (58 px,
    // the fields at 68), or by what the title bar needs for the whole caption (the
    // controls then stay in the middle): a caption is never cut and never runs under
    // its field.
    EXPECT_EQ(dialog.height(), 114);
    // 181 is the bevel's width in the 196 pixel layout; whatever it has beyond that is what the
    // captions needed. A bevel of 190 pixels gives a dialog of 205.
    const int for_captions = 196 + dialog.Bevel1->width() - 181;
    EXPECT_EQ(dialog.width(), std::max(for_captions, title_bar_width(&dialog)));
    // 60 is the field's place counted from the bevel, and it moves right by as much as the bevel
    // has grown: with a bevel of 190 pixels it is 69.
    EXPECT_EQ(dialog.ed_name->x() - dialog.Bevel1->x(), 60 + (dialog.Bevel1->width() - 181));
    // Left margin against right margin. The - 1 is there because QRect::right() is the last column
    // inside, and one pixel of difference is allowed for an odd remainder that cannot be halved.
    EXPECT_LE(std::abs(dialog.Bevel1->x() - (dialog.width() - dialog.Bevel1->geometry().right() - 1)), 1);
    for (QLabel* caption : {dialog.Label6, dialog.Label7}) {
        EXPECT_GE(caption->width(), caption->sizeHint().width());
        EXPECT_LT(caption->geometry().right(), dialog.ed_name->x());
    }
    EXPECT_EQ(dialog.ed_name->maxLength(), 16);
    EXPECT_EQ(dialog.ed_passwd->maxLength(), 16);
    EXPECT_EQ(dialog.ed_passwd->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(dialog.bt_ok->isDefault());
    EXPECT_EQ(dialog.Label6->buddy(), dialog.ed_name);
    EXPECT_EQ(dialog.Label7->buddy(), dialog.ed_passwd);
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
}

TEST(LoginDialog, WithAStoredNameTheFocusGoesToThePasswordWithItsTextSelected) {
    std::string name = "alice", password = "secret";
    Tfrm_passwddlg dialog(name, password);
    dialog.show();
    // A widget has the keyboard focus only while its window is active, so the focus checks would
    // fail before this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_EQ(dialog.ed_name->text(), "alice");
    EXPECT_EQ(dialog.ed_passwd->text(), "secret");
    EXPECT_TRUE(dialog.ed_passwd->hasFocus());
    EXPECT_EQ(dialog.ed_passwd->selectionStart(), 0);
    EXPECT_EQ(dialog.ed_passwd->selectedText(), "secret");
    QTest::keyClicks(dialog.ed_passwd, "new");  // typing replaces the selection
    EXPECT_EQ(dialog.ed_passwd->text(), "new");
}

TEST(LoginDialog, AStoredPasswordLongerThanTheTypingLimitIsSentWhole) {
    // Both texts have 20 characters, and a field limited to 16 cuts what is set into it. Writing
    // the field back untouched would turn the name into "a-twenty-char-na".
    std::string name = "a-twenty-char-name!!", password = "twenty-chars-secret!";
    // The dialog writes to name and password themselves, so copies are needed to compare with.
    const std::string stored_name = name, stored_password = password;
    Tfrm_passwddlg dialog(name, password);
    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(dialog.ed_passwd, Qt::Key_Return); });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(name, stored_name);
    EXPECT_EQ(password, stored_password);
}

TEST(LoginDialog, WithoutANameTheFocusStartsInTheNameField) {
    std::string name, password;
    Tfrm_passwddlg dialog(name, password);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    EXPECT_TRUE(dialog.ed_name->hasFocus());
}

TEST(LoginDialog, EnterTakesTheTypedTextsOtherClosingKeepsTheOldOnes) {
    std::string name = "old", password = "oldpw";
    {
        // The inner scope destroys this dialog before the second one is built on the strings it
        // has changed.
        Tfrm_passwddlg dialog(name, password);
        QTimer::singleShot(0, &dialog, [&] {
            dialog.ed_name->setText("bob");
            dialog.ed_passwd->setText("pw2");
            QTest::keyClick(dialog.ed_passwd, Qt::Key_Return);  // the default button
        });
        EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    }
    EXPECT_EQ(name, "bob");
    EXPECT_EQ(password, "pw2");

    Tfrm_passwddlg dialog(name, password);
    QTimer::singleShot(0, &dialog, [&] {
        dialog.ed_name->setText("mallory");
        QTest::keyClick(dialog.ed_name, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    // The name was edited before Escape, so "bob" shows that a rejected dialog writes nothing
    // back.
    EXPECT_EQ(name, "bob");
    EXPECT_EQ(password, "pw2");
}

}  // namespace
