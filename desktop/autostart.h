#pragma once
// Starting at login: the desktop's autostart entry, $XDG_CONFIG_HOME/autostart/qvt.desktop
// (~/.config/autostart without the variable), which starts qvt minimized. Written and
// removed by File > "Start at login" and by `qvt --autostart on|off`; its presence is the
// setting, so a desktop's own autostart settings and the menu always agree.

#include <QString>
#include <optional>

// Where the entry lives.
QString autostart_file();

// Whether the entry is there.
bool autostart_enabled();

// Writes the entry (replaced whole, never half-written) starting `program` with
// --minimized, or removes it. Empty on success; otherwise why not, as a sentence part.
std::optional<QString> set_autostart(bool on, const QString& program);

// `qvt --autostart on|off`: does it and says so on standard output (standard error and 1
// when it could not).
int run_autostart_command(const QString& choice, const QString& program);
