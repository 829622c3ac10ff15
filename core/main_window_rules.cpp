#include "core/main_window_rules.h"

#include <algorithm>

#include "platform/shown_text.h"
#include "protocol/client_states.h"
#include "protocol/qvp3_command.h"
#include "settings/settings.h"

void Tmain_window_rules::bt_onlineClick() { env_.enqueue_asked(cmd_online); }

void Tmain_window_rules::bt_offlineClick() { env_.enqueue_asked(cmd_offline); }

void Tmain_window_rules::do_refresh() { env_.enqueue(cmd_refresh); }

void Tmain_window_rules::mn_client_isdnchannelsClick() {
    view_.set_isdn_channels_mark(!view_.isdn_channels_checked());
    env_.enqueue_asked(view_.isdn_channels_checked() ? cmd_channel2_on : cmd_channel2_off);
}

void Tmain_window_rules::mn_server_shutdownClick() {
    if (env_.app().ask_yes_no(QVT_TEXT("qvt", "Do you really want to shutdown the server?"),
                              QVT_TEXT("qvt", "QV Server shutdown")))
        env_.enqueue_asked(cmd_shutdown);
}

void Tmain_window_rules::mn_client_showisdnClick() {
    view_.set_showisdn_checked(!view_.showisdn_checked());
    if (Tsettings* settings = env_.settings()) settings->showisdn = view_.showisdn_checked();
}

void Tmain_window_rules::mn_minidisplayClick() {
    view_.set_minidisp_checked(!view_.minidisp_checked());
    apply_minidisp_choice();
}

void Tmain_window_rules::apply_minidisp_choice() {
    Tsettings* settings = env_.settings();  // unset while the settings apply themselves
    if (view_.minidisp_checked()) {
        const uint32_t line = env_.line_state();
        // With the line down only the choice is stored; Tstatus reads minidisp_use when the line
        // next comes up and opens the display then.
        if (line == ls_manually_opened || line == ls_established) env_.minidisp_show();
        if (settings) settings->minidisp_use = true;
    } else {
        env_.minidisp_hide();
        if (settings) settings->minidisp_use = false;
    }
}

void Tmain_window_rules::frm_qvr_resize() {
    Tsettings* settings = env_.settings();
    if (!settings) return;
    settings->qvr_height = view_.outer_height();
    settings->qvr_width = view_.outer_width();
    // Below 71 pixels the shares would be negative: the two panels are then left out.
    const int32_t spare = std::max(0, view_.outer_width() - 71);
    // The casts cut fractions: a width of 172 leaves 101 to share, giving 60 and 40, with one
    // pixel unassigned.
    view_.layout_status_panels(static_cast<int32_t>(spare * 0.6), static_cast<int32_t>(spare * 0.4));
    view_.focus_rule();
}

void Tmain_window_rules::frm_qvr_destroy() {
    if (destroyed_) return;
    // Set before the work, so that a second call arriving during the disconnect's wait returns at
    // once.
    destroyed_ = true;
    if (Tsettings* settings = env_.settings()) {
        settings->qvr_left = view_.window_left();
        settings->qvr_top = view_.window_top();
    }
    env_.server_disconnect();
    // Comes last, because the disconnect above still needs the connection.
    env_.destroy_globals();
}

void Tmain_window_rules::ApplicationEvents1Minimize() {
    // Minimizing while the mini display is shown does not count as the user's own.
    if (Truntime* runtime = env_.runtime()) runtime->user_minimized = !runtime->minidisp_shown;
}

void Tmain_window_rules::ApplicationEvents1Restore() {
    if (Truntime* runtime = env_.runtime()) runtime->user_minimized = false;
}

void Tmain_window_rules::ApplicationEvents1Activate() {
    Truntime* runtime = env_.runtime();
    Tsettings* settings = env_.settings();
    // Returning here leaves the pending flag as it is, so a later activation can still do the
    // startup minimize.
    if (!runtime || !settings) return;
    if (runtime->startup_minimize_pending && settings->minimize_on_startup) {
        env_.app().minimize();
        env_.app().hide_taskbar_window();
        runtime->startup_minimize_pending = false;
    }
}
