#pragma once
// The keyring of the desktop session: the Secret Service, under the service name "QVT",
// through the keyring module, which is loaded at the first call that has a Secret Service
// to ask. No call reaches the module when no Secret Service owns or can start its name on
// the session bus, when Qt's event loop does not run GLib's (whose main context carries the
// module's answers), after one call ran out of time, or after close().
//
// Answers come through a posted event, never from inside libsecret's callback nor inside
// the call (except the immediate "unavailable" of a keyring that is not there). A call
// that runs out of its time limit is cancelled, which dismisses its prompt.

#include <QObject>
#include <QString>
#include <chrono>
#include <map>
#include <optional>

#include "platform/keyring/secret_backend.h"
#include "platform/password_keyring.h"

class QTimer;

class Tsecret_service_keyring final : public Tpassword_keyring {
public:
    static constexpr const char* service = "QVT";
    static constexpr std::chrono::milliseconds default_limit{3000};

    // module: the keyring module's file, loaded (once) at the first call that needs it.
    explicit Tsecret_service_keyring(QString module, std::chrono::milliseconds limit = default_limit);
    // Ends the calls under way as close() does.
    ~Tsecret_service_keyring() override;
    Tsecret_service_keyring(const Tsecret_service_keyring&) = delete;
    Tsecret_service_keyring& operator=(const Tsecret_service_keyring&) = delete;

    bool present() const override;
    void read(const std::string& key, Tkeyring_done done) override;
    void write(const std::string& key, std::string_view secret, Tkeyring_done done) override;
    void remove(const std::string& key, Tkeyring_done done) override;

    // The exit's last keyring step: every call under way ends without its answer (a prompt
    // it shows is dismissed), and no later call of this run reaches the keyring.
    void close();

    std::chrono::milliseconds limit() const { return limit_; }
    // How many calls reached the keyring module (for the tests).
    int calls_started() const { return calls_started_; }
    bool module_loaded() const { return backend_ != nullptr; }

private:
    struct Tpending {
        Tsecret_backend::Tid id;
        QTimer* timer;
        Tkeyring_done done;
    };

    void call(Tsecret_backend::Tcall kind, const std::string& key, std::string_view secret, Tkeyring_done done);
    void answer(int call, const Tkeyring_answer& answer);
    Tsecret_backend* backend();

    QString module_;
    std::chrono::milliseconds limit_;
    bool have_bus_;
    bool glib_loop_;
    bool timed_out_ = false;
    bool closed_ = false;
    bool module_failed_ = false;
    // Looked up at the first call: whether a Secret Service owns or can start its name.
    mutable std::optional<bool> service_there_;
    // Owned; the module itself is never unloaded, since libsecret's callbacks of the calls
    // cancelled may still come.
    Tsecret_backend* backend_ = nullptr;
    std::map<int, Tpending> pending_;
    int next_call_ = 0;
    int calls_started_ = 0;
    QObject context_;  // the posted answers and the timers
};
