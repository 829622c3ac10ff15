#pragma once
// Secret protection with a per-user key: the stored form is Base64 (standard alphabet,
// padded) of nonce || crypto_secretbox_easy(secret). The 32-byte key lives in
// <folder>/qvt.key, created with random bytes on first protect, 0600 in a 0700 folder. A
// key file that anyone but its owner may read or write, or that has the wrong size, is
// not used.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_protection.h"

class Tsodium_data_protection final : public Tdata_protection {
public:
    explicit Tsodium_data_protection(std::filesystem::path folder);

    std::optional<std::string> protect(std::string_view secret) override;
    std::optional<std::string> unprotect(std::string_view stored) override;
    // Padded standard Base64 of at least a nonce and a tag.
    bool looks_protected(std::string_view stored) const override;

    const std::filesystem::path& key_path() const { return key_file; }

private:
    std::filesystem::path folder;
    std::filesystem::path key_file;
};
