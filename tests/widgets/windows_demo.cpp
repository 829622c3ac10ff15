// Shows one of the auxiliary windows with sample values, for looking at it under a real
// X server (screenshots). Not a test: `qvt_windows_demo <window>` runs until closed.
//   minidisp | srvstat | about | clientcfg-basics | clientcfg-autohangup | clientcfg-user | srvconfig
//   | main | login
// A second argument names a .qm translation to show the windows in (the pseudo one).
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTranslator>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "tests/widgets/settings_fixture.h"
#include "tests/widgets/window_fakes.h"
#include "tests/widgets/window_gallery.h"
#include "windows/Minidisp_support.h"
#include "windows/form_font.h"
#include "windows/frm_about.h"
#include "windows/frm_clientcfg.h"
#include "windows/frm_minidisp.h"
#include "windows/frm_srvconfig.h"
#include "windows/frm_srvstatus.h"

namespace {

// Something for the always-on-top windows to stand over.
QWidget* backdrop() {
    // The widget has no parent, so the caller owns it. The layout and label become its children
    // and are deleted with it.
    auto* w = new QWidget;
    w->setWindowTitle("Another window");
    auto* layout = new QVBoxLayout(w);
    auto* text = new QLabel(
        "Another application's window.\nThe always-on-top windows stand over it.\n\n"
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit,\nsed do eiusmod tempor incididunt.");
    layout->addWidget(text);
    w->setStyleSheet("background: #f4f0e0;");
    w->setGeometry(40, 40, 560, 260);
    w->show();
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Set before any widget exists, so that each is built and laid out with this font.
    app.setFont(form_font());
    const char* which = argc > 1 ? argv[1] : "minidisp";
    // Qt keeps only a pointer to an installed translator, so it has to live as long as the
    // windows. It is installed before they are built because texts already translated do not
    // change by themselves.
    QTranslator translation;
    if (argc > 2 &&
        !(translation.load(QString::fromLocal8Bit(argv[2])) && QCoreApplication::installTranslator(&translation))) {
        std::fprintf(stderr, "cannot load the translation %s\n", argv[2]);
        return 2;
    }
    Tsettings_rig rig;
    auto settings = rig.open();
    settings->user_name = "anna";
    settings->user_password = "secret";
    settings->cfg_left = settings->server_settings->srvset_left = 60;
    settings->cfg_top = settings->server_settings->srvset_top = 60;
    settings->server_settings->ip = "127.0.0.1";

    // One status object is shared by the fake main window and the environment, so values set on it
    // below reach both. It is declared first and therefore outlives everything that points to it.
    Tbare_status status;
    Tfake_main_window main;
    main.status = &*status;
    Tfake_minidisp_env env;
    env.main = &main;
    env.shown = &*status;
    TMinidispSupport controller(env);
    main.controller = &controller;
    Tfrm_srvstat srvstat;
    // Holds the backdrop until main returns; declared after app, it is destroyed while the
    // application still exists.
    std::unique_ptr<QWidget> keep;

    if (!std::strcmp(which, "minidisp")) {
        keep.reset(backdrop());
        // The point 300, 150 falls inside the backdrop, which spans 40 to 599 across and 40 to 299
        // down.
        env.left = 300;
        env.top = 150;
        status->set_line_state(ls_established);
        status->set_client_state(cs_online);
        status->set_autohangup(true);
        // 5025 seconds is 1 h 23 min 45 s, which puts a different figure in each place.
        status->set_traffic({.down_rate = 7047,
                             .down_bytes = 15322 * 1024,
                             .up_rate = 318,
                             .up_bytes = 871 * 1024,
                             .online_secs = 5025});
        controller.show();
    } else if (!std::strcmp(which, "srvstat")) {
        keep.reset(backdrop());
        srvstat.set_label(Tsrvstat_label::lb_regged, "4");
        srvstat.set_label(Tsrvstat_label::lb_online, "2");
        srvstat.set_label(Tsrvstat_label::lb_constatus, "3");
        srvstat.set_label(Tsrvstat_label::lb_channels, "1");
        srvstat.show();
    } else if (!std::strcmp(which, "about")) {
        show_about_box(nullptr);
        return 0;
    } else if (!std::strncmp(which, "clientcfg", 9)) {
        Tfrm_clientconfig dialog(*settings);
        // The prefix test lets through any name starting with clientcfg; clientcfg-autohangup
        // matches neither line here and keeps the page the dialog opens with.
        if (!std::strcmp(which, "clientcfg-basics")) dialog.pc_client_configs->setCurrentIndex(0);
        if (!std::strcmp(which, "clientcfg-user")) dialog.pc_client_configs->setCurrentIndex(2);
        dialog.exec();
        // exec() ran its own event loop until the dialog closed. Going on to app.exec() would wait
        // with no window left to end it.
        return 0;
    } else if (!std::strcmp(which, "main") || !std::strcmp(which, "login")) {
        Twindow_gallery gallery;
        // The cast gives both arms of the conditional a common pointer type.
        QWidget* shown = !std::strcmp(which, "main") ? static_cast<QWidget*>(&gallery.main) : &gallery.login;
        gallery.main.set_client_text("connected to server");
        gallery.main.append_call("0301 -> 0302: 18.12. 20:15 1");
        gallery.main.set_label(Ttraffic_label::lb_calls, "1");
        gallery.minidisp.hide();
        shown->move(60, 60);
        shown->show();
        // The loop has to run inside this branch, since the gallery and its windows are destroyed
        // at its end.
        return app.exec();
    } else if (!std::strcmp(which, "srvconfig")) {
        Tfrm_server dialog(*settings->server_settings);
        dialog.exec();
        return 0;
    } else {
        std::fprintf(stderr, "unknown window %s\n", which);
        return 2;
    }
    // Reached only for minidisp and srvstat, whose windows are merely shown. The backdrop is an
    // ordinary window too, so the loop goes on while it is open.
    return app.exec();
}
