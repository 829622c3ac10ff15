#include "core/status.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/shown_text.h"
#include "protocol/format.h"
#include "protocol/qvp3.h"  // the command codes
#include "settings/settings.h"

namespace {

enum class Tonline_button { off, by_line };  // by_line: on unless the line is busy
enum class Tcolor_rule { desktop, by_line, keep, lime };
enum class Ttimer_rule { stop, start, keep };

// One row of the client section's view updates, in the order they are applied.
struct Tclient_row {
    bool location, isdn_channels, status, shutdown, connect, disconnect;
    Tonline_button online;
    bool offline;
    std::string_view text;
    Tcolor_rule color;
    Ttimer_rule timer;
};

// Indexed by client state - 1. The six booleans are mn_server_location,
// mn_client_isdnchannels, mn_server_status, mn_server_shutdown, mn_server_connect and
// mn_server_disconnect; then bt_online, bt_offline, the text, the colour and the timer.
constexpr std::array<Tclient_row, 6> client_rows{{
    {true, false, false, false, true, false, Tonline_button::off, false, QVT_TEXT("qvt", "disconnected"),
     Tcolor_rule::desktop, Ttimer_rule::stop},
    {false, false, false, false, false, true, Tonline_button::off, false, QVT_TEXT("qvt", "server found"),
     Tcolor_rule::desktop, Ttimer_rule::stop},
    {false, false, true, true, false, true, Tonline_button::by_line, false, QVT_TEXT("qvt", "connected to server"),
     Tcolor_rule::by_line, Ttimer_rule::start},
    {false, false, true, true, false, true, Tonline_button::off, false, QVT_TEXT("qvt", "dialing..."),
     Tcolor_rule::keep, Ttimer_rule::keep},
    {false, true, true, true, false, true, Tonline_button::off, true, QVT_TEXT("qvt", "ONLINE"), Tcolor_rule::lime,
     Ttimer_rule::keep},
    {false, false, true, true, false, true, Tonline_button::off, false, QVT_TEXT("qvt", "hanging up..."),
     Tcolor_rule::keep, Ttimer_rule::keep},
}};

enum class Tminidisp_rule { hide, show_if_wanted, none };

struct Tline_row {
    Tminidisp_rule minidisp;
    std::string_view text;
};

constexpr std::array<Tline_row, 6> line_rows{{
    {Tminidisp_rule::hide, QVT_TEXT("qvt", "closed")},
    {Tminidisp_rule::hide, QVT_TEXT("qvt", "dialing...")},
    {Tminidisp_rule::show_if_wanted, QVT_TEXT("qvt", "ESTABLISHED")},
    {Tminidisp_rule::show_if_wanted, QVT_TEXT("qvt", "manually opened")},
    {Tminidisp_rule::hide, QVT_TEXT("qvt", "closing...")},
    {Tminidisp_rule::none, QVT_TEXT("qvt", "CLOSE ERROR")},
}};

bool known_client_state(uint32_t state) { return state >= cs_disconnected && state <= cs_hanging_up; }

// In state 3 the line decides: busy lines (dialing, opened by hand, closing, close error)
// leave nothing to go online with.
bool online_possible(uint32_t line) {
    return !(line == ls_dialing || line == ls_manually_opened || line == ls_closing || line == ls_close_error);
}

bool line_up(uint32_t line) { return line == ls_established || line == ls_manually_opened; }

}  // namespace

Tstatus::Tstatus(Tstatus_view& view, Tminidisp_controller& minidisp, Tapp_services& app)
    : view_(view), minidisp_(minidisp), app_(app) {
    apply_state();
}

void Tstatus::link(Tcommand_queue& queue, const Tsettings& settings, Truntime& runtime) {
    queue_ = &queue;
    settings_ = &settings;
    runtime_ = &runtime;
}

void Tstatus::set_client_state(uint32_t state) {
    client_state_ = state;
    apply_state();
    tell();
}

void Tstatus::set_line_state(uint32_t state) {
    line_state_ = state;
    apply_state();
    tell();
}

void Tstatus::set_channel_count(int32_t count) {
    channel_count_ = count;
    view_.set_isdn_channels_mark(count >= 2);
    tell();
}

void Tstatus::show_client_text(std::string_view text) {
    client_text_ = text;
    view_.set_client_text(text);
    changed();
}

void Tstatus::set_autohangup(bool on) {
    autohangup_ = on;
    view_.set_autohangup_mark(on);
    changed();
}

void Tstatus::set_auto_online(bool on) {
    auto_online_ = on;
    view_.set_auto_online_mark(on);
    changed();
}

void Tstatus::set_reconnect(bool on) {
    reconnect_ = on;
    view_.set_reconnect_mark(on);
    changed();
}

void Tstatus::set_traffic(const Ttraffic_figures& figures) {
    traffic_ = figures;
    const int32_t full_scale = settings_ ? settings_->maxtput : 0;
    down_bar_ = bar_position(figures.down_rate, full_scale);
    up_bar_ = bar_position(figures.up_rate, full_scale);
    changed();
}

void Tstatus::tell() {
    if (events_) events_->states_set(client_state_, line_state_, channel_count_);
    changed();
}

void Tstatus::changed() {
    for (Tstatus_watch* watch : watches_)
        watch->status_changed();
}

void Tstatus::add_watch(Tstatus_watch& watch) {
    if (std::ranges::find(watches_, &watch) == watches_.end()) watches_.push_back(&watch);
}

void Tstatus::remove_watch(Tstatus_watch& watch) { std::erase(watches_, &watch); }

void Tstatus::apply_state() {
    // A change of the line alone re-runs the client section too (its buttons and colour
    // depend on the line).
    if (client_state_ != last_client_state_ || line_state_ != last_line_state_) apply_client_section();
    // Read again: a nested run may have applied the line already.
    if (line_state_ != last_line_state_) apply_line_section();
}

void Tstatus::apply_client_section() {
    if (known_client_state(client_state_)) {
        client_entry_actions();
        // Reads the state again: queueing can open the send-failure box, whose nested loop
        // may have set (and shown) a newer state meanwhile.
        client_view_updates();
    } else {
        set_client_state(cs_connected);  // shown as 3, by a nested run
    }
    minidisp_.sync_color();
    last_client_state_ = client_state_;
}

void Tstatus::client_entry_actions() {
    switch (client_state_) {
    case cs_disconnected: minidisp_.hide(); break;
    case cs_connected:
        enqueue(cmd_connected);
        if (runtime_ && settings_) {
            if (runtime_->startup_online_pending && settings_->online_on_startup) enqueue(cmd_online);
            runtime_->startup_online_pending = false;
        }
        break;
    case cs_online:
        if (settings_ && channel_count_ < 2 && settings_->always_2_chan) enqueue(cmd_channel2_on);
        break;
    default: break;
    }
}

void Tstatus::client_view_updates() {
    const Tclient_row& row = client_rows[client_state_ - 1];
    enable(Tview_command::mn_server_location, row.location);
    enable(Tview_command::mn_client_isdnchannels, row.isdn_channels);
    enable(Tview_command::mn_server_status, row.status);
    enable(Tview_command::mn_server_shutdown, row.shutdown);
    enable(Tview_command::mn_server_connect, row.connect);
    enable(Tview_command::mn_server_disconnect, row.disconnect);
    enable(Tview_command::bt_online, row.online == Tonline_button::by_line && online_possible(line_state_));
    enable(Tview_command::bt_offline, row.offline);
    client_text_ = row.text;
    view_.set_client_text(row.text);
    switch (row.color) {
    case Tcolor_rule::desktop: show_color(Trgb::desktop()); break;
    case Tcolor_rule::by_line: show_color(line_up(line_state_) ? colors::yellow : colors::red); break;
    case Tcolor_rule::lime: show_color(colors::lime); break;
    case Tcolor_rule::keep: break;
    }
    if (row.timer != Ttimer_rule::keep) view_.set_refresh_timer(row.timer == Ttimer_rule::start);
}

void Tstatus::apply_line_section() {
    const uint32_t line = line_state_;
    if (line < line_rows.size()) {
        const Tline_row& row = line_rows[line];
        if (row.minidisp == Tminidisp_rule::hide) minidisp_.hide();
        if (row.minidisp == Tminidisp_rule::show_if_wanted)
            minidisp_.show_if(settings_ && settings_->minidisp_use ? 1 : 0);
        line_text_ = row.text;
        view_.set_line_text(row.text);
        if (line == ls_established) auto_online();
        if (line == ls_manually_opened) show_color(colors::blue);
    }
    minidisp_.sync_color();
    last_line_state_ = line_state_;
}

void Tstatus::auto_online() {
    if (!auto_online_ || client_state_ != cs_connected) return;
    enqueue(cmd_online);
    // Shown at once, before the server confirms; the nested run also records the line
    // as shown, so the box below opens with both sections applied.
    set_client_state(cs_dialing);
    app_.bring_to_front();
    app_.message_box(QVT_TEXT("qvt", "you're going online..."), QVT_TEXT("qvt", "status change"));
}

void Tstatus::enqueue(int32_t command) {
    // Every command queued here follows from a state the server reported.
    if (queue_) queue_->enqueue(command, nullptr, 0, Tcommand_origin::provoked);
}

void Tstatus::show_color(Trgb color) {
    status_color_ = color;
    view_.set_status_color(color);
}

void Tstatus::enable(Tview_command command, bool on) {
    enabled_[static_cast<size_t>(command)] = on;
    view_.set_enabled(command, on);
}
