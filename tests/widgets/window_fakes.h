/*
 * Gives the mini display's controller surroundings whose inputs are plain fields and whose effects
 * can be read back as counters and a queue. Tfake_minidisp_env hands out the main window set in
 * it, its own runtime record and an application fake working on that same record. A test sets main
 * before showing the mini display, and sets that window's controller if toggles are to reach the
 * display. The pointer helpers at the end drive the controls without a real pointer.
 */
#pragma once
// Fakes for the widget tests: a main window that shows fixed values and toggles its
// automatic hangup mark, and the mini display's surroundings with a recording queue.

#include <QColor>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/app_services.h"
#include "protocol/minidisp_controller.h"
#include "protocol/runtime.h"
#include "windows/minidisp_host.h"

class Tfake_main_window final : public Tminidisp_host {
public:
    QString lb_up_text() const override { return up; }
    QString lb_tup_text() const override { return tup; }
    QString lb_down_text() const override { return down; }
    QString lb_tdown_text() const override { return tdown; }
    int pb_down_position() const override { return bar_down; }
    int pb_up_position() const override { return bar_up; }
    QString sb_main_panel0_text() const override { return time; }
    QColor pn_statuscolor_color() const override { return color; }
    QString pn_statuscolor_caption() const override { return caption; }
    void mn_client_autohangupClick() override {
        ++autohangup_toggles;
        caption = caption.isEmpty() ? QStringLiteral("A") : QString();
        // The caption is flipped first, so a controller that reads it back during this call finds
        // the new mark. With no controller set the click still counts.
        if (controller) controller->sync_autohangup_mark();
    }

    QString up = "0", tup = "0", down = "0", tdown = "0", time = "0:00:00", caption;
    int bar_down = 0, bar_up = 0;
    QColor color{192, 192, 192};
    Tminidisp_controller* controller = nullptr;
    int autohangup_toggles = 0;
};

// Application services whose minimize and restore run the main window's handlers, as the
// real application's notifications do.
class Tfake_minidisp_app final : public Tapp_services {
public:
    explicit Tfake_minidisp_app(Truntime& runtime) : runtime(runtime) {}
    void message_box(std::string_view, std::string_view) override {}
    void notice_box(std::string_view, std::string_view) override {}
    bool ask_yes_no(std::string_view, std::string_view) override { return false; }
    void process_events(int32_t) override {}
    void bring_to_front() override {}
    void minimize() override {
        ++minimize_calls;
        // The call is counted even so, but user_minimized keeps its value: a true left by the
        // first minimize survives a second one made with the mini display shown.
        if (minimized) return;  // minimizing a minimized application raises nothing
        minimized = true;
        // Only a minimize made while minidisp_shown is false counts as the user's, so that flag
        // has to be set before the call: true there gives false here.
        runtime.user_minimized = !runtime.minidisp_shown;
    }
    void restore() override {
        ++restore_calls;
        minimized = false;
        runtime.user_minimized = false;
    }
    void hide_taskbar_window() override { ++hide_taskbar_calls; }
    Tscreen_size screen_size() const override { return {1024, 768}; }

    Truntime& runtime;
    bool minimized = false;
    int minimize_calls = 0, restore_calls = 0, hide_taskbar_calls = 0;
};

class Tfake_minidisp_env final : public Tminidisp_env {
public:
    Tminidisp_host* main_window() override { return main; }
    uint32_t client_state() const override { return state; }
    void enqueue(int32_t command) override {
        queued.push_back(command);
        // Runs after the push, so the hook already finds the command at the end of queued.
        if (on_enqueue) on_enqueue();
    }
    int32_t minidisp_top() const override { return top; }
    int32_t minidisp_left() const override { return left; }
    void store_minidisp_position(int32_t new_left, int32_t new_top) override {
        left = new_left;
        top = new_top;
        ++position_writes;
    }
    bool auto_minimize() const override { return minimize; }
    Truntime& runtime() override { return record; }
    Tapp_services& app() override { return app_fake; }

    // Declared before app_fake, which keeps a reference to it, so the record is also destroyed
    // after it.
    Truntime record;
    Tfake_minidisp_app app_fake{record};
    Tminidisp_host* main = nullptr;
    uint32_t state = 3;  // cs_connected
    std::vector<int32_t> queued;
    std::function<void()> on_enqueue;  // runs "inside" the queueing (a nested event loop)
    int32_t top = 100, left = 300;
    int position_writes = 0;
    bool minimize = false;
};

// Pointer events straight to a control, positions relative to it (as the platform gives
// them while the control holds the pointer).
inline void send_mouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
    // The global position comes from where the control stands now: once a drag has moved the
    // window, the same local point gives another global one.
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    // Delivered at once, not queued: the handlers have run when this returns, so the event can
    // live on the stack.
    QCoreApplication::sendEvent(target, &event);
}
inline void press(QWidget* target, Qt::MouseButton button, QPoint at) {
    send_mouse(target, QEvent::MouseButtonPress, button, button, at);
}
inline void move_to(QWidget* target, QPoint at, Qt::MouseButtons held = Qt::LeftButton) {
    send_mouse(target, QEvent::MouseMove, Qt::NoButton, held, at);
}
inline void release(QWidget* target, Qt::MouseButton button, QPoint at) {
    send_mouse(target, QEvent::MouseButtonRelease, button, Qt::NoButton, at);
}
