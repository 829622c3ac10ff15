#pragma once
// Small helpers every window shares: the program's font, its icon and text conversion.

#include <QFont>
#include <QIcon>
#include <QString>
#include <string>
#include <string_view>

// "MS Sans Serif" 8 pt: the desktop's sans-serif at the same 11-pixel size where the
// family is missing (it always is on Linux).
QFont qvt_ui_font();

// The program's own icon (an SVG resource).
QIcon qvt_program_icon();

// Texts of the Qt-free layers are 8-bit strings: UTF-8 when they decode as such,
// otherwise Latin-1, so no byte is lost or replaced.
QString to_qstring(std::string_view text);
std::string to_std_string(const QString& text);
