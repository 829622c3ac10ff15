#pragma once
// The client and line state machine: holds both states and turns every change into its
// effects on the main window, the mini display and the command queue. It is the one owner
// of what the client shows: the texts, states, channels, figures, enabled commands and
// the automatic-hangup and automatic-online switches are read here by every view (the window is written through
// Tstatus_view; the bus, the tray and "--status" read the accessors after status_changed).
//
// Tstatus is created before the settings, the runtime record and the protocol engine, and
// its construction needs none of them (it only applies client state 1 and line state 0).
// The composition root hands them over with link() once they exist; until then nothing can
// reach the states that read settings or queue commands.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/status_view.h"
#include "platform/app_services.h"
#include "protocol/client_events.h"
#include "protocol/client_ports.h"
#include "protocol/client_states.h"
#include "protocol/minidisp_controller.h"
#include "protocol/runtime.h"

class Tsettings;

// Told after anything the client shows changed, so that a view other than the main window
// (the bus properties, the tray, the reconnection's switch) follows it.
class Tstatus_watch {
public:
    virtual void status_changed() = 0;

protected:
    ~Tstatus_watch() = default;
};

class Tstatus final : public Tstate_machine {
public:
    Tstatus(Tstatus_view& view, Tminidisp_controller& minidisp, Tapp_services& app);
    Tstatus(const Tstatus&) = delete;
    Tstatus& operator=(const Tstatus&) = delete;
    ~Tstatus() = default;

    // The collaborators created after the state machine.
    void link(Tcommand_queue& queue, const Tsettings& settings, Truntime& runtime);
    // Who is told of each state set; none: nobody.
    void set_events(Tclient_events* events) { events_ = events; }
    // Who follows what is shown, each told once per change; a watch removes itself before
    // it goes.
    void add_watch(Tstatus_watch& watch);
    void remove_watch(Tstatus_watch& watch);

    void set_client_state(uint32_t state) override;
    void set_line_state(uint32_t state) override;
    void set_channel_count(int32_t count) override;
    void set_traffic(const Ttraffic_figures& figures) override;
    // The start-up view: no traffic (a connection that ended left none).
    void clear_traffic() { set_traffic({}); }
    uint32_t client_state() const override { return client_state_; }
    uint32_t line_state() const { return line_state_; }
    int32_t channel_count() const { return channel_count_; }
    // The figures the window shows: the last report's, or zeros since the connection ended.
    const Ttraffic_figures& traffic() const { return traffic_; }
    // The two load bars' positions (0 to 100) for those figures.
    int32_t down_bar() const { return down_bar_; }
    int32_t up_bar() const { return up_bar_; }
    // The status colour panel's colour.
    Trgb status_color() const { return status_color_; }
    // Status bar panels 1 and 2 as set (untranslated): the state's text, or what the
    // connection shows meanwhile ("looking up server IP...", "connecting to server...").
    const std::string& client_text() const { return client_text_; }
    const std::string& line_text() const { return line_text_; }
    // Replaces the client text until the next state sets its own.
    void show_client_text(std::string_view text);
    // Whether the command is enabled now, as the window shows it.
    bool enabled(Tview_command command) const { return enabled_[static_cast<size_t>(command)]; }
    // "&Automatic hangup": whether each report is evaluated.
    bool autohangup_on() const override { return autohangup_; }
    void set_autohangup(bool on);
    // "Automatic &online": whether a line that comes up while connected takes this client
    // online. Off at each start.
    bool auto_online_on() const { return auto_online_; }
    void set_auto_online(bool on);
    // "&Reconnect automatically": the choice the reconnection follows (and stores).
    bool reconnect_on() const { return reconnect_; }
    void set_reconnect(bool on);

    // Applies each section whose state differs from the one last shown. Re-entrant.
    void apply_state();

private:
    void apply_client_section();
    void client_entry_actions();
    void client_view_updates();
    void apply_line_section();
    void auto_online();
    void enqueue(int32_t command);
    void enable(Tview_command command, bool on);
    void show_color(Trgb color);
    void changed();  // tells the watches
    void tell();

    uint32_t client_state_ = cs_disconnected;
    uint32_t last_client_state_ = cs_server_found;
    uint32_t line_state_ = ls_closed;
    uint32_t last_line_state_ = ls_dialing;
    int32_t channel_count_ = 0;
    Ttraffic_figures traffic_{};
    int32_t down_bar_ = 0;
    int32_t up_bar_ = 0;
    Trgb status_color_ = Trgb::desktop();
    std::string client_text_;
    std::string line_text_;
    std::array<bool, view_command_count> enabled_{};
    bool autohangup_ = false;
    bool auto_online_ = false;
    bool reconnect_ = false;

    Tstatus_view& view_;
    Tminidisp_controller& minidisp_;
    Tapp_services& app_;
    Tcommand_queue* queue_ = nullptr;
    const Tsettings* settings_ = nullptr;
    Truntime* runtime_ = nullptr;
    Tclient_events* events_ = nullptr;
    std::vector<Tstatus_watch*> watches_;
};
