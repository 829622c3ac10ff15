#pragma once
// What the desktop integration (notifications, tray picture, bus, control socket) needs
// of the main window, which implements it; the integration itself reads the state machine
// and sends the user's commands through the command port, so it never reaches a widget.

#include <QIcon>
#include <QString>

class Tdesktop_shell {
public:
    // Tray "&Restore", "qvt --show", Show on the bus: the main window back on screen.
    virtual void restore_main_window() = 0;
    // The tray icon's picture, which follows the states.
    virtual void set_tray_picture(const QIcon& picture) = 0;
    // The month's use in the tray tooltip; empty: none.
    virtual void set_tray_month(const QString& text) = 0;

protected:
    ~Tdesktop_shell() = default;
};
