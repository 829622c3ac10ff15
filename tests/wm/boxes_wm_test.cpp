// Message boxes under a window manager: a box raised while a dialog is in front stands
// centred over that dialog, not over the main window.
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

}  // namespace
