#pragma once
// Small builders for controls placed at fixed layout positions, shared by the dialogs.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QString>
#include <string>
#include <string_view>

template <class Control>
Control* place(Control* control, QRect geometry)
{
    control->setGeometry(geometry);
    return control;
}

inline QLabel* place_label(QWidget* parent, const QString& text, QPoint at, QWidget* buddy = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->move(at);
    label->adjustSize();
    if (buddy) label->setBuddy(buddy);
    return label;
}

inline QLineEdit* place_edit(QWidget* parent, QRect geometry)
{
    return place(new QLineEdit(parent), geometry);
}

// Texts of the Qt-free layers are 8-bit strings; UTF-8 in both directions.
inline QString to_qt(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string from_qt(const QString& text) { return text.toUtf8().toStdString(); }
