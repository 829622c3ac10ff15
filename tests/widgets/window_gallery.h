#pragma once
// Every window of the client, built at once with fakes around it, for the tests that go
// over all windows alike (accessibility, translation). Windows are listed by name.

#include <QWidget>
#include <memory>
#include <utility>
#include <vector>

#include "core/status.h"
#include "protocol/client_states.h"
#include "protocol/runtime.h"
#include "tests/widgets/settings_fixture.h"
#include "tests/widgets/window_fakes.h"
#include "windows/Minidisp_support.h"
#include "windows/Tfrm_passwddlg.h"
#include "windows/frm_about.h"
#include "windows/frm_clientcfg.h"
#include "windows/frm_exitwait.h"
#include "windows/frm_minidisp.h"
#include "windows/frm_qvr.h"
#include "windows/frm_srvconfig.h"
#include "windows/frm_srvstatus.h"

// The main window's surroundings, doing nothing.
class Tidle_qvr_env final : public Tfrm_qvr_env {
public:
    void enqueue(int32_t) override {}
    Tsettings* settings() override { return nullptr; }
    Truntime* runtime() override { return &record; }
    uint32_t line_state() const override { return ls_closed; }
    Tapp_services& app() override { return app_fake; }
    void minidisp_show() override {}
    void minidisp_hide() override {}
    void minidisp_sync_autohangup_mark() override {}
    void server_connect() override {}
    void server_disconnect() override {}
    void show_server_status(bool) override {}
    void run_client_config() override {}
    void run_server_locations() override {}
    void run_about() override {}
    void exit_asked() override {}
    void destroy_globals() override {}
    const Tstatus* status() const override { return shown; }
    void autohangup_switched(bool on) override {
        if (shown) shown->set_autohangup(on);
    }

    Truntime record;
    Tfake_app app_fake;
    Tstatus* shown = nullptr;
};

struct Twindow_gallery {
    Twindow_gallery() {
        main_env.shown = &status;
        minidisp_env.main = &main;
        minidisp_env.shown = &status;
        settings = rig.open();
        clientcfg = std::make_unique<Tfrm_clientconfig>(*settings);
        srvconfig = std::make_unique<Tfrm_server>(*settings->server_settings);
        minidisp.show();
    }

    // The windows by name; the mini display exists while shown.
    std::vector<std::pair<const char*, QWidget*>> windows() {
        // Made anew on each call, since hiding and showing can replace the mini display's widget.
        // The pointers own nothing, so a list should not be kept across a hide.
        return {{"main window", &main},
                {"mini display", minidisp.window()},
                {"server status", &srvstat},
                {"about box", &about},
                {"login", &login},
                {"client configuration", clientcfg.get()},
                {"server locations", srvconfig.get()},
                {"exit wait", &exitwait}};
    }

    Tidle_qvr_env main_env;
    Tfrm_qvrmain main{main_env};
    // What both the main window and the mini display show.
    Tminidisp_none no_minidisp;
    Tstatus status{main, no_minidisp, main_env.app_fake};
    Tfake_minidisp_env minidisp_env;
    TMinidispSupport minidisp{minidisp_env};
    Tfrm_srvstat srvstat;
    Tfrm_about_qvr about;
    // Declared ahead of login, which is constructed from them: members are initialized in
    // declaration order.
    std::string user_name = "anna", user_password;
    Tfrm_passwddlg login{user_name, user_password};
    Tsettings_rig rig;
    std::unique_ptr<Tsettings> settings;
    std::unique_ptr<Tfrm_clientconfig> clientcfg;
    std::unique_ptr<Tfrm_server> srvconfig;
    Tfrm_exitwait exitwait{QStringLiteral("127.0.0.1:16007"), [] {}};
};
