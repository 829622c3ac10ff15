#pragma once
// Small helpers the windows share: the program's icon and text conversion.

#include <QIcon>
#include <QString>
#include <string>
#include <string_view>

// The program's own icon (an SVG resource).
QIcon qvt_program_icon();

// Texts of the Qt-free layers are 8-bit strings: UTF-8 when they decode as such,
// otherwise Latin-1, so no byte is lost or replaced.
QString to_qstring(std::string_view text);

// A fixed text of the Qt-free layers (marked there with QVT_TEXT) in the user's language:
// its translation in the context "qvt" when one is installed, else the text itself.
QString shown_text(std::string_view text);
std::string to_std_string(const QString& text);

// True when `shown` already holds `text` (as to_qstring would decode it). Compares
// without building a QString, so a figure that repeats costs no allocation.
bool shows_text(const QString& shown, std::string_view text);
