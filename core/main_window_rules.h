#pragma once
// What the main window's handlers decide: which command a button or menu item queues, when
// the mini display opens, what a resize stores and how the status bar shares its width,
// what minimizing, restoring and the first activation do, and the teardown's order. The
// window only forwards its events here and shows the outcome through Tmain_window_view.

#include <cstdint>
#include <optional>

#include "core/main_window_view.h"
#include "platform/app_services.h"
#include "protocol/runtime.h"

class Tsettings;
class Tstatus;

// What the main window needs of the client around it. Lookups happen when used: the
// settings, for one, do not exist yet while they apply themselves to the window.
class Tfrm_qvr_env {
public:
    // A command of the window's own timers.
    virtual void enqueue(int32_t command) = 0;
    // A command the user asked for: sent before anything else that waits, and never lost
    // for want of room (the queue's asked origin). Queued plainly where nothing tells them
    // apart.
    virtual void enqueue_asked(int32_t command) { enqueue(command); }
    virtual Tsettings* settings() = 0;  // nullptr while the settings variable is unset
    virtual Truntime* runtime() = 0;    // nullptr while unset
    // What the client shows, for the views that are not written through Tstatus_view (the
    // tray tooltip); nullptr while the state machine does not exist.
    virtual const Tstatus* status() const { return nullptr; }
    virtual uint32_t line_state() const = 0;
    virtual Tapp_services& app() = 0;

    // The mini display controller.
    virtual void minidisp_show() = 0;
    virtual void minidisp_hide() = 0;
    virtual void minidisp_sync_autohangup_mark() = 0;
    // "&Automatic hangup" switched by the user: the state machine holds the switch for the
    // rest of the client (the automatic hangup, the bus, "--status").
    virtual void autohangup_switched(bool /*on*/) {}
    // "Automatic &online" and "&Reconnect automatically" switched by the user: the state
    // machine holds these switches too.
    virtual void auto_online_switched(bool /*on*/) {}
    virtual void reconnect_switched(bool /*on*/) {}

    // The connection commands "&Connect" and "&Disconnect" (with its wait). They pass
    // through here rather than the window calling Tconnection itself: the window exists
    // before the composition root and outlives it, and its tests count the commands.
    virtual void server_connect() = 0;
    virtual void server_disconnect() = 0;

    // Windows of their own: the server status window shown or hidden (its timer with it),
    // and the modal dialogs. The server locations dialog runs its apply loop itself.
    virtual void show_server_status(bool shown) = 0;
    virtual void run_client_config() = 0;
    virtual void run_server_locations() = 0;
    virtual void run_about() = 0;
    // The usage history's window (an addition; without it the item does nothing).
    virtual void run_usage_history() {}
    // Starting at login (an addition): whether the entry is there; none: not offered. The
    // change reports failure (its message shown) by false.
    virtual std::optional<bool> autostart_enabled() { return std::nullopt; }
    virtual bool set_autostart(bool) { return false; }

    // File > Exit, the tray's Exit, closing the window: the program's exit begins.
    virtual void exit_asked() = 0;

    // The end of the teardown: the composition root and what it owns.
    virtual void destroy_globals() = 0;

protected:
    ~Tfrm_qvr_env() = default;
};

// Named after the window's handlers that forward to them.
class Tmain_window_rules {
public:
    Tmain_window_rules(Tmain_window_view& view, Tfrm_qvr_env& env) : view_(view), env_(env) {}
    Tmain_window_rules(const Tmain_window_rules&) = delete;
    Tmain_window_rules& operator=(const Tmain_window_rules&) = delete;

    void bt_onlineClick();
    void bt_offlineClick();
    void do_refresh();
    void mn_client_isdnchannelsClick();
    void mn_server_shutdownClick();
    void mn_client_showisdnClick();
    void mn_minidisplayClick();
    // Opens or closes the mini display after the mark of mn_minidisplay and stores it.
    void apply_minidisp_choice();
    void frm_qvr_resize();
    // Runs once: the place is stored, the connection ended, the composition root ended.
    void frm_qvr_destroy();
    void ApplicationEvents1Minimize();
    void ApplicationEvents1Restore();
    void ApplicationEvents1Activate();

private:
    Tmain_window_view& view_;
    Tfrm_qvr_env& env_;
    bool destroyed_ = false;
};
