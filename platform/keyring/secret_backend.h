#pragma once
// The keyring module (qvt-keyring.so): the Secret Service through libsecret, behind a
// plain interface, so that the program loads libsecret and GLib's D-Bus only at its first
// keyring call. Each call runs on the GLib main context of the thread that starts it,
// which must be iterated (Qt's GLib event dispatcher does it on the main thread).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/password_keyring.h"

class Tsecret_backend {
public:
    enum class Tcall { read, write, remove };
    using Tid = std::uint64_t;

    virtual ~Tsecret_backend() = default;
    // Starts one call; `done` runs once, from the main context, unless the call is
    // cancelled first.
    virtual Tid start(Tcall call, const std::string& key, std::string_view secret, Tkeyring_done done) = 0;
    // Ends a call under way without its answer; the prompt it shows (an unlock) is
    // dismissed.
    virtual void cancel(Tid call) = 0;
    // Sends what is queued for the bus (the dismissals) before the process goes on.
    virtual void flush() = 0;
};

// The module's one entry: a backend that keeps its entries under the given service name.
using Tmake_secret_backend = Tsecret_backend*(const char* service);
inline constexpr const char* secret_backend_entry = "qvt_make_secret_backend";
