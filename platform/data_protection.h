#pragma once
// Per-user protection of a secret for storing it: the stored form is text that only the
// same user can turn back into the secret.

#include <optional>
#include <string>
#include <string_view>

class Tdata_protection {
public:
    virtual ~Tdata_protection() = default;

    // The stored form of the secret; empty when it cannot be protected (then nothing may
    // be stored in its place).
    virtual std::optional<std::string> protect(std::string_view secret) = 0;
    // The secret behind a stored form; empty when the text is not a stored form this user
    // can open (not encoded, wrong length, tampered with, no key).
    virtual std::optional<std::string> unprotect(std::string_view stored) = 0;
    // True when the text has the shape of a stored form (whether or not it can be opened
    // now): a text without that shape is taken as a password written in clear.
    virtual bool looks_protected(std::string_view stored) const = 0;
};
