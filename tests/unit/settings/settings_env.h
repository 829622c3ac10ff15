/*
 * Gives a test its own folder, log and fakes, and builds a new settings object over them as often
 * as the test asks. Since the file, the log and the fakes outlive the object that open() returns,
 * a test can end one run, look into the file or change it, and start the next run on the same
 * data. The name lists at the end hold the order in which values are saved, for comparison with
 * the log.
 */
#pragma once
// A whole settings setup on the real TOML store in a temporary folder: the store wrapped
// in a recorder, real password protection, and fakes of socket, application and main
// window.

#include <toml++/toml.h>

#include "platform/store/sodium_data_protection.h"
#include "platform/store/toml_key_store.h"
#include "settings/settings.h"
#include "settings_fakes.h"
#include "tests/support/fakes.h"

class Tsettings_env {
public:
    Tsettings_env() { socket.active = false; }

    fs::path config_folder() const { return temp.path / "config" / "quorvel"; }
    fs::path settings_file() const { return config_folder() / "qvt.toml"; }

    // The settings own the recorder and the recorder owns the TOML store, but the recorder only
    // refers to `log`, so the returned object must be destroyed before this environment.
    std::unique_ptr<Tsettings> open(Ttoml_key_store::Tbefore_replace hook = {}, Tpassword_keyring* keyring = nullptr) {
        auto store = std::make_unique<Trecording_store>(std::make_unique<Ttoml_key_store>(config_folder(),
                                                                                          std::move(hook)),
                                                        log);
        return std::make_unique<Tsettings>(std::move(store), protection, app, socket, main_window, keyring);
    }

    // The operations of the log of the given kind ("write", "read", "delete"), names only.
    std::vector<std::string> logged(std::string_view kind) const {
        std::vector<std::string> names;
        // The blank after the kind keeps the bare "replace" entries, which carry no name, out of
        // the result.
        const std::string prefix = std::string(kind) + " ";
        for (const auto& entry : log)
            if (entry.starts_with(prefix)) names.push_back(entry.substr(prefix.size()));
        return names;
    }

    toml::table file_key() const {
        // Parsed anew on each call, so the result is a snapshot of the file. The key's table must
        // be there, because as_table() gives null otherwise.
        auto doc = toml::parse_file(settings_file().string());
        return *doc["SOFTWARE"]["Quorvel"]["DADivuz"].as_table();
    }

    // Rewrites the settings file with the key changed by `edit`.
    template <typename Edit>
    void edit_file(Edit&& edit) {
        // Goes past the store, so the log shows nothing of it.
        auto doc = toml::parse_file(settings_file().string());
        edit(*doc["SOFTWARE"]["Quorvel"]["DADivuz"].as_table());
        std::ostringstream text;
        text << doc;
        put_file(settings_file(), text.str());
    }

    // Declared before `protection`, whose folder is derived from temp.path.
    Ttemp_folder temp;
    Tsodium_data_protection protection{temp.path / "data" / "quorvel"};
    Tfake_app app;
    Tfake_socket socket;
    Tfake_main_window main_window;
    std::vector<std::string> log;
};

inline const std::vector<std::string> autohangup_save_order = {"chk_time", "chk_down", "chk_up", "interval",
                                                               "time",     "down",     "up"};
// Fits saves only: a load reads ip before hostname.
inline const std::vector<std::string> server_save_order = {"is_ip",        "is_hostname",
                                                           "port",         "hostname",
                                                           "ip",           "srvset_top",
                                                           "srvset_left",  "srvset_height",
                                                           "srvset_width", "item_id"};
// These nine are written only while save_pos is set.
inline const std::vector<std::string> general_position_values = {"maxtput",    "qvr_top",    "qvr_left",
                                                                 "qvr_height", "qvr_width",  "cfg_top",
                                                                 "cfg_left",   "cfg_height", "cfg_width"};
// Written whatever save_pos says. Here too a load differs, reading save_pos before auto_minimize.
inline const std::vector<std::string> general_always_values = {"auto_minimize",     "save_pos",
                                                               "minidisp_top",      "minidisp_left",
                                                               "minidisp_use",      "mdstayontop",
                                                               "online_on_startup", "minimize_on_startup",
                                                               "always_2_chan",     "main_resizbl",
                                                               "user_name",         "save_pwd"};
