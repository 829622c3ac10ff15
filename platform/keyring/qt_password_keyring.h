#pragma once
// The keyring of the desktop session through QtKeychain, under the service "QVT". Its jobs
// answer on the event loop; a call waits for that in a local loop, at most the time limit.
// No job is started when no Secret Service owns or can start its name on the session bus,
// nor after one job ran out of time: that keyring does not answer, and a later call (the
// exit's) would only wait for it again.

#include <chrono>
#include <memory>
#include <optional>

#include "platform/password_keyring.h"

class Tqt_password_keyring final : public Tpassword_keyring {
public:
    static constexpr const char* service = "QVT";
    static constexpr std::chrono::milliseconds default_limit{3000};

    explicit Tqt_password_keyring(std::chrono::milliseconds limit = default_limit);

    std::unique_ptr<Tkeyring_read> start_read(const std::string& key) override;
    Tkeyring_status write(const std::string& key, std::string_view secret) override;
    Tkeyring_status remove(const std::string& key) override;
    bool present() const override;

    // How many keyring jobs this object started (for the tests).
    int jobs_started() const { return *jobs_; }

private:
    // Whether a job may be started now; counts it.
    bool may_ask() const;

    std::chrono::milliseconds limit_;
    bool have_bus_;
    // Looked up at the first call: whether a Secret Service owns or can start its name.
    mutable std::optional<bool> service_there_;
    // Shared with the jobs under way, which set it when one runs out of time.
    std::shared_ptr<bool> timed_out_ = std::make_shared<bool>(false);
    std::shared_ptr<int> jobs_ = std::make_shared<int>(0);
};
