#include "windows/Minidisp_support.h"

#include <QLabel>
#include <QProgressBar>

#include "core/status.h"
#include "platform/app_services.h"
#include "protocol/runtime.h"
#include "windows/bar_level.h"
#include "windows/frm_minidisp.h"
#include "windows/minidisp_host.h"
#include "windows/shown_state.h"

TMinidispSupport::TMinidispSupport(Tminidisp_env& env) : env(env) {}

TMinidispSupport::~TMinidispSupport() {
    if (shown) hide();
}

void TMinidispSupport::show() {
    if (shown) return;
    display = std::make_unique<Tfrm_minidisplay>(env);
    display->show();  // places itself at the stored position while being shown
    shown = true;
    // Must be set before minimizing: the main window's minimize handler reads it.
    env.runtime().minidisp_shown = true;
    if (env.auto_minimize()) {
        env.app().minimize();
        env.app().hide_taskbar_window();
    }
    sync_color();
    sync_autohangup_mark();
    sync_values();
}

void TMinidispSupport::hide() {
    if (!shown) return;
    shown = false;
    if (env.auto_minimize() && !env.runtime().user_minimized) env.app().restore();
    env.runtime().minidisp_shown = false;
    destroy_display();
}

void TMinidispSupport::destroy_display() {
    if (!display) return;
    // A handler of the window may be suspended in a nested event loop (a failed send
    // reports itself in a modal box) while a state change hides the mini display: the
    // window then outlives this call until that handler has returned.
    if (display->in_handler())
        display.release()->release_after_handlers();
    else
        display.reset();
}

void TMinidispSupport::show_if(uint8_t flag) {
    if (flag == 0)
        hide();
    else if (flag == 1)
        show();
}

bool TMinidispSupport::is_shown() const { return shown; }

void TMinidispSupport::sync_color() {
    const Tstatus* status = env.status();
    if (!shown || !status) return;
    const QColor color = shown_color(status->status_color());
    if (display->pn_stat_1->palette().color(QPalette::Window) == color) return;
    QPalette palette = display->pn_stat_1->palette();
    palette.setColor(QPalette::Window, color);
    display->pn_stat_1->setPalette(palette);
}

void TMinidispSupport::sync_values() {
    const Tstatus* status = env.status();
    if (!shown || !status) return;
    // As the main window shows them: rates in bytes per second, totals in whole kilobytes.
    const Ttraffic_figures& t = status->traffic();
    show_number(*display->lb_up, up_text, t.up_rate);
    show_number(*display->lb_tup, tup_text, t.up_bytes / 1024);
    show_number(*display->lb_down, down_text, t.down_rate);
    show_number(*display->lb_tdown, tdown_text, t.down_bytes / 1024);
    set_bar_level(*display->pb_down, status->down_bar());
    set_bar_level(*display->pb_up, status->up_bar());
    sync_online_time();
}

void TMinidispSupport::sync_online_time() {
    const Tstatus* status = env.status();
    if (!shown || !status) return;
    show_online_time(*display->lb_time, time_text, status->traffic().online_secs);
}

void TMinidispSupport::sync_autohangup_mark() {
    const Tstatus* status = env.status();
    if (!shown || !status) return;
    display->pn_autohup_switch->setText(status->autohangup_on() ? QStringLiteral("A") : QString());
}
