// Message boxes under a window manager: a box raised while a dialog is in front stands
// centred over that dialog, not over the main window; notices are one box per kind, and
// the boxes of the start-up wait for the main window instead of holding it back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include "platform/qt/qt_app_services.h"
#include "tests/wm/wm_session.h"

namespace {

TEST(BoxesUnderAWindowManager, AValidationBoxIsCentredOverTheDialogThatRaisedIt) {
    SKIP_WITHOUT_WINDOW_MANAGER();
    QWidget main_window;
    main_window.setGeometry(40, 40, 300, 180);
    main_window.show();
    Tqt_app_services app;
    app.set_main_window(&main_window);

    QDialog dialog(&main_window);
    dialog.setGeometry(560, 360, 400, 300);
    QRect box_frame;
    QTimer::singleShot(0, &dialog, [&] {
        wait_until([&] { return dialog.isVisible() && !window_property(dialog, "_NET_FRAME_EXTENTS").isEmpty(); });
        QTimer::singleShot(0, &dialog, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Once the window manager has framed it where Qt has it.
            if (box && wait_until([&] {
                    return !window_property(*box, "_NET_FRAME_EXTENTS").isEmpty() &&
                           frame_top_left(*box) == box->frameGeometry().topLeft();
                }))
                box_frame = box->frameGeometry();
            if (box) box->accept();
        });
        app.message_box("The port needs to be a number.", "Bad port number");  // raised from inside the dialog
        dialog.accept();
    });
    dialog.exec();
    ASSERT_TRUE(box_frame.isValid());
    const QPoint offset = box_frame.center() - dialog.frameGeometry().center();
    // Within half a title bar: the box is placed before the window manager has framed it.
    EXPECT_LE(offset.manhattanLength(), 12) << offset.x() << "," << offset.y();
}

std::vector<QMessageBox*> shown_boxes(const QString& caption) {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->windowTitle() == caption)
            boxes.push_back(box);
    return boxes;
}

TEST(BoxesUnderAWindowManager, ANoticeOfAKindAlreadyOpenBringsThatBoxUpToDate) {
    SKIP_WITHOUT_WINDOW_MANAGER();
    QWidget main_window;
    main_window.setGeometry(40, 40, 300, 180);
    main_window.show();
    Tqt_app_services app;
    app.set_main_window(&main_window);
    const QString calls = QStringLiteral("QVT, incoming isdn call");

    app.notice_box("first -> 1: a b c d", calls.toStdString());
    ASSERT_TRUE(wait_until([&] { return shown_boxes(calls).size() == 1; }));
    QMessageBox* box = shown_boxes(calls).front();
    EXPECT_EQ(box->text(), "first -> 1: a b c d");
    EXPECT_EQ(box->informativeText(), "") << "one call: the box as it always was";
    app.notice_box("second -> 2: a b c d", calls.toStdString());
    app.notice_box("third -> 3: a b c d", calls.toStdString());
    app.notice_box("ISDN channel operation failed.", "QVR message");  // another kind, its own box

    ASSERT_EQ(shown_boxes(calls), std::vector<QMessageBox*>{box});
    EXPECT_EQ(box->text(), "third -> 3: a b c d");
    EXPECT_TRUE(box->informativeText().startsWith("3 ")) << box->informativeText().toStdString();
    EXPECT_EQ(app.notice_count(calls), 3);
    EXPECT_EQ(shown_boxes("QVR message").size(), 1u);

    // Once closed, the next one opens a box of its own again.
    box->close();
    ASSERT_TRUE(wait_until([&] { return shown_boxes(calls).empty(); }));
    app.notice_box("fourth -> 4: a b c d", calls.toStdString());
    ASSERT_TRUE(wait_until([&] { return shown_boxes(calls).size() == 1; }));
    EXPECT_EQ(shown_boxes(calls).front()->text(), "fourth -> 4: a b c d");
    EXPECT_EQ(shown_boxes(calls).front()->informativeText(), "");
    for (const char* caption : {"QVR message", "QVT, incoming isdn call"})
        for (QMessageBox* open : shown_boxes(caption))
            open->close();
}

TEST(BoxesUnderAWindowManager, BoxesBeforeTheMainWindowIsShownWaitForItWithoutHoldingTheStart) {
    SKIP_WITHOUT_WINDOW_MANAGER();
    QWidget main_window;
    main_window.setWindowTitle("QVT - ISDN");
    main_window.setGeometry(40, 40, 300, 180);
    Tqt_app_services app;
    app.set_main_window(&main_window);

    bool returned = false;
    QTimer::singleShot(0, &main_window, [&] { returned = true; });
    app.message_box("The value \"maxtput\" has the wrong type.", "Settings file");  // would wait for OK
    EXPECT_FALSE(returned) << "it returned at once, without a nested loop";
    EXPECT_TRUE(shown_boxes("Settings file").empty()) << "nothing before the main window";

    main_window.show();
    ASSERT_TRUE(wait_until([&] { return shown_boxes("Settings file").size() == 1; }));
    QMessageBox* box = shown_boxes("Settings file").front();
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->parentWidget(), &main_window) << "it stands over the main window";
    box->close();
}

}  // namespace
