#pragma once
// The forms are laid out for "MS Sans Serif" at 8 points (11 pixels). Where that face is
// missing, fontconfig gives the desktop's sans-serif at the same pixel size.

#include <QFont>

inline QFont form_font() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}
