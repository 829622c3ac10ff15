#pragma once
// What the mini display needs of its surroundings. It shows what the state machine holds
// (the figures of the last report, the status colour, the automatic-hangup switch), as the
// main window does, and reads no control of another window.
//
// Tminidisp_host is implemented by the main window; Tminidisp_env by whoever wires the
// program together (it reaches the state machine, the command queue, the settings and the
// runtime record, which the composition root creates after the mini display controller,
// so every lookup happens when it is used, never at construction).

#include <cstdint>

class Tapp_services;
class Tstatus;
struct Truntime;

class Tminidisp_host {
public:
    // The automatic hangup toggle, exactly as if "&Automatic hangup" had been chosen.
    virtual void mn_client_autohangupClick() = 0;

protected:
    ~Tminidisp_host() = default;
};

// The two things the mini display and the server status window need of the client logic.
class Tclient_link {
public:
    // Tstatus::client_state, one of Tclient_state.
    virtual uint32_t client_state() const = 0;
    // Tio_qvp3::enqueue of a command without payload.
    virtual void enqueue(int32_t command) = 0;
    // The same for a command the user asked for (sent before anything else that waits).
    virtual void enqueue_asked(int32_t command) { enqueue(command); }

protected:
    ~Tclient_link() = default;
};

class Tminidisp_env : public Tclient_link {
public:
    // The main window, or nullptr while it does not exist (the switch then does nothing).
    virtual Tminidisp_host* main_window() = 0;
    // What is shown, or nullptr while the state machine does not exist (the syncs then do
    // nothing).
    virtual const Tstatus* status() const = 0;

    // Settings: minidisp_top, minidisp_left and auto_minimize.
    virtual int32_t minidisp_top() const = 0;
    virtual int32_t minidisp_left() const = 0;
    virtual void store_minidisp_position(int32_t left, int32_t top) = 0;
    virtual bool auto_minimize() const = 0;

    // The runtime record (minidisp_shown, user_minimized) and the application services
    // (minimize, restore, hide the taskbar window).
    virtual Truntime& runtime() = 0;
    virtual Tapp_services& app() = 0;

protected:
    ~Tminidisp_env() = default;
};
