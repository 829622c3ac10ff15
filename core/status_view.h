#pragma once
// The main window as the state machine drives it: commands to enable, the two status texts,
// the status colour, the refresh timer and four check marks.

#include <cstddef>
#include <cstdint>
#include <string_view>

// The commands whose enabled state follows the client state.
enum class Tview_command {
    mn_server_location,
    mn_client_isdnchannels,
    mn_server_status,
    mn_server_shutdown,
    mn_server_connect,
    mn_server_disconnect,
    bt_online,
    bt_offline,
};
inline constexpr size_t view_command_count = static_cast<size_t>(Tview_command::bt_offline) + 1;

// A colour of the status colour panel; desktop_background stands for the desktop's own
// background colour, whatever the platform makes of it (red, green, blue unused then).
struct Trgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool desktop_background = false;

    static constexpr Trgb rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, false}; }
    static constexpr Trgb desktop() { return {0, 0, 0, true}; }
    friend constexpr bool operator==(const Trgb&, const Trgb&) = default;
};

namespace colors {
inline constexpr Trgb yellow = Trgb::rgb(255, 255, 0);
inline constexpr Trgb red = Trgb::rgb(255, 0, 0);
inline constexpr Trgb lime = Trgb::rgb(0, 255, 0);
inline constexpr Trgb blue = Trgb::rgb(0, 0, 255);
}  // namespace colors

class Tstatus_view {
public:
    virtual void set_enabled(Tview_command command, bool enabled) = 0;
    virtual void set_client_text(std::string_view text) = 0;  // status bar panel 1
    virtual void set_line_text(std::string_view text) = 0;    // status bar panel 2
    virtual void set_status_color(Trgb color) = 0;            // pn_statuscolor
    virtual void set_refresh_timer(bool running) = 0;         // tmr_refresh start / stop
    virtual void set_isdn_channels_mark(bool checked) = 0;    // mn_client_isdnchannels
    virtual void set_autohangup_mark(bool checked) = 0;       // mn_client_autohangup, "A"
    virtual void set_auto_online_mark(bool checked) = 0;      // mn_auto_online
    virtual void set_reconnect_mark(bool checked) = 0;        // mn_client_reconnect

protected:
    ~Tstatus_view() = default;
};
