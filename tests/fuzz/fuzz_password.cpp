// Arbitrary text as the stored password: decoding never fails unsafely, a successful
// decoding is a real sealed secret, any secret survives sealing and opening, and a sealed
// text changed anywhere no longer opens as anything but what was sealed.

#include <string>

#include "platform/store/sodium_data_protection.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/fuzz/fuzz_folder.h"

namespace {

Tsodium_data_protection& protection() {
    static Tsodium_data_protection p = [] {
        const auto folder = fuzz::private_folder("password");
        fuzz::write_fixed_key(folder);
        return Tsodium_data_protection(folder);
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Tsodium_data_protection& p = protection();
    const std::string secret = in.ConsumeRandomLengthString(64);
    const auto sealed = p.protect(secret);
    QVT_CHECK(sealed.has_value());
    QVT_CHECK(p.unprotect(*sealed) == secret);

    // The sealed text with bytes replaced where the fuzzer says: it opens as the secret
    // (the change was undone, or Base64 reads it the same) or not at all.
    std::string changed = *sealed;
    const size_t edits = in.ConsumeIntegralInRange<size_t>(0, 4);
    for (size_t i = 0; i < edits && !changed.empty(); ++i)
        changed[in.ConsumeIntegralInRange<size_t>(0, changed.size() - 1)] = static_cast<char>(
            in.ConsumeIntegral<uint8_t>());
    if (const auto opened = p.unprotect(changed)) QVT_CHECK(*opened == secret);

    // Any other text: a decoding that succeeds gives a secret that seals and opens again.
    const std::string stored = in.ConsumeRemainingBytesAsString();
    if (const auto opened = p.unprotect(stored)) QVT_CHECK(p.unprotect(*p.protect(*opened)) == *opened);
    return 0;
}
