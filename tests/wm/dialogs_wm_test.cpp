// The two configuration dialogs under a window manager that draws frames: where they
// open again after "Do&ne", and which title-bar functions the window manager offers.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <ostream>

#include "tests/widgets/settings_fixture.h"
#include "tests/wm/wm_session.h"
#include "windows/frm_clientcfg.h"
#include "windows/frm_srvconfig.h"

inline void PrintTo(const QPoint& p, std::ostream* out) { *out << "(" << p.x() << ", " << p.y() << ")"; }

namespace {

bool framed(const QWidget& window) { return !window_property(window, "_NET_FRAME_EXTENTS").isEmpty(); }

// Runs the dialog modally and presses its Done once the window manager has framed it
// where it was asked to (or after a generous wait); gives back where its frame stood.
QPoint confirm_once(QDialog& dialog, QPushButton* done, QPoint expected) {
    QPoint frame;
    QTimer::singleShot(0, &dialog, [&] {
        wait_until([&] {
            if (!dialog.isVisible() || !framed(dialog)) return false;
            frame = frame_top_left(dialog);
            return frame == expected;
        });
        done->click();
    });
    dialog.exec();
    return frame;
}

class DialogsUnderAWindowManager : public ::testing::Test {
protected:
    void SetUp() override { SKIP_WITHOUT_WINDOW_MANAGER(); }
    Tsettings_rig rig;
    std::unique_ptr<Tsettings> settings = rig.open();
};

TEST_F(DialogsUnderAWindowManager, ServerLocationsOpenWhereDoneLeftThem) {
    Tserver_settings& server = *settings->server_settings;
    server.srvset_left = 300;
    server.srvset_top = 280;
    server.srvset_width = 450;
    server.srvset_height = 220;
    std::vector<QPoint> frames;
    for (int round = 0; round < 3; ++round) {
        Tfrm_server dialog(server);
        frames.push_back(confirm_once(dialog, dialog.bt_done, {300, 280}));
        SCOPED_TRACE(round);
        EXPECT_EQ(server.srvset_left, 300);
        EXPECT_EQ(server.srvset_top, 280);
        EXPECT_EQ(server.srvset_width, 450);
        EXPECT_EQ(server.srvset_height, 220);
    }
    for (const QPoint& frame : frames)
        EXPECT_EQ(frame, QPoint(300, 280));
}

TEST_F(DialogsUnderAWindowManager, ClientConfigurationOpensWhereDoneLeftIt) {
    settings->cfg_left = 320;
    settings->cfg_top = 260;
    for (int round = 0; round < 3; ++round) {
        Tfrm_clientconfig dialog(*settings);
        const QPoint frame = confirm_once(dialog, dialog.bt_done, {320, 260});
        SCOPED_TRACE(round);
        EXPECT_EQ(frame, QPoint(320, 260));
        EXPECT_EQ(settings->cfg_left, 320);
        EXPECT_EQ(settings->cfg_top, 260);
    }
}

QString wm_state(const QWidget& window) { return window_property(window, "WM_STATE"); }

// Counts the window states a widget went through.
class Tstate_log : public QObject {
public:
    explicit Tstate_log(QWidget* watched) { watched->installEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange && static_cast<QWidget*>(watched)->isMinimized()) ++minimized;
        return false;
    }
    int minimized = 0;
};

TEST_F(DialogsUnderAWindowManager, TitleBarsAskForMoveResizeAndCloseAndAMinimizeIsUndone) {
    QWidget owner;
    owner.setWindowTitle("owner");
    owner.setGeometry(500, 400, 200, 100);
    owner.show();
    ASSERT_TRUE(wait_until([&] { return framed(owner); }));
    Tfrm_server server(*settings->server_settings, &owner);
    Tfrm_clientconfig client(*settings, &owner);
    for (QDialog* dialog : {static_cast<QDialog*>(&server), static_cast<QDialog*>(&client)}) {
        SCOPED_TRACE(dialog->windowTitle().toStdString());
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        ASSERT_TRUE(wait_until([&] { return framed(*dialog); }));
        // The frame hints: functions move, resize and close; no minimize or maximize
        // buttons among the decorations (flags, functions, decorations).
        const QStringList hints =
            window_property(*dialog, "_MOTIF_WM_HINTS").section('=', 1).split(',', Qt::SkipEmptyParts);
        ASSERT_GE(hints.size(), 3);
        EXPECT_EQ(hints[1].trimmed().toUInt(nullptr, 16), 0x02u | 0x04u | 0x20u);
        EXPECT_EQ(hints[2].trimmed().toUInt(nullptr, 16) & (0x20u | 0x40u), 0u);

        // The window manager's own minimize button (openbox keeps it) is undone, and the
        // owner, iconified with its modal dialog, comes back.
        Tstate_log states(dialog);
        ASSERT_TRUE(wait_until([&] { return frame_top_left(*dialog) == dialog->frameGeometry().topLeft(); }));
        const QPoint frame = dialog->frameGeometry().topLeft();
        const int right = frame.x() + dialog->frameGeometry().width();  // minimize: third from the right
        // A click that lands while the window manager is still laying out the frame is
        // lost: click again, a few times at most.
        for (int click = 0; click < 10 && states.minimized == 0; ++click) {
            ASSERT_TRUE(xdotool({"mousemove", QString::number(right - 42), QString::number(frame.y() + 9), "sleep",
                                 "0.2", "click", "1"}));
            wait_until([&] { return states.minimized > 0; }, 3000);
        }
        ASSERT_GT(states.minimized, 0) << "the window manager did not minimize";
        EXPECT_TRUE(wait_until([&] {
            return wm_state(*dialog).contains("Normal") && wm_state(owner).contains("Normal") && dialog->isVisible() &&
                   !dialog->isMinimized();
        })) << wm_state(*dialog).toStdString()
            << " / " << wm_state(owner).toStdString();
        dialog->hide();
    }
}

}  // namespace
