#pragma once
// Where the server is (IPv4 address or host name, and port), plus the geometry of the
// server locations dialog; kept in the settings key.

#include <cstdint>
#include <string>

#include "platform/app_services.h"
#include "platform/client_socket.h"
#include "platform/key_store.h"
#include "settings/server_config_view.h"
#include "settings/value_io.h"

inline constexpr const char* default_server_ip = "192.168.1.2";
inline constexpr const char* default_server_hostname = "quorvel";
inline constexpr int32_t default_server_port = 16007;

// Dotted-quad IPv4 text, as the socket takes it (no name, no shortened form, no spaces).
bool is_ipv4_text(const std::string& text);

class Tserver_settings {
public:
    // Keeps the key (owned by Tsettings, outliving this object), loads, then applies the
    // values to the socket.
    Tserver_settings(Tkey_store& store_key, Tapp_services& app, Tclient_socket& socket);
    // Saves.
    ~Tserver_settings();
    Tserver_settings(const Tserver_settings&) = delete;
    Tserver_settings& operator=(const Tserver_settings&) = delete;

    // True when all ten values were read; otherwise defaults, saved at once.
    bool load();
    // True when all ten writes succeeded; stops at the first failing one. The writes make
    // one replace of the store.
    bool save();
    void set_defaults();

    void to_dialog(Tserver_config_view& dialog) const;
    // False when the port was rejected ("Bad port number" shown, focus on ed_port), or
    // with "IP" chosen the address is not IPv4 ("Bad IP address", focus on ed_ip); then
    // nothing is taken.
    bool from_dialog(Tserver_config_view& dialog);
    // Gives the socket its target; false (after "Socket error") when the socket refused
    // any part because it is active. What was set before the refusal stays set.
    bool apply_to_socket(Tclient_socket& socket);

    // Store names, defaults and the load and save orders: the table in server_settings.cpp.
    int32_t srvset_top{};
    int32_t srvset_left{};
    int32_t srvset_height{};
    int32_t srvset_width{};
    std::string hostname;
    bool is_hostname{};
    std::string ip;
    bool is_ip{};  // takes precedence over is_hostname
    int32_t port{};
    int32_t item_id{};  // -1: no entry of a server list selected
    // Why the last load fell back, when a value had the wrong kind.
    Tfall_back fall_back;

private:
    Tkey_store& store_key;
    Tapp_services& app;
};
