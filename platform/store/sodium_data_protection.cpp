#include "platform/store/sodium_data_protection.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/private_files.h"
#include "platform/store/posix_file.h"

namespace fs = std::filesystem;

namespace {

constexpr int b64_variant = sodium_base64_VARIANT_ORIGINAL;

// The key in memory, wiped when it goes out of scope.
struct Tkey {
    std::array<unsigned char, crypto_secretbox_KEYBYTES> bytes{};
    ~Tkey() { sodium_memzero(bytes.data(), bytes.size()); }
};

// A byte buffer that is wiped before it is released. One spare byte keeps data() valid
// for an empty buffer, which libsodium's functions require.
struct Twiped_bytes {
    explicit Twiped_bytes(size_t n) : storage(n + 1), size(n) {}
    ~Twiped_bytes() { sodium_memzero(storage.data(), storage.size()); }
    unsigned char* data() { return storage.data(); }

    std::vector<unsigned char> storage;
    size_t size;
};

// Decodes the stored form into `into` (as large as the text: Base64 never decodes to
// more); its length when the text is padded standard Base64 of at least a nonce and a tag.
std::optional<size_t> decode_sealed(std::string_view stored, Twiped_bytes& into) {
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(into.data(), into.size, stored.data(), stored.size(), nullptr, &len, &end, b64_variant) !=
            0 ||
        end != stored.data() + stored.size() || len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::nullopt;
    return len;
}

enum class Tkey_read { ok, missing, unusable };

// Reads the key when the file is a regular file of the right size that belongs to this
// user and that nobody else may read or write.
Tkey_read read_key(const fs::path& file, Tkey& key) {
    // Looked at before it is opened: opening a FIFO would wait, opening a device may act.
    struct stat link {};
    if (::lstat(file.c_str(), &link) != 0) return errno == ENOENT ? Tkey_read::missing : Tkey_read::unusable;
    if (!S_ISREG(link.st_mode)) return Tkey_read::unusable;
    Tfd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return errno == ENOENT ? Tkey_read::missing : Tkey_read::unusable;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size != static_cast<off_t>(key.bytes.size()))
        return Tkey_read::unusable;
    return read_exact(fd.get(), key.bytes.data(), key.bytes.size()) ? Tkey_read::ok : Tkey_read::unusable;
}

// Writes a fresh random key into a temporary file and links it into place, so the key
// file is never seen half written and an existing one (or anything else under its name,
// which link() never follows) is never replaced. Only into a folder of this user that
// nobody else may enter.
bool create_key(const fs::path& folder, const fs::path& file) {
    if (!private_files::ensure_private_folder(folder).empty()) return false;
    std::string pattern = (folder / "qvt.key.tmp-XXXXXX").string();
    Tfd fd(::mkostemp(pattern.data(), O_CLOEXEC));  // created 0600
    if (fd.get() < 0) return false;
    Tkey fresh;
    randombytes_buf(fresh.bytes.data(), fresh.bytes.size());
    const bool ok = write_exact(fd.get(), fresh.bytes.data(), fresh.bytes.size()) && ::fsync(fd.get()) == 0 &&
                    // EEXIST: another run made it first; that one is used
                    (::link(pattern.c_str(), file.c_str()) == 0 || errno == EEXIST);
    ::unlink(pattern.c_str());
    return ok;
}

// Initialised at the first sealing or opening, not at the start: sodium_init picks its
// implementations and seeds its generator, a third of a megabyte of pages that a run
// without a saved password never needs. (The Base64 and wiping functions need no init.)
bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Tsodium_data_protection::Tsodium_data_protection(fs::path folder_)
    : folder(std::move(folder_)), key_file(folder / "qvt.key") {}

std::optional<std::string> Tsodium_data_protection::protect(std::string_view secret) {
    if (folder.empty() || !sodium_ready()) return std::nullopt;
    Tkey key;
    Tkey_read got = read_key(key_file, key);
    if (got == Tkey_read::missing && create_key(folder, key_file)) got = read_key(key_file, key);
    if (got != Tkey_read::ok) return std::nullopt;

    Twiped_bytes sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    const unsigned char nothing = 0;  // a valid pointer for an empty secret
    const auto* message = secret.empty() ? &nothing : reinterpret_cast<const unsigned char*>(secret.data());
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, message, secret.size(), nonce, key.bytes.data());

    std::string text(sodium_base64_encoded_len(sealed.size, b64_variant), '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size, b64_variant);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

bool Tsodium_data_protection::looks_protected(std::string_view stored) const {
    Twiped_bytes sealed(stored.size());
    return decode_sealed(stored, sealed).has_value();
}

std::optional<std::string> Tsodium_data_protection::unprotect(std::string_view stored) {
    if (folder.empty()) return std::nullopt;
    Twiped_bytes sealed(stored.size());
    const auto decoded = decode_sealed(stored, sealed);
    if (!decoded || !sodium_ready()) return std::nullopt;
    const size_t sealed_len = *decoded;

    Tkey key;
    if (read_key(key_file, key) != Tkey_read::ok) return std::nullopt;
    const size_t cipher_len = sealed_len - crypto_secretbox_NONCEBYTES;
    Twiped_bytes plain(cipher_len - crypto_secretbox_MACBYTES);
    if (crypto_secretbox_open_easy(plain.data(), sealed.data() + crypto_secretbox_NONCEBYTES, cipher_len, sealed.data(),
                                   key.bytes.data()) != 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(plain.data()), plain.size);
}
