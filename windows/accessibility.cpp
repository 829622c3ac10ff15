/*
 * Gives chosen labels a screen reader interface of their own in place of Qt's. Marking a label
 * attaches a child object with the extra data and makes sure that a factory is installed; the
 * factory builds the custom interface for labels with such a child and leaves other objects to Qt.
 * The interface puts its texts together at each query and offers a press action when a callback
 * was given.
 */
#include "windows/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QLabel>

namespace {

// Carried by a marked label as a child object, so it lives and dies with the label.
class Taccessible_mark final : public QObject {
public:
    Taccessible_mark(QLabel* label, bool figure, std::function<QString()> describe, std::function<void()> press)
        : QObject(label), figure(figure), describe(std::move(describe)), press(std::move(press)) {
        setObjectName(QStringLiteral("qvt_accessible_mark"));
    }
    const bool figure;
    const std::function<QString()> describe;
    const std::function<void()> press;
};

Taccessible_mark* mark_of(QObject* object) {
    // The name is what picks out the mark: its class has no Q_OBJECT of its own, so the type alone
    // would match a plain QObject child too.
    return object
               ? object->findChild<Taccessible_mark*>(QStringLiteral("qvt_accessible_mark"), Qt::FindDirectChildrenOnly)
               : nullptr;
}

class Tmarked_label_accessible final : public QAccessibleWidget {
public:
    // The role follows the callback: with a press action the label is announced as a button,
    // without one as static text.
    Tmarked_label_accessible(QLabel* label, const Taccessible_mark& mark)
        : QAccessibleWidget(label, mark.press ? QAccessible::Button : QAccessible::StaticText),
          figure_(mark.figure),
          describe_(mark.describe),
          press_(mark.press) {}

    QString text(QAccessible::Text t) const override {
        const auto* label = static_cast<const QLabel*>(widget());
        // Both places are filled in one pass, so a "%2" within the name would stay as it is. A
        // name of "upload rate" and a text of "1200" give "upload rate: 1200".
        if (t == QAccessible::Name && figure_)
            return QCoreApplication::translate("accessibility", "%1: %2").arg(label->accessibleName(), label->text());
        if (t == QAccessible::Value && figure_) return label->text();
        // A describe callback takes precedence over a description stored on the widget.
        if (t == QAccessible::Description && describe_) return describe_();
        return QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (press_) names.prepend(pressAction());
        return names;
    }

    void doAction(const QString& name) override {
        if (press_ && name == pressAction())
            press_();
        else
            QAccessibleWidget::doAction(name);
    }

private:
    // Copies: the mark goes with the label's children, before the interface is dropped.
    const bool figure_;
    const std::function<QString()> describe_;
    const std::function<void()> press_;
};

QAccessibleInterface* marked_label_factory(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    const Taccessible_mark* mark = label ? mark_of(label) : nullptr;
    // Returning null lets Qt go on to its usual interface for the object.
    return mark ? new Tmarked_label_accessible(label, *mark) : nullptr;
}

void mark(QLabel* label, bool figure, std::function<QString()> describe, std::function<void()> press) {
    static const bool installed = (QAccessible::installFactory(marked_label_factory), true);
    (void)installed;
    // The mark must be attached before the query below, which may itself create the interface:
    // with the mark in place that is already the custom one, and it is kept.
    new Taccessible_mark(label, figure, std::move(describe), std::move(press));
    // Qt may have made the label's plain interface already (setting its text announces
    // the change); drop it, so the next query comes to the factory.
    QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(label);
    if (existing && !dynamic_cast<Tmarked_label_accessible*>(existing))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

}  // namespace

void set_accessible(QWidget* widget, const QString& name, const QString& description) {
    if (!name.isEmpty()) widget->setAccessibleName(name);
    // Unlike the name, an empty description is stored too and clears an earlier one.
    widget->setAccessibleDescription(description);
}

void mark_figure(QLabel* label, const QString& what, const QString& description) {
    mark(label, true, {}, {});
    set_accessible(label, what, description);
}

void mark_state_panel(QLabel* panel, const QString& name, std::function<QString()> describe,
                      std::function<void()> press) {
    mark(panel, false, std::move(describe), std::move(press));
    panel->setAccessibleName(name);
}
