#pragma once
// The keyring of the desktop session through QtKeychain, under the service "QVT". Its jobs
// answer on the event loop; a call waits for that in a local loop, at most the time limit.

#include <chrono>

#include "platform/password_keyring.h"

class Tqt_password_keyring final : public Tpassword_keyring {
public:
    static constexpr const char* service = "QVT";
    static constexpr std::chrono::milliseconds default_limit{5000};

    explicit Tqt_password_keyring(std::chrono::milliseconds limit = default_limit);

    std::unique_ptr<Tkeyring_read> start_read(const std::string& key) override;
    Tkeyring_status write(const std::string& key, std::string_view secret) override;
    Tkeyring_status remove(const std::string& key) override;

private:
    std::chrono::milliseconds limit_;
    bool have_bus_;
};
