#pragma once
// Fakes for the widget tests: the state machine the windows read, a main window that
// toggles the automatic hangup switch, and the mini display's surroundings with a
// recording queue.

#include <QCoreApplication>
#include <QMouseEvent>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/status.h"
#include "platform/app_services.h"
#include "protocol/minidisp_controller.h"
#include "protocol/runtime.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"
#include "windows/minidisp_host.h"

// A state machine with nothing around it, linked to settings whose full scale is `maxtput`
// (the load bars measure against it). `view` records what it shows.
class Tbare_status {
public:
    explicit Tbare_status(int32_t maxtput = 8100) {
        settings->maxtput = maxtput;
        status.link(queue, *settings, runtime);
    }
    Tstatus* operator->() { return &status; }
    Tstatus& operator*() { return status; }

    logic_test::Tlog log;
    logic_test::Tfake_status_view view{log};
    Tminidisp_none minidisp;
    Tfake_app app;
    Tfake_socket socket;
    logic_test::Tmemory_settings settings{app, socket};
    Truntime runtime;
    logic_test::Tfake_queue queue{log};
    Tstatus status{view, minidisp, app};
};

// The main window's automatic hangup toggle: the switch is the state machine's, and the
// mini display follows it, as with the real window.
class Tfake_main_window final : public Tminidisp_host {
public:
    void mn_client_autohangupClick() override {
        ++autohangup_toggles;
        if (status) status->set_autohangup(!status->autohangup_on());
        if (controller) controller->sync_autohangup_mark();
    }

    Tstatus* status = nullptr;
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
        if (minimized) return;  // minimizing a minimized application raises nothing
        minimized = true;
        runtime.user_minimized = !runtime.minidisp_shown;
    }
    void restore() override {
        ++restore_calls;
        minimized = false;
        runtime.user_minimized = false;
    }
    void hide_taskbar_window() override { ++hide_taskbar_calls; }
    void quit() override {}
    Tscreen_size screen_size() const override { return {1024, 768}; }

    Truntime& runtime;
    bool minimized = false;
    int minimize_calls = 0, restore_calls = 0, hide_taskbar_calls = 0;
};

class Tfake_minidisp_env final : public Tminidisp_env {
public:
    Tminidisp_host* main_window() override { return main; }
    const Tstatus* status() const override { return shown; }
    uint32_t client_state() const override { return state; }
    void enqueue(int32_t command) override {
        queued.push_back(command);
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

    Truntime record;
    Tfake_minidisp_app app_fake{record};
    Tminidisp_host* main = nullptr;
    const Tstatus* shown = nullptr;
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
