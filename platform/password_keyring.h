#pragma once
// The desktop session's keyring, where a saved password is kept in place of the settings
// file when one is there. Each call waits for the keyring's answer while events keep
// running, and no longer than the keyring's time limit: a keyring that does not answer in
// time counts as unavailable.

#include <memory>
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

// A read under way: started early, its answer taken when it is needed.
class Tkeyring_read {
public:
    virtual ~Tkeyring_read() = default;
    // The answer, waiting for it at most the time limit; later calls give the same answer.
    virtual Tkeyring_answer wait() = 0;
};

class Tpassword_keyring {
public:
    virtual ~Tpassword_keyring() = default;
    // Whether a keyring is there to ask: one that is known to be absent (no service owns or
    // can start its name on the session bus) or that let a call run out of time is not
    // asked again in this run, so that no later call (the exit's) waits on it.
    virtual bool present() const { return true; }
    virtual std::unique_ptr<Tkeyring_read> start_read(const std::string& key) = 0;
    virtual Tkeyring_status write(const std::string& key, std::string_view secret) = 0;
    virtual Tkeyring_status remove(const std::string& key) = 0;
};
