// qvt-make-profile: writes a settings profile through the real settings store, for the
// demo and the tests: the server's address and port, the user name, and the password
// (kept only in its protected form). Every other value takes its default.
//
//   qvt-make-profile --config DIR --data DIR --ip 127.0.0.1 --port N
//                    [--user NAME] [--password TEXT] [--ask-password]
//                    [--online-on-startup] [--no-auto-minimize] [--minimize-on-startup]
//
// It refuses every server address but a loopback one: profiles made here are for runs
// on this machine.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/store/sodium_data_protection.h"
#include "platform/store/toml_key_store.h"
#include "settings/tsettings.h"

namespace {

class Tquiet_app final : public Tapp_services {
public:
    void message_box(std::string_view text, std::string_view caption) override {
        std::fprintf(stderr, "qvt-make-profile: %.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
    }
    bool ask_yes_no(std::string_view, std::string_view) override { return false; }
    void process_events(int32_t) override {}
    void bring_to_front() override {}
    void minimize() override {}
    void restore() override {}
    void hide_taskbar_window() override {}
    Tscreen_size screen_size() const override { return {1024, 768}; }
};

class Tno_socket final : public Tclient_socket {
public:
    bool set_address(std::string_view) override { return true; }
    bool set_host(std::string_view) override { return true; }
    bool set_port(int32_t) override { return true; }
    bool is_active() const override { return false; }
    void open() override {}
    void close() override {}
    int32_t receive(std::span<uint8_t>) override { return 0; }
    int32_t send(std::span<const uint8_t>) override { return 0; }
    void set_events(Tsocket_events*) override {}
};

class Tno_window final : public Tmain_window_settings_view {
public:
    void set_window_geometry(int32_t, int32_t, int32_t, int32_t) override {}
    void set_size_limits(int32_t, int32_t, int32_t, int32_t) override {}
    void set_minidisp_checked(bool) override {}
    void set_showisdn_checked(bool) override {}
    void apply_minidisp_choice() override {}
};

int usage() {
    std::fputs("usage: qvt-make-profile --config DIR --data DIR --ip 127.0.0.1 --port N "
               "[--user NAME] [--password TEXT] [--ask-password] [--online-on-startup] "
               "[--no-auto-minimize] [--minimize-on-startup]\n",
               stderr);
    return 2;
}

bool is_loopback(std::string_view ip) { return ip.starts_with("127."); }

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path config, data;
    std::string ip, user, password;
    int port = 0;
    bool save_pwd = true;
    bool online_on_startup = false;
    bool auto_minimize = true;
    bool minimize_on_startup = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--ask-password") save_pwd = false;
        else if (arg == "--online-on-startup") online_on_startup = true;
        else if (arg == "--no-auto-minimize") auto_minimize = false;
        else if (arg == "--minimize-on-startup") minimize_on_startup = true;
        else if (!has_value) return usage();
        else if (arg == "--config") config = argv[++i];
        else if (arg == "--data") data = argv[++i];
        else if (arg == "--ip") ip = argv[++i];
        else if (arg == "--port") port = std::atoi(argv[++i]);
        else if (arg == "--user") user = argv[++i];
        else if (arg == "--password") password = argv[++i];
        else return usage();
    }
    if (config.empty() || data.empty() || port <= 0 || port > 65535) return usage();
    if (!is_loopback(ip)) {
        std::fprintf(stderr, "qvt-make-profile: %s is not a loopback address; refused\n", ip.c_str());
        return 2;
    }

    Tquiet_app app;
    Tno_socket socket;
    Tno_window window;
    Tsodium_data_protection protection(data);
    {
        Tsettings settings(std::make_unique<Ttoml_key_store>(config), protection, app, socket, window);
        settings.server_settings->is_ip = true;
        settings.server_settings->is_hostname = false;
        settings.server_settings->ip = ip;
        settings.server_settings->port = port;
        settings.user_name = user;
        settings.user_password = password;
        settings.save_pwd = save_pwd;
        settings.online_on_startup = online_on_startup;
        settings.auto_minimize = auto_minimize;
        settings.minimize_on_startup = minimize_on_startup;
        settings.qvr_left = 60;
        settings.qvr_top = 60;
        if (!settings.save()) {
            std::fputs("qvt-make-profile: the settings could not be written\n", stderr);
            return 1;
        }
    }  // the groups save themselves here
    return 0;
}
