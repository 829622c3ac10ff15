#pragma once
// The mini display controller: the only way the rest of the client reaches the mini
// display. One instance for the whole run; the window exists only while shown.

#include <cstdint>
#include <memory>

#include "protocol/minidisp_controller.h"
#include "windows/label_text.h"

class Tfrm_minidisplay;
class Tminidisp_env;

class TMinidispSupport final : public Tminidisp_controller {
public:
    explicit TMinidispSupport(Tminidisp_env& env);
    ~TMinidispSupport() override;
    TMinidispSupport(const TMinidispSupport&) = delete;
    TMinidispSupport& operator=(const TMinidispSupport&) = delete;

    void hide() override;
    void show() override;
    // 0 hides, 1 shows, anything else does nothing.
    void show_if(uint8_t flag) override;
    bool is_shown() const override;
    void sync_color() override;
    void sync_values() override;
    void sync_online_time() override;
    void sync_autohangup_mark() override;

    // The window while shown, nullptr otherwise (tests, screenshots).
    Tfrm_minidisplay* window() const { return shown ? display.get() : nullptr; }

private:
    void destroy_display();

    Tminidisp_env& env;
    std::unique_ptr<Tfrm_minidisplay> display;
    bool shown = false;
    // The figures' texts, kept across displays so that their room is reused.
    Tlabel_text up_text, tup_text, down_text, tdown_text, time_text;
};
