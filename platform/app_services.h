#pragma once
// Application services the Qt-free layers need from the window framework. Every box is
// modal and runs a nested event loop: other handlers run while it is open.

#include <cstdint>
#include <string_view>

struct Tscreen_size {
    int32_t width = 0;
    int32_t height = 0;
};

class Tapp_services {
public:
    virtual ~Tapp_services() = default;

    // Modal box with the text, the caption and an OK button.
    virtual void message_box(std::string_view text, std::string_view caption) = 0;
    // The same box without its nested loop: it returns at once and the box stays open until
    // the user closes it, while everything else goes on. One box per caption: a notice
    // while one of its caption is open brings that one up to date instead.
    virtual void notice_box(std::string_view text, std::string_view caption) = 0;
    // Modal box with Yes and No; true for Yes.
    virtual bool ask_yes_no(std::string_view text, std::string_view caption) = 0;

    // Handles pending events; when none is pending, sleeps until one arrives or
    // max_wait_ms has passed. Never spins.
    virtual void process_events(int32_t max_wait_ms) = 0;

    virtual void bring_to_front() = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual void hide_taskbar_window() = 0;
    // Ends the event loop (the program's run); what follows it is the teardown.
    virtual void quit() = 0;

    virtual Tscreen_size screen_size() const = 0;
};
