/*
 * Writes a settings profile by filling in the program's own settings object and letting it save
 * itself. That object expects an application, a socket and a window, so small classes here satisfy
 * those interfaces without a user interface or a connection. An address outside the loopback range
 * is refused before any of this is built.
 */
#include "app/profile_writer.h"

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/store/sodium_data_protection.h"
#include "platform/store/toml_key_store.h"
#include "settings/settings.h"

namespace {

// Sends message boxes to standard error and answers each question with no, so a save cannot stop
// to wait for a user.
class Tquiet_app final : public Tapp_services {
public:
    void message_box(std::string_view text, std::string_view caption) override {
        std::fprintf(stderr, "qvt-make-profile: %.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
    }
    void notice_box(std::string_view text, std::string_view caption) override { message_box(text, caption); }
    bool ask_yes_no(std::string_view, std::string_view) override { return false; }
    void process_events(int32_t) override {}
    void bring_to_front() override {}
    void minimize() override {}
    void restore() override {}
    void hide_taskbar_window() override {}
    void quit() override {}
    Tscreen_size screen_size() const override { return {1024, 768}; }
};

// Accepts addresses and ports but never becomes active, and open() does nothing, so writing a
// profile makes no connection through it.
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

}  // namespace

bool write_profile(const Tprofile& p) {
    if (!std::string_view(p.ip).starts_with("127.")) {
        std::fprintf(stderr, "qvt-make-profile: %s is not a loopback address; refused\n", p.ip.c_str());
        return false;
    }
    Tquiet_app app;
    Tno_socket socket;
    Tno_window window;
    Tsodium_data_protection protection(p.data_folder);
    // Declared outside the block so that the result outlives the settings, which are destroyed
    // before the objects passed to them.
    bool saved = false;
    {
        Tsettings settings(std::make_unique<Ttoml_key_store>(p.config_folder), protection, app, socket, window);
        Tserver_settings& server = *settings.server_settings;
        // Selects the numeric address, not a host name, as what identifies the server.
        server.is_ip = true;
        server.is_hostname = false;
        server.ip = p.ip;
        server.port = p.port;
        settings.user_name = p.user_name;
        settings.user_password = p.user_password;
        settings.save_pwd = p.save_pwd;
        settings.online_on_startup = p.online_on_startup;
        settings.auto_minimize = p.auto_minimize;
        settings.minimize_on_startup = p.minimize_on_startup;
        settings.minidisp_use = p.minidisp_use;
        settings.qvr_left = 60;
        settings.qvr_top = 60;
        // The three parts are saved in turn, and the first failure skips the rest, so a false
        // result can leave some of the values written.
        saved = settings.save() && server.save() && settings.autohangup->save();
    }
    if (!saved) std::fputs("qvt-make-profile: the settings could not be written\n", stderr);
    return saved;
}
