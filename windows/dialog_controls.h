#pragma once
// Small builders for controls placed at fixed layout positions, shared by the dialogs.

#include <QCheckBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <initializer_list>

template <class Control>
Control* place(Control* control, QRect geometry) {
    control->setGeometry(geometry);
    return control;
}

inline QLabel* place_label(QWidget* parent, const QString& text, QPoint at, QWidget* buddy = nullptr) {
    auto* label = new QLabel(text, parent);
    label->move(at);
    label->adjustSize();
    if (buddy) label->setBuddy(buddy);
    return label;
}

inline QLineEdit* place_edit(QWidget* parent, QRect geometry) { return place(new QLineEdit(parent), geometry); }

// The modal dialogs' frame: a title bar that moves, a border that resizes, and closing
// (which takes nothing, like Cancel). Without a button hint Qt leaves the window manager
// every function, and minimizing a modal dialog iconifies the window that owns it.
inline constexpr Qt::WindowFlags dialog_frame_flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                                      Qt::WindowCloseButtonHint;

// Some window managers (openbox among them) keep their minimize and maximize buttons
// whatever the frame hints say; a modal dialog that takes either goes straight back to
// its normal state, and brings back the window it belongs to, which the window manager
// iconifies with it.
inline void keep_normal_state(QWidget* dialog, const QEvent* event) {
    static constexpr Qt::WindowStates refused = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    if (event->type() != QEvent::WindowStateChange || !(dialog->windowState() & refused)) return;
    QTimer::singleShot(0, dialog, [dialog] {
        if (QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
            owner && owner->isMinimized())
            owner->showNormal();
        dialog->setWindowState(dialog->windowState() & ~refused);
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    });
}

// A field rejected by a validation box gets the focus with its text selected, so that
// what the user types next replaces the bad text instead of adding to it.
inline void focus_rejected(QLineEdit* edit) {
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

// A rejected field is marked (a reddish ground, and said to screen readers) until the
// user edits it.
inline void mark_rejected(QLineEdit* edit) {
    if (edit->property("rejected").toBool()) return;
    if (!edit->property("rejected").isValid())
        QObject::connect(edit, &QLineEdit::textEdited, edit, [edit] {
            if (!edit->property("rejected").toBool()) return;
            edit->setProperty("rejected", false);
            edit->setPalette(QPalette());
            edit->setAccessibleDescription(edit->property("description").toString());
        });
    edit->setProperty("rejected", true);
    edit->setProperty("description", edit->accessibleDescription());
    QPalette marked = edit->palette();
    marked.setColor(QPalette::Base, QColor(255, 214, 214));
    marked.setColor(QPalette::Text, Qt::black);
    edit->setPalette(marked);
    edit->setAccessibleDescription(
        QCoreApplication::translate("qvt", "Rejected: %1").arg(edit->property("description").toString()));
}

// The dialogs end only through their own buttons: Escape (no cancel button) does nothing.
inline bool swallow_escape(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) return false;
    event->accept();
    return true;
}

// A length limit for typing only. QLineEdit's own limit also cuts text that the program
// sets, so a longer stored value would be shortened by an unchanged confirmation: the
// limit here never drops below the text set, and follows it down as the user shortens it.
inline void set_typing_limit(QLineEdit* edit, int limit) {
    edit->setProperty("typing_limit", limit);
    edit->setMaxLength(limit);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, limit](const QString& text) {
        edit->setMaxLength(std::max<int>(limit, static_cast<int>(text.size())));
    });
}

// Sets a text that the program holds, whole, whatever the typing limit.
inline void set_kept_text(QLineEdit* edit, const QString& text) {
    const int limit = edit->property("typing_limit").toInt();
    if (limit > 0) edit->setMaxLength(std::max<int>(limit, static_cast<int>(text.size())));
    edit->setText(text);
}

// The layouts were drawn for a narrower face than the desktop's sans-serif: a caption
// that does not fit widens its control instead of being cut.
inline void fit_caption(QWidget* control) {
    const int needed = control->sizeHint().width();
    if (needed > control->width()) control->resize(needed, control->height());
}

// Moves the fields of one column right, as one, until every label before them is clear.
inline void clear_column(std::initializer_list<QWidget*> labels, std::initializer_list<QWidget*> fields, int gap = 6) {
    int right = 0;
    for (QWidget* label : labels)
        right = std::max(right, label->x() + label->sizeHint().width());
    int shift = 0;
    for (QWidget* field : fields)
        shift = std::max(shift, right + gap - field->x());
    if (shift > 0)
        for (QWidget* field : fields)
            field->move(field->x() + shift, field->y());
}

// How far the controls of a container reach to the right (a page's needed width).
inline int content_right(const QWidget* container) {
    int right = 0;
    for (const QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        right = std::max(right, child->x() + child->width());
    return right;
}

// A check box's or radio button's caption too long to end before `right` (in its
// parent) is broken into lines at spaces; the control grows in height. Returns by how
// much, so that the rows below can move down. A single word too long stays whole.
inline int wrap_caption(QAbstractButton* control, int right) {
    const QString text = control->text();
    if (text.contains(QLatin1Char('\n')) || control->x() + control->sizeHint().width() <= right) return 0;
    const QFontMetrics metrics(control->font());
    const auto shown_width = [&](QString line) {
        return metrics.horizontalAdvance(line.remove(QRegularExpression(QStringLiteral("&(?!&)"))));
    };
    const int indicator = control->sizeHint().width() - shown_width(text);
    const int room = right - control->x() - indicator;
    QStringList lines;
    for (const QString& word : text.split(QLatin1Char(' '))) {
        if (!lines.isEmpty() && shown_width(lines.back() + QLatin1Char(' ') + word) <= room)
            lines.back() += QLatin1Char(' ') + word;
        else
            lines.append(word);
    }
    const int before = control->height();
    control->setText(lines.join(QLatin1Char('\n')));
    control->resize(std::min(right - control->x(), control->sizeHint().width()),
                    std::max(before, control->sizeHint().height()));
    return control->height() - before;
}

// How far the controls of a container reach down.
inline int content_bottom(const QWidget* container) {
    int bottom = 0;
    for (const QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        bottom = std::max(bottom, child->y() + child->height());
    return bottom;
}

// Moves the controls of `parent` that stand below `from` down by `by`.
inline void move_rows_below(QWidget* parent, const QWidget* from, int by) {
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child != from && child->y() > from->y()) child->move(child->x(), child->y() + by);
}

// The width a window manager's title bar needs to show the whole title: the title in a
// bold face (as most themes draw it) beside the icon and three buttons, with the theme's
// padding (measured under openbox's default theme).
inline constexpr int title_bar_room = 130;
inline int title_bar_width(const QWidget* window) {
    QFont bold = window->font();
    bold.setBold(true);
    return QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + title_bar_room;
}

// Password edits show each character as "*" whatever the style's own choice.
class Tasterisk_style : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};
