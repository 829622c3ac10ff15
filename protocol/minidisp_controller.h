#pragma once
// The mini display controller as the rest of the client sees it: eight operations in their
// fixed order. The window itself lives in windows/; until it exists, Tminidisp_none serves.

#include <cstdint>

class Tminidisp_controller {
public:
    virtual void hide() = 0;                 // closes the mini display if it is shown
    virtual void show() = 0;                 // opens it if it is not shown
    virtual void show_if(uint8_t flag) = 0;  // 0: hide, 1: show, anything else: nothing
    virtual bool is_shown() const = 0;
    virtual void sync_color() = 0;            // indicator := colour of pn_statuscolor
    virtual void sync_values() = 0;           // rates, totals, bars, then sync_online_time
    virtual void sync_online_time() = 0;      // lb_time := status bar panel 0
    virtual void sync_autohangup_mark() = 0;  // switch := caption of pn_statuscolor
    // Last, so that the eight operations keep their slots 0 to 7. Virtual because the
    // composition root owns the controller through this interface.
    virtual ~Tminidisp_controller() = default;
};

// Stands in for the mini display where there is none: nothing is ever shown.
class Tminidisp_none final : public Tminidisp_controller {
public:
    void hide() override {}
    void show() override {}
    void show_if(uint8_t) override {}
    bool is_shown() const override { return false; }
    void sync_color() override {}
    void sync_values() override {}
    void sync_online_time() override {}
    void sync_autohangup_mark() override {}
};
