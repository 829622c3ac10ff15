/*
 * Builds a window of absolutely placed widgets once, in the constructor, and keeps pointers to the
 * few that change, so that show_report can overwrite their texts and bar values in place. Nothing
 * is connected to the menu entries or buttons, and no earlier report is remembered: each call
 * replaces all the figures it is given. The widgets belong to their Qt parents, so the kept
 * pointers hold for as long as the window lives. A QApplication must exist before the window is
 * made.
 */
#pragma once
// The floors of the benchmarks: the main window's widget tree (menus, buttons, state panel,
// traffic group with its labels and bars, calls box, status bar, icon and tray icon) built
// with Qt Widgets alone and no logic, and the plain figures of a traffic report written
// into it. What qvt does beyond this is what its own figures add.

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <algorithm>

class Tfloor_window final : public QMainWindow {
public:
    Tfloor_window() {
        setWindowTitle(QStringLiteral("QVT - ISDN"));
        setWindowIcon(QIcon(QStringLiteral(":/qvt/qvt.svg")));
        QFont font(QStringLiteral("MS Sans Serif"));
        font.setStyleHint(QFont::SansSerif);
        font.setPixelSize(11);
        // Set before any child exists: children inherit it, and label() measures its text at once,
        // so a later change would leave widths taken from another font. The size is in pixels to
        // match the pixel coordinates below.
        setFont(font);
        auto* client = new QWidget(this);
        setCentralWidget(client);
        const auto button = [&](const QString& text, QRect at) {
            auto* b = new QPushButton(text, client);
            b->setGeometry(at);
            return b;
        };
        button(QStringLiteral("&online"), {8, 8, 57, 25})->setEnabled(false);
        button(QStringLiteral("o&ffline"), {8, 40, 57, 25})->setEnabled(false);
        auto* state = new QLabel(client);
        state->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        state->setAutoFillBackground(true);
        state->setGeometry(8, 72, 57, 17);
        auto* group = new QGroupBox(client);
        group->setGeometry(75, 3, 246, 86);
        // A width of 0 means as wide as the text needs now. Labels whose text changes later get a
        // fixed width, since nothing measures them again.
        const auto label = [](QWidget* parent, const QString& text, int left, int top, int width = 0) {
            auto* l = new QLabel(text, parent);
            l->setGeometry(left, top, width > 0 ? width : l->sizeHint().width(), 13);
            return l;
        };
        // Right-aligned in a fixed 80 pixels, so longer numbers grow to the left and keep clear of
        // the unit: a value at 7 ends at 87, its unit starts at 94.
        const auto value = [&](int left, int top) {
            QLabel* l = label(group, QStringLiteral("0"), left, top, 80);
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return l;
        };
        // The range of 0 to 100 is the one show_report clamps its percentages to.
        const auto bar = [&](int left, int top) {
            auto* b = new QProgressBar(group);
            b->setRange(0, 100);
            b->setValue(0);
            b->setTextVisible(false);
            b->setGeometry(left, top, 104, 9);
            return b;
        };
        label(group, QStringLiteral("download"), 6, 9);
        label(group, QStringLiteral("upload"), 132, 9);
        lb_down = value(7, 23);
        lb_up = value(133, 23);
        pb_down = bar(7, 38);
        pb_up = bar(133, 38);
        lb_downl = value(7, 52);
        lb_upl = value(133, 52);
        lb_tdown = value(7, 67);
        lb_tup = value(133, 67);
        for (int top : {23, 52}) {
            label(group, QStringLiteral("B/s"), 94, top);
            label(group, QStringLiteral("B/s"), 220, top);
        }
        label(group, QStringLiteral("KB"), 94, 67);
        label(group, QStringLiteral("KB"), 220, 67);
        (new QComboBox(client))->setGeometry(8, 96, 313, 21);
        button(QStringLiteral("&Clear"), {8, 124, 57, 17});
        auto* calls = new QFrame(client);
        calls->setFrameStyle(QFrame::Panel | QFrame::Raised);
        calls->setGeometry(240, 124, 81, 17);
        label(calls, QStringLiteral("calls:"), 3, 2);
        label(calls, QStringLiteral("0"), 33, 2, 43);
        auto* status = new QWidget(client);
        status->setGeometry(0, 145, 325, 19);
        const QString texts[3] = {QStringLiteral("0:00:00"), QStringLiteral("disconnected"), QStringLiteral("closed")};
        const int widths[3] = {60, 130, 133};
        // The step reads widths[i] before i moves on, giving left edges of 0, 62 and 194; the
        // other order would use the wrong width and read past the array.
        for (int i = 0, left = 0; i < 3; left += widths[i] + 2, ++i) {
            panels[i] = new QLabel(texts[i], status);
            panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            panels[i]->setGeometry(left, 1, widths[i], 18);
        }
        QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
        file->addAction(QStringLiteral("&Server locations..."));
        file->addAction(QStringLiteral("&Configure client..."))->setShortcut(QKeySequence(Qt::Key_F2));
        file->addSeparator();
        file->addAction(QStringLiteral("E&xit"));
        QMenu* menu_client = menuBar()->addMenu(QStringLiteral("&Client"));
        for (const char* text : {"Automatic &online", "&Automatic hangup", "&2 ISDN channels", "&Mini Display",
                                 "Popup message on incoming &ISDN calls"})
            menu_client->addAction(QString::fromLatin1(text))->setCheckable(true);
        menu_client->addAction(QStringLiteral("Usage &history..."));
        QMenu* server = menuBar()->addMenu(QStringLiteral("&Server"));
        server->addAction(QStringLiteral("&Status..."))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
        server->addAction(QStringLiteral("S&hutdown"));
        server->addSeparator();
        server->addAction(QStringLiteral("&Connect"));
        server->addAction(QStringLiteral("&Disconnect"));
        menuBar()->addAction(QStringLiteral("&About"));
        // Parented to the window because setContextMenu does not take ownership of the menu.
        auto* tray_menu = new QMenu(this);
        for (const char* text : {"&Online", "O&ffline", "&MiniDisp", "&Restore", "E&xit"})
            tray_menu->addAction(QString::fromLatin1(text));
        // Reuses the icon set at the top. The constructor does not show the tray icon, which stays
        // hidden until a caller does.
        tray = new QSystemTrayIcon(windowIcon(), this);
        tray->setContextMenu(tray_menu);
        // 210 - 46 is 164, the bottom edge of the status strip (145 + 19); the menu bar takes its
        // height on top of that. Its hint is read last, once the menus are filled.
        resize(333, 210 - 46 + menuBar()->sizeHint().height());
    }

    // A report's figures, as plain as they come: a number per label, a share per bar.
    void show_report(int down_rate, int down_rate_l, int down_bytes, int up_rate, int up_rate_l, int up_bytes,
                     int online_secs, int full_scale) {
        lb_down->setText(QString::number(down_rate));
        lb_downl->setText(QString::number(down_rate_l));
        // Whole kilobytes, rounded down: 2047 bytes show as 1.
        lb_tdown->setText(QString::number(down_bytes / 1024));
        lb_up->setText(QString::number(up_rate));
        lb_upl->setText(QString::number(up_rate_l));
        lb_tup->setText(QString::number(up_bytes / 1024));
        // Multiplied before dividing, as integer division would otherwise lose the share: 4000 of
        // 16000 gives 25, not 0. A rate above full scale stops at 100. full_scale must not be
        // zero.
        pb_down->setValue(std::clamp(down_rate * 100 / full_scale, 0, 100));
        pb_up->setValue(std::clamp(up_rate * 100 / full_scale, 0, 100));
        // Hours are neither padded nor wrapped at a day: 3725 seconds give 1:02:05, 90000 give
        // 25:00:00.
        panels[0]->setText(QStringLiteral("%1:%2:%3")
                               .arg(online_secs / 3600)
                               .arg(online_secs / 60 % 60, 2, 10, QLatin1Char('0'))
                               .arg(online_secs % 60, 2, 10, QLatin1Char('0')));
    }

    QLabel* lb_down;
    QLabel* lb_up;
    QLabel* lb_downl;
    QLabel* lb_upl;
    QLabel* lb_tdown;
    QLabel* lb_tup;
    QProgressBar* pb_down;
    QProgressBar* pb_up;
    // Left to right; show_report rewrites only the first, the others keep their initial texts.
    QLabel* panels[3];
    QSystemTrayIcon* tray;
};
