#pragma once
// What the settings push to the main window. The main window implements it.

#include <cstdint>

class Tmain_window_settings_view {
public:
    virtual void set_window_geometry(int32_t top, int32_t left, int32_t height, int32_t width) = 0;
    // 0 means no limit.
    virtual void set_size_limits(int32_t min_height, int32_t max_height, int32_t min_width, int32_t max_width) = 0;
    // Check mark of "&Mini Display" (mn_minidisplay) and of the tray's "&MiniDisp"
    // (mnsystray_minidisp) together.
    virtual void set_minidisp_checked(bool checked) = 0;
    // Check mark of "Popup message on incoming &ISDN calls" (mn_client_showisdn).
    virtual void set_showisdn_checked(bool checked) = 0;
    // Opens or closes the mini display after the check mark of mn_minidisplay.
    virtual void apply_minidisp_choice() = 0;

protected:
    ~Tmain_window_settings_view() = default;
};
