#pragma once
// The client's half of the login handshake: the answer to the server's login request.

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/app_services.h"
#include "protocol/client_ports.h"

class Tsettings;

namespace qvp3 {
// The 40-byte payload of cmd_login: encryption, then the name cut to 16 characters and the
// password cut to 18, each NUL-terminated in its field.
std::unique_ptr<uint8_t[]> make_login_record(uint32_t encryption, std::string_view name, std::string_view password);
}  // namespace qvp3

class Tlogin {
public:
    Tlogin(Tsettings& settings, Tcommand_queue& queue, Tapp_services& app, Tlogin_dialog& dialog);

    // cmd_login_request: login for types 1 and 4; otherwise asks the server to end the
    // connection and tells the user why.
    void handle_request(uint32_t encryption);
    // Asks for the credentials when they are not kept (never for type 4), then queues
    // cmd_login with a fresh record. A saved password the keyring is still reading is
    // waited for by callback (within the keyring's limit); a request that comes meanwhile
    // is answered once, with its type.
    void login(uint32_t type);

private:
    void login_now(uint32_t type);

    bool waiting_ = false;
    uint32_t waiting_type_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Tsettings& settings_;
    Tcommand_queue& queue_;
    Tapp_services& app_;
    Tlogin_dialog& dialog_;
};
