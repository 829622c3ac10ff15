#pragma once
// The main window as its own rules see it: its stored size and place, the two shared
// panels of the status bar, the focus rule, and the check marks the rules toggle.

#include <cstdint>

class Tmain_window_view {
public:
    // Outer size and position, frame included, as the settings store them.
    virtual int32_t outer_width() const = 0;
    virtual int32_t outer_height() const = 0;
    virtual int32_t window_left() const = 0;
    virtual int32_t window_top() const = 0;
    // Widths of status bar panels 1 and 2 (0 leaves a panel out); panel 0 keeps its own.
    virtual void layout_status_panels(int32_t panel1_width, int32_t panel2_width) = 0;
    // The focus to "&online" when enabled, else to "o&ffline" when enabled.
    virtual void focus_rule() = 0;

    // mn_minidisplay, with the tray's mnsystray_minidisp set alongside.
    virtual bool minidisp_checked() const = 0;
    virtual void set_minidisp_checked(bool checked) = 0;
    virtual bool showisdn_checked() const = 0;  // mn_client_showisdn
    virtual void set_showisdn_checked(bool checked) = 0;
    virtual bool isdn_channels_checked() const = 0;  // mn_client_isdnchannels
    virtual void set_isdn_channels_mark(bool checked) = 0;

protected:
    ~Tmain_window_view() = default;
};
