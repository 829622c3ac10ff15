#pragma once
// How the windows show what the state machine holds: the status colour, the state in
// words for screen readers, and the figures written into labels. The main window and the
// mini display both read the state machine, never each other's controls.

#include <QColor>
#include <QString>
#include <cstdint>

#include "core/status_view.h"
#include "windows/label_text.h"

class QLabel;

// Stands for the desktop's background colour in the status colour panel: this desktop has
// no such system colour, so the classic teal of a bare desktop serves.
inline const QColor desktop_background_stand_in(0, 128, 128);

QColor shown_color(Trgb color);

// "client ONLINE, line ESTABLISHED, automatic hangup on", from the shown (translated) texts.
QString state_description(const QString& client_text, const QString& line_text, bool autohangup);

// Writes the number, or the seconds as hours:minutes:seconds, into the label through its
// reused text; nothing, not even a heap allocation, when the label shows it already, and
// none either once the text's buffers have their room (it runs for every report).
void show_number(QLabel& label, Tlabel_text& text, int64_t value);
void show_online_time(QLabel& label, Tlabel_text& text, int32_t seconds);
