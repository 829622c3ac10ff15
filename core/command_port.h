#pragma once
// The user's commands, whichever control they come from: the main window's buttons and
// menus, the tray, the mini display, the bus and the control socket. One place queues
// them ahead of what the server provoked, tells the watchers what the user asked for (the
// usage history names a session's end after it), and says whether a command is enabled
// now, by the same rule as the window's controls.

#include <cstdint>

#include "core/connection.h"
#include "core/status.h"
#include "platform/app_services.h"
#include "protocol/client_events.h"
#include "protocol/client_ports.h"
#include "protocol/minidisp_controller.h"

// What the bus and the control socket may ask for by name.
enum class Tuser_command { online, offline, autohangup_on, autohangup_off, connect, disconnect };

class Tcommand_port {
public:
    Tcommand_port(Tstatus& status, Tcommand_queue& queue, Tconnection& connection, Tminidisp_controller& minidisp,
                  Tapp_services& app)
        : status_(status), queue_(queue), connection_(connection), minidisp_(minidisp), app_(app) {}

    // Who is told what the user asked for; none: nobody.
    void set_events(Tclient_events* events) { events_ = events; }

    // A command the user asked for that goes to the server as it is (online, offline,
    // channel two on or off, shutdown).
    void ask(int32_t command);
    // "&Connect": told, then the connection is opened (when none is).
    void connect();
    // "&Disconnect", and the exit's: the server is asked to end the connection, with the
    // wait (shown by `wait_view`, if any).
    void disconnect(Tdisconnect_wait_view* wait_view = nullptr);

    // File > Exit, the tray's Exit, closing the main window, an exit signal: the mini
    // display closes and the event loop ends. The teardown that follows asks the server to
    // end the connection (disconnect(), with the exit's wait) and takes the client down.
    void exit();

    // Whether the command may run now: "&online", "o&ffline", "&Connect" and "&Disconnect"
    // while their controls are enabled; the automatic hangup always, as its menu item.
    bool enabled(Tuser_command command) const;
    // Runs the command unless it is disabled; false when it was. The automatic hangup's
    // switch is set in the state machine, which shows it in the window. After a
    // disconnect's wait the port may be gone (an exit during the wait): nothing here
    // touches it then.
    bool request(Tuser_command command);

private:
    Tstatus& status_;
    Tcommand_queue& queue_;
    Tconnection& connection_;
    Tminidisp_controller& minidisp_;
    Tapp_services& app_;
    Tclient_events* events_ = nullptr;
};
