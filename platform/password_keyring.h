#pragma once
// The desktop session's keyring, where a saved password is kept in place of the settings
// file when one is there. Every call answers through its callback, once: from the event
// loop with the keyring's answer, or as unavailable when the keyring's time limit runs
// out first; at once (inside the call) when no keyring is there to ask.

#include <functional>
#include <string>
#include <string_view>

enum class Tkeyring_status {
    done,         // read, stored or removed
    not_found,    // no entry under the key (a removal of none is done)
    unavailable,  // no keyring, locked and refused, or no answer in time
};

struct Tkeyring_answer {
    Tkeyring_status status = Tkeyring_status::unavailable;
    std::string secret;  // the password read; empty unless status is done
};

using Tkeyring_done = std::function<void(const Tkeyring_answer&)>;

class Tpassword_keyring {
public:
    virtual ~Tpassword_keyring() = default;
    // Whether a keyring is there to ask: one that is known to be absent (no service owns or
    // can start its name on the session bus) or that let a call run out of time is not
    // asked again in this run, so that no later call (the exit's) waits on it.
    virtual bool present() const { return true; }
    virtual void read(const std::string& key, Tkeyring_done done) = 0;
    virtual void write(const std::string& key, std::string_view secret, Tkeyring_done done) = 0;
    virtual void remove(const std::string& key, Tkeyring_done done) = 0;
};
