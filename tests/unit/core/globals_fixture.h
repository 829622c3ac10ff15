#pragma once
// The whole client logic as the program composes it, on fakes of the platform and the
// windows, with the settings in a TOML file in a temporary folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/globals.h"
#include "platform/store/sodium_data_protection.h"
#include "platform/store/toml_key_store.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"

namespace logic_test {

class Ttemp_folder {
public:
    Ttemp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qvt-logic-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
        path = pattern;
    }
    ~Ttemp_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    Ttemp_folder(const Ttemp_folder&) = delete;
    Ttemp_folder& operator=(const Ttemp_folder&) = delete;
    std::filesystem::path path;
};

class GlobalsTest : public testing::Test {
protected:
    GlobalsTest() {
        socket.active = false;
        socket.connected = false;
        socket.on_send = [this](std::span<const uint8_t> bytes) { log.push_back(sent_name(bytes)); };
    }

    // A server that accepts the connection as soon as the socket opens.
    void server_accepts() {
        socket.on_open = [this] {
            socket.active = socket.connected = true;
            socket.events->on_lookup();
            socket.events->on_connecting();
            socket.events->on_connect();
        };
    }

    Tglobals_env env() {
        return Tglobals_env{
            .socket = socket,
            .clock = clock,
            .app = app,
            .protection = protection,
            .open_key_store = [this] { return std::make_unique<Ttoml_key_store>(folder.path / "config"); },
            .status_view = status_view,
            .traffic_view = traffic_view,
            .settings_view = settings_view,
            .server_status_view = server_status_view,
            .login_dialog = login_dialog,
            .make_minidisp = {},
            .disconnect_wait_seconds = 60,
        };
    }

    // The server's bytes arrive in one read event.
    void receive(const std::vector<uint8_t>& bytes) {
        socket.push_chunk(bytes);
        socket.events->on_read();
    }

    Ttemp_folder folder;
    Tlog log;
    Tfake_socket socket;
    Tfake_clock clock;
    Tlog_app app{log};
    Tsodium_data_protection protection{folder.path / "data"};
    Tfake_status_view status_view{log};
    Tfake_traffic_view traffic_view{log};
    Tfake_settings_view settings_view;
    Tfake_server_status_view server_status_view{log};
    Tfake_login_dialog login_dialog{log};
};

}  // namespace logic_test
