// What a screen reader gets from every window, through Qt's accessibility interfaces:
// every control has a name and a description, no label is announced as a bare figure,
// and the colour-only status panels say in words what state their colour shows.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QRegularExpression>
#include <QTabBar>

#include "tests/widgets/window_gallery.h"

namespace {

// These roles must carry a description as well as a name. PushButton and Button are the same value
// in Qt, so a panel that reports itself as a Button counts as a control too.
bool is_control(QAccessible::Role role) {
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::ProgressBar: return true;
    default: return false;
    }
}

// EXPECT_NE records a missing interface without ending the test, so null can come back to the
// caller. Qt's cache owns the interface; callers must not delete it.
QAccessibleInterface* accessible(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    EXPECT_NE(iface, nullptr) << object->metaObject()->className();
    return iface;
}

// The class name is added because a widget without an object name would otherwise be
// unidentifiable in a failure message.
QString who(QWidget* widget) {
    return QStringLiteral("%1 (%2)").arg(widget->objectName(), QLatin1String(widget->metaObject()->className()));
}

TEST(Accessibility, EveryControlOfEveryWindowHasANameAndADescription) {
    Twindow_gallery gallery;
    for (auto [name, window] : gallery.windows()) {
        SCOPED_TRACE(name);
        ASSERT_NE(window, nullptr);
        int controls = 0;
        // findChildren goes down through all levels and takes hidden widgets too, so pages that
        // are not showing are checked as well.
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // The tab bar's own scroll buttons are Qt's, not ours.
            if (qobject_cast<QTabBar*>(widget->parentWidget())) continue;
            QAccessibleInterface* iface = accessible(widget);
            if (!iface) continue;
            auto* label = qobject_cast<QLabel*>(widget);
            const bool control = is_control(iface->role());
            if (!control && !label) continue;
            // Labels count here along with controls, even a silent one that the next check skips.
            // The count only proves that the loop found something to look at.
            ++controls;
            // A plain label's text is its name; one without text or picture says nothing.
            if (label && !control && label->text().isEmpty() && label->pixmap().isNull()) continue;
            // A name made only of spaces is as useless to a listener as none, hence the trimming.
            EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty()) << qPrintable(who(widget));
            if (control) {
                EXPECT_FALSE(iface->text(QAccessible::Description).trimmed().isEmpty()) << qPrintable(who(widget));
            }
        }
        // Without this, a window in which no widget was recognised would pass with nothing
        // checked.
        EXPECT_GT(controls, 0);
    }
}

TEST(Accessibility, NoLabelIsAnnouncedAsABareFigure) {
    Twindow_gallery gallery;
    // Anchored at both ends, so a single letter is enough to escape it: "1:23:45" and "0" match,
    // "calls: 0" does not. The plus keeps an empty name from matching.
    const QRegularExpression figure(QStringLiteral("^[0-9:.,\\s]+$"));
    for (auto [name, window] : gallery.windows()) {
        SCOPED_TRACE(name);
        for (QLabel* label : window->findChildren<QLabel*>()) {
            // A label with a picture stays in even when its text is empty, since its name can
            // still be announced.
            if (label->pixmap().isNull() && label->text().isEmpty()) continue;
            const QString announced = accessible(label)->text(QAccessible::Name);
            EXPECT_FALSE(figure.match(announced).hasMatch()) << qPrintable(who(label)) << ": " << qPrintable(announced);
        }
    }
}

// The labels are given bare figures, and the accessible name must put the words in front. Three
// rows use figures set here; the calls and upload rows rely on the zero the gallery starts with.
TEST(Accessibility, FigureLabelsSayWhatTheyShowWithTheFigure) {
    Twindow_gallery gallery;
    gallery.main.set_label(Ttraffic_label::lb_down, "7012");
    gallery.main.set_online_time("1:23:45");
    gallery.srvstat.set_label(Tsrvstat_label::lb_online, "2");
    const struct {
        const char* row;
        QLabel* label;
        const char* name;
    } rows[] = {
        {"main window download rate", gallery.main.lb_down, "download rate: 7012"},
        {"main window online time", gallery.main.sb_panel[0], "online time: 1:23:45"},
        {"main window calls", gallery.main.lb_calls, "calls: 0"},
        {"server status clients online", gallery.srvstat.lb_online, "clients online: 2"},
        {"mini display upload total", gallery.minidisp.window()->lb_tup, "uploaded: 0"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        QAccessibleInterface* iface = accessible(r.label);
        // Compared in full, so the wording and the figure must both be right: "7012" has to come
        // out as "download rate: 7012".
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(r.name));
        EXPECT_FALSE(iface->text(QAccessible::Description).isEmpty());
    }
}

TEST(Accessibility, StatusPanelsDescribeTheStateTheirColourShows) {
    Twindow_gallery gallery;
    Tfrm_qvrmain& main = gallery.main;
    gallery.status.set_line_state(ls_established);
    gallery.status.set_client_state(cs_online);
    QAccessibleInterface* panel = accessible(main.pn_statuscolor);
    QAccessibleInterface* lamp = accessible(gallery.minidisp.window()->pn_stat_1);
    const QString off = QStringLiteral("client ONLINE, line ESTABLISHED, automatic hangup off");
    EXPECT_EQ(panel->text(QAccessible::Description), off);
    EXPECT_EQ(lamp->text(QAccessible::Description), off);

    // The panel is the automatic hangup switch too: its press action is the click.
    ASSERT_EQ(panel->role(), QAccessible::Button);
    ASSERT_NE(panel->actionInterface(), nullptr);
    panel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(main.mn_client_autohangup->isChecked());
    EXPECT_EQ(panel->text(QAccessible::Description),
              QStringLiteral("client ONLINE, line ESTABLISHED, automatic hangup on"));

    gallery.status.set_client_state(cs_disconnected);
    gallery.status.set_line_state(ls_closed);
    EXPECT_EQ(lamp->text(QAccessible::Description),
              QStringLiteral("client disconnected, line closed, automatic hangup on"));
}

TEST(Accessibility, MiniDisplaySwitchSaysWhetherAutomaticHangupIsOn) {
    Twindow_gallery gallery;
    Tbare_status status;
    Tfake_main_window host;  // toggles the switch and syncs the mini display, as the real one
    host.status = &*status;
    Tfake_minidisp_env env;
    env.main = &host;
    env.shown = &*status;
    TMinidispSupport controller(env);
    host.controller = &controller;
    controller.show();
    QAccessibleInterface* toggle = accessible(controller.window()->pn_autohup_switch);
    EXPECT_EQ(toggle->text(QAccessible::Description), QStringLiteral("automatic hangup off"));
    toggle->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(host.autohangup_toggles, 1);
    EXPECT_EQ(toggle->text(QAccessible::Description), QStringLiteral("automatic hangup on"));
}

}  // namespace
