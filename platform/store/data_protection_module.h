#pragma once
// Password protection as the program uses it: the sealing itself (libsodium, see
// sodium_data_protection.h) lives in a module of its own, qvt-sodium.so, loaded at the
// first call that has something to seal or open. A run without a saved password loads
// neither the module nor libsodium.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_protection.h"

// The key folder of the application: $XDG_DATA_HOME/quorvel, or ~/.local/share/quorvel
// when XDG_DATA_HOME is unset or not absolute. Empty when neither can be found.
std::filesystem::path default_data_folder();

// The module's one entry: the protection with its key in `folder`.
using Tmake_data_protection = Tdata_protection*(const char* folder);
inline constexpr const char* data_protection_entry = "qvt_make_data_protection";

class Tmodule_data_protection final : public Tdata_protection {
public:
    // `module`: the module's file; `folder`: the key folder, as the module's protection
    // takes it.
    Tmodule_data_protection(std::filesystem::path folder, std::string module);
    ~Tmodule_data_protection() override;

    // Without the module nothing can be sealed (the caller stores nothing) nor opened;
    // every non-empty text is then taken for a stored form, so that a saved password is
    // kept as it is rather than read as a password written in clear.
    std::optional<std::string> protect(std::string_view secret) override;
    std::optional<std::string> unprotect(std::string_view stored) override;
    bool looks_protected(std::string_view stored) const override;

    // The reason the module could not be used; empty while it is not known to fail.
    const std::string& problem() const { return problem_; }

private:
    Tdata_protection* loaded() const;

    std::filesystem::path folder_;
    std::string module_;
    mutable std::once_flag load_once_;
    mutable std::unique_ptr<Tdata_protection> loaded_;
    mutable std::string problem_;
};
