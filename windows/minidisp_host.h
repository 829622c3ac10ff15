#pragma once
// What the mini display needs of its surroundings. The mini display never formats a value
// itself: it copies what the main window shows, so the main window is updated first.
//
// Tminidisp_host is implemented by the main window; Tminidisp_env by whoever wires the
// program together (it reaches the state machine, the command queue, the settings and the
// runtime record, which the composition root creates after the mini display controller,
// so every lookup happens when it is used, never at construction).

#include <QColor>
#include <QString>
#include <cstdint>

class Tapp_services;
struct Truntime;

class Tminidisp_host {
public:
    // Texts of the traffic labels.
    virtual QString lb_up_text() const = 0;
    virtual QString lb_tup_text() const = 0;
    virtual QString lb_down_text() const = 0;
    virtual QString lb_tdown_text() const = 0;
    // Positions of the two bars (0 to 100).
    virtual int pb_down_position() const = 0;
    virtual int pb_up_position() const = 0;
    // Text of the first panel of sb_main (the online time).
    virtual QString sb_main_panel0_text() const = 0;
    // Background colour and caption ("A" or empty) of pn_statuscolor.
    virtual QColor pn_statuscolor_color() const = 0;
    virtual QString pn_statuscolor_caption() const = 0;
    // What the colour of pn_statuscolor stands for, in words (for screen readers).
    virtual QString pn_statuscolor_description() const { return {}; }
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
    // The main window, or nullptr while it does not exist (the syncs then do nothing).
    virtual Tminidisp_host* main_window() = 0;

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
