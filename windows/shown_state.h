#pragma once
// How the windows show what the state machine holds: the status colour, the state in
// words for screen readers, and the figures written into labels. The main window and the
// mini display both read the state machine, never each other's controls.

#include <QColor>
#include <QString>
#include <cstdint>

#include "core/status_view.h"

class QLabel;

// Stands for the desktop's background colour in the status colour panel: this desktop has
// no such system colour, so the classic teal of a bare desktop serves.
inline const QColor desktop_background_stand_in(0, 128, 128);

QColor shown_color(Trgb color);

// "client ONLINE, line ESTABLISHED, automatic hangup on", from the shown (translated) texts.
QString state_description(const QString& client_text, const QString& line_text, bool autohangup);

// Writes the number, or the seconds as hours:minutes:seconds, into the label; nothing, not
// even a heap allocation, when the label shows it already (it runs for every report).
void show_number(QLabel& label, int64_t value);
void show_online_time(QLabel& label, int32_t seconds);
