// Every widget of every window carries its control's name as its object name, once per
// window, so that tests and tools find it with findChild by name.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>

#include "tests/widgets/window_gallery.h"

namespace {

// The parts Qt builds inside its own controls (a combo box's list, a scroll area's bars)
// are not ours to name.
bool inside_a_qt_control(const QWidget* widget, const QWidget* window) {
    // The menu bar keeps a menu of its own for the entries that do not fit.
    if (auto* menu = qobject_cast<const QMenu*>(widget))
        if (auto* bar = qobject_cast<const QMenuBar*>(menu->parentWidget()))
            if (!bar->actions().contains(menu->menuAction())) return true;
    for (const QWidget* up = widget->parentWidget(); up && up != window; up = up->parentWidget())
        if (qobject_cast<const QComboBox*>(up) || qobject_cast<const QAbstractScrollArea*>(up) ||
            qobject_cast<const QLineEdit*>(up) || qobject_cast<const QAbstractSpinBox*>(up) ||
            qobject_cast<const QTabBar*>(up))
            return true;
    return false;
}

TEST(ObjectNames, EveryWidgetOfEveryWindowIsNamedOnce) {
    Twindow_gallery gallery;
    for (auto [name, window] : gallery.windows()) {
        SCOPED_TRACE(name);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(window->objectName().isEmpty()) << "the window itself";
        QMap<QString, int> seen;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            if (inside_a_qt_control(widget, window) || widget->objectName().startsWith(QLatin1String("qt_"))) continue;
            EXPECT_FALSE(widget->objectName().isEmpty())
                << widget->metaObject()->className() << " in " << qPrintable(widget->parentWidget()->objectName());
            if (!widget->objectName().isEmpty()) ++seen[widget->objectName()];
        }
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << qPrintable(it.key()) << " names more than one widget";
    }
}

}  // namespace
