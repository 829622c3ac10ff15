#include "windows/Minidisp_support.h"

#include <QLabel>
#include <QProgressBar>

#include "platform/app_services.h"
#include "protocol/runtime.h"
#include "windows/bar_level.h"
#include "windows/frm_minidisp.h"
#include "windows/minidisp_host.h"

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
    Tminidisp_host* main = env.main_window();
    if (!shown || !main) return;
    QPalette palette = display->pn_stat_1->palette();
    palette.setColor(QPalette::Window, main->pn_statuscolor_color());
    display->pn_stat_1->setPalette(palette);
}

void TMinidispSupport::sync_values() {
    Tminidisp_host* main = env.main_window();
    if (!shown || !main) return;
    display->lb_up->setText(main->lb_up_text());
    display->lb_tup->setText(main->lb_tup_text());
    display->lb_down->setText(main->lb_down_text());
    display->lb_tdown->setText(main->lb_tdown_text());
    set_bar_level(*display->pb_down, main->pb_down_position());
    set_bar_level(*display->pb_up, main->pb_up_position());
    sync_online_time();
}

void TMinidispSupport::sync_online_time() {
    Tminidisp_host* main = env.main_window();
    if (!shown || !main) return;
    display->lb_time->setText(main->sb_main_panel0_text());
}

void TMinidispSupport::sync_autohangup_mark() {
    Tminidisp_host* main = env.main_window();
    if (!shown || !main) return;
    display->pn_autohup_switch->setText(main->pn_statuscolor_caption());
}
