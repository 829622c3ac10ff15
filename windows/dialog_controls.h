#pragma once
// Small builders for controls placed at fixed layout positions, shared by the dialogs.

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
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

// Password edits show each character as "*" whatever the style's own choice.
class Tasterisk_style : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};
