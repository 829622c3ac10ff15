#pragma once
// Writes a settings profile through the real settings store: the server's loopback
// address and port, the login, and a few switches; every other value takes its default.
// The password is stored only in its protected form. Used by the demo and the tests.

#include <cstdint>
#include <filesystem>
#include <string>

struct Tprofile {
    std::filesystem::path config_folder;  // holds qvt.toml
    std::filesystem::path data_folder;    // holds qvt.key
    std::string ip = "127.0.0.1";         // only loopback addresses are taken
    int32_t port = 16007;
    std::string user_name;
    std::string user_password;
    bool save_pwd = true;
    bool online_on_startup = false;
    bool auto_minimize = true;
    bool minimize_on_startup = false;
    bool minidisp_use = true;
};

// False (with a line on standard error) when the address is not loopback or the values
// could not be written.
bool write_profile(const Tprofile& profile);
