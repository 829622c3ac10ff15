#pragma once
// The composition root: creates the long-lived objects in their fixed order, publishes
// each in its process-wide variable once its construction has finished, opens the socket,
// and takes everything down again in the fixed teardown order.
//
// Start-up order: mini display controller, state machine, settings, runtime record,
// protocol engine; then the glue (the engine's queue handed to the state machine, the
// dispatcher, the connection logic as the socket's event receiver); then the socket is
// opened. Teardown: the glue is detached, then the mini display controller, the settings
// (which save), the state machine, the engine and the runtime record, in this order.
//
// The state machine reaches the queue, the settings and the runtime record through the
// references handed to it by Tstatus::link right after the engine exists.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/command_port.h"
#include "core/connection.h"
#include "core/status.h"
#include "core/status_view.h"
#include "platform/app_services.h"
#include "platform/client_socket.h"
#include "platform/clock.h"
#include "platform/data_protection.h"
#include "platform/key_store.h"
#include "protocol/client_ports.h"
#include "protocol/dispatch.h"
#include "protocol/io_qvp3.h"
#include "protocol/minidisp_controller.h"
#include "protocol/runtime.h"
#include "settings/main_window_settings_view.h"
#include "settings/settings.h"

class Tglobals;

// Told once the composition root is complete and before it is taken down, so that what
// outlives it (the desktop integration) reaches its objects only in between, through the
// references it was handed rather than the process-wide variables.
class Tcore_watch {
public:
    virtual void core_ready(Tglobals& core) = 0;
    virtual void core_ending() = 0;

protected:
    ~Tcore_watch() = default;
};

// What the program (or a test) gives the composition root: the platform objects and the
// main window's views. All of them must outlive the Tglobals.
struct Tglobals_env {
    Tclient_socket& socket;
    Tclock& clock;
    Tapp_services& app;
    Tdata_protection& protection;
    // Opens the settings key; called once, by the settings' construction step.
    std::function<std::unique_ptr<Tkey_store>()> open_key_store;

    Tstatus_view& status_view;                  // main window, for the state machine
    Ttraffic_view& traffic_view;                // main window, for the dispatch
    Tmain_window_settings_view& settings_view;  // main window, for apply_to_main_window
    Tserver_status_view& server_status_view;    // server status window
    Tlogin_dialog& login_dialog;

    // Creates the mini display controller; empty: one that shows nothing.
    std::function<std::unique_ptr<Tminidisp_controller>()> make_minidisp = {};
    // How long "&Disconnect" waits for the server to end the connection.
    int32_t disconnect_wait_seconds = Tconnection::default_disconnect_wait_seconds;
    // Told what the client does (the desktop integration, for one); none: nobody.
    Tclient_events* events = nullptr;
    // Asked after each traffic report whether to hang up (the monthly budget); none: no budget.
    Tline_budget* budget = nullptr;
    // Where a saved password is kept when it can be; none: protected in the settings key.
    Tpassword_keyring* keyring = nullptr;
    // Told when the root is complete (before the first connection) and before it goes.
    std::vector<Tcore_watch*> watches = {};
};

class Tglobals {
public:
    explicit Tglobals(const Tglobals_env& env);
    ~Tglobals();
    Tglobals(const Tglobals&) = delete;
    Tglobals& operator=(const Tglobals&) = delete;

    // The connection logic, to which the main window's "&Connect" and "&Disconnect"
    // handlers forward.
    Tconnection& connection() { return *connection_; }
    // The user's commands, from every control.
    Tcommand_port& commands() { return *commands_; }
    // The engine's queue behind the narrow interface (for windows that only enqueue).
    Tcommand_queue& queue() { return *queue_; }
    // What the client shows, the settings and the runtime record.
    Tstatus& status() { return *status_; }
    Tsettings& settings() { return *settings_; }
    Truntime& runtime() { return *runtime_; }
    // A watch that goes before the root: it is told nothing more.
    void forget(Tcore_watch& watch);

private:
    void build(const Tglobals_env& env);
    void teardown();  // also of a half-built root

    Tclient_socket& socket_;
    std::unique_ptr<Tminidisp_controller> minidisp_;
    std::unique_ptr<Tstatus> status_;
    std::unique_ptr<Tsettings> settings_;
    std::unique_ptr<Truntime> runtime_;
    std::unique_ptr<Tio_qvp3> io_;
    std::unique_ptr<Tengine_queue> queue_;
    std::unique_ptr<Tdispatch> dispatch_;
    std::unique_ptr<Tconnection> connection_;
    std::unique_ptr<Tcommand_port> commands_;
    std::vector<Tcore_watch*> watches_;  // told core_ready, not yet core_ending
};

// The process-wide variables: each is set when its object's construction has finished
// and cleared before the object is destroyed, so nullptr means "not there (yet)". The
// main window's code that stores into the settings checks g_settings for that reason.
extern Tglobals* g_globals;
extern Tminidisp_controller* g_minidisp;
extern Tstatus* g_status;
extern Tsettings* g_settings;
extern Truntime* g_runtime;
extern Tio_qvp3* g_io_qvp3;
