// The application services' boxes when nobody may be there to answer, and closing the
// boxes that are open (the exit from a signal).

#include "platform/qt/qt_app_services.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <vector>

namespace {

std::vector<QMessageBox*> visible_boxes() {
    std::vector<QMessageBox*> boxes;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) boxes.push_back(box);
    return boxes;
}

// Unattended, nothing opens: a box returns at once and a question is answered no.
TEST(QtAppServicesUnattended, BoxesOpenNothingAndAQuestionIsAnsweredNo) {
    Tqt_app_services app;
    app.set_unattended();
    EXPECT_TRUE(app.unattended());
    int opened = 0;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QMessageBox* box : visible_boxes()) {
            ++opened;
            box->done(QMessageBox::Yes);
        }
    });
    look.start(10);
    app.message_box("Unable to cleanly disconnect from the server.", "connection warning");
    EXPECT_FALSE(app.ask_yes_no("Do you really want to shutdown the server?", "QV Server shutdown"));
    EXPECT_EQ(opened, 0);
}

// Boxes open inside each other: closing them returns each as its OK (a question: no), the
// innermost first, and leaves none open.
TEST(QtAppServicesUnattended, CloseBoxesEndsEveryOpenBoxAsItsOkOrNo) {
    Tqt_app_services app;
    bool answer = true;
    bool inner_returned = false;
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            ASSERT_EQ(visible_boxes().size(), 2u);
            app.close_boxes();
        });
        app.message_box("inner", "socket error");
        inner_returned = true;
    });
    answer = app.ask_yes_no("outer", "QV Server shutdown");
    EXPECT_TRUE(inner_returned);
    EXPECT_FALSE(answer);
    EXPECT_TRUE(visible_boxes().empty());
    app.close_boxes();  // none open: nothing happens
}

}  // namespace
