#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <sodium.h>
#include <sys/stat.h>

#include "platform/store/data_protection_module.h"
#include "platform/store/sodium_data_protection.h"
#include "tests/unit/settings/settings_fakes.h"

namespace {

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

std::vector<unsigned char> from_base64(const std::string& text) {
    std::vector<unsigned char> bytes(text.size());
    size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return {};
    bytes.resize(len);
    return bytes;
}

class DataProtection : public testing::Test {
protected:
    fs::path folder() const { return temp.path / "share" / "quorvel"; }
    Ttemp_folder temp;
};

TEST_F(DataProtection, RoundTripsThroughPaddedStandardBase64OfNonceAndBox) {
    Tsodium_data_protection protection(folder());
    for (const std::string& secret :
         {std::string(), std::string("p"), std::string("zkgy secret 16ch"), std::string("\0\xff\x01", 3)}) {
        const auto stored = protection.protect(secret);
        ASSERT_TRUE(stored) << secret;
        EXPECT_EQ(stored->size() % 4, 0u);
        const auto bytes = from_base64(*stored);
        EXPECT_EQ(bytes.size(), crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + secret.size());
        EXPECT_EQ(protection.unprotect(*stored), secret);
        if (secret.size() > 8) {  // a short one may turn up in random Base64 by chance
            EXPECT_EQ(stored->find(secret), std::string::npos);
        }
    }
    // a fresh nonce each time
    EXPECT_NE(protection.protect("same"), protection.protect("same"));
}

TEST_F(DataProtection, CreatesAPrivateKeyOnFirstProtectAndKeepsIt) {
    Tsodium_data_protection protection(folder());
    EXPECT_EQ(protection.unprotect("AAAA"), std::nullopt);
    EXPECT_FALSE(fs::exists(protection.key_path())) << "unprotect must not create a key";
    const auto stored = protection.protect("secret");
    ASSERT_TRUE(stored);
    EXPECT_EQ(fs::file_size(protection.key_path()), 32u);
    EXPECT_EQ(mode_of(protection.key_path()), 0600u);
    EXPECT_EQ(mode_of(folder()), 0700u);
    // a later run with the same key file opens it
    EXPECT_EQ(Tsodium_data_protection(folder()).unprotect(*stored), "secret");
}

// The key goes only into a folder of this user that nobody else may enter: one that others
// may enter is made private when it is the folder itself (an earlier version made it
// 0755), and not used when it is reached through a link (its mode is its owner's choice);
// anything but a folder there is left as it is.
TEST_F(DataProtection, WritesTheKeyOnlyIntoAPrivateFolderOfThisUser) {
    struct Tcase {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& elsewhere)> make;
        bool sealed;
        mode_t folder_mode;  // of the folder the key would go to, after protect
    };
    const Tcase cases[] = {
        {"missing", [](const fs::path&, const fs::path&) {}, true, 0700},
        {"0755 folder of ours",
         [](const fs::path& f, const fs::path&) {
             fs::create_directories(f);
             fs::permissions(f, fs::perms(0755));
         },
         true, 0700},
        {"link to a private folder of ours",
         [](const fs::path& f, const fs::path& e) {
             fs::create_directories(e);
             fs::permissions(e, fs::perms(0700));
             fs::create_directory_symlink(e, f);
         },
         true, 0700},
        {"link to a folder others may enter",
         [](const fs::path& f, const fs::path& e) {
             fs::create_directories(e);
             fs::permissions(e, fs::perms(0755));
             fs::create_directory_symlink(e, f);
         },
         false, 0755},
        {"link to nothing", [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e, f); }, false, 0},
        {"a regular file",
         [](const fs::path& f, const fs::path&) {
             fs::create_directories(f.parent_path());
             std::ofstream(f) << "x";
         },
         false, 0},
    };
    for (const Tcase& c : cases) {
        SCOPED_TRACE(c.name);
        Ttemp_folder t;
        const fs::path f = t.path / "share" / "quorvel";
        const fs::path elsewhere = t.path / "elsewhere";
        fs::create_directories(f.parent_path());
        c.make(f, elsewhere);
        Tsodium_data_protection protection(f);
        EXPECT_EQ(protection.protect("secret").has_value(), c.sealed);
        std::error_code ec;
        EXPECT_EQ(fs::exists(protection.key_path(), ec), c.sealed);
        if (c.folder_mode) {
            EXPECT_EQ(mode_of(f), c.folder_mode);
        }
        EXPECT_FALSE(fs::exists(elsewhere / "qvt.key", ec) && !c.sealed);
    }
}

TEST_F(DataProtection, AnythingThatIsNotOurSealedFormFailsToUnprotect) {
    Tsodium_data_protection protection(folder());
    const auto stored = protection.protect("secret");
    ASSERT_TRUE(stored);
    std::string tampered = *stored;
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    const std::string cases[] = {
        "",
        "plain password",  // not Base64
        "abcd",            // Base64, far too short
        stored->substr(0, stored->size() - 4),
        *stored + " ",
        tampered,
    };
    for (const auto& text : cases)
        EXPECT_EQ(protection.unprotect(text), std::nullopt) << text;

    // another user's key (here: another key file) cannot open it
    Tsodium_data_protection other(temp.path / "other");
    ASSERT_TRUE(other.protect("x"));
    EXPECT_EQ(other.unprotect(*stored), std::nullopt);
}

TEST_F(DataProtection, AKeyFileOthersMayReadOrOfWrongSizeIsNotUsed) {
    Tsodium_data_protection protection(folder());
    const auto stored = protection.protect("secret");
    ASSERT_TRUE(stored);
    fs::permissions(protection.key_path(), fs::perms::group_read, fs::perm_options::add);
    EXPECT_EQ(protection.unprotect(*stored), std::nullopt);
    EXPECT_EQ(protection.protect("secret"), std::nullopt);

    fs::remove(protection.key_path());
    put_file(protection.key_path(), "short");
    fs::permissions(protection.key_path(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(protection.protect("secret"), std::nullopt);
}

// The program's protection seals and opens through its module, loaded at the first text
// there is to seal or open; the stored form is the same as the sealing's own.
TEST_F(DataProtection, TheModuleIsLoadedAtTheFirstTextAndSealsAsTheSealingItself) {
    // A copy of its own, so that whether it is loaded says what this protection did.
    const fs::path module = temp.path / "qvt-sodium.so";
    fs::copy_file(QVT_SODIUM_MODULE_FILE, module);
    const auto loaded = [&] {
        void* handle = ::dlopen(module.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle) ::dlclose(handle);
        return handle != nullptr;
    };
    Tmodule_data_protection protection(folder(), module.string());
    EXPECT_EQ(protection.unprotect(""), std::nullopt);
    EXPECT_FALSE(protection.looks_protected(""));
    EXPECT_FALSE(loaded()) << "nothing to open: nothing loaded";

    const auto stored = protection.protect("secret");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(loaded());
    EXPECT_EQ(protection.problem(), "");
    EXPECT_TRUE(protection.looks_protected(*stored));
    EXPECT_FALSE(protection.looks_protected("plain password"));
    EXPECT_EQ(protection.unprotect(*stored), "secret");
    Tsodium_data_protection direct(folder());
    EXPECT_EQ(direct.unprotect(*stored), "secret");
    const auto sealed_directly = direct.protect("other");
    ASSERT_TRUE(sealed_directly);
    EXPECT_EQ(protection.unprotect(*sealed_directly), "other");
}

// Without its module nothing is sealed and nothing opened, and every stored text is taken
// for a sealed one: a saved password is then unreadable rather than sent as it is stored,
// and nothing takes its place.
TEST_F(DataProtection, WithoutItsModuleNothingIsSealedOrOpenedAndEveryTextLooksSealed) {
    const auto stored = Tsodium_data_protection(folder()).protect("secret");
    ASSERT_TRUE(stored);
    put_file(temp.path / "not-a-module.so", "text");
    for (const std::string& module : {(temp.path / "missing.so").string(), (temp.path / "not-a-module.so").string(),
                                      std::string("libm.so.6") /* no entry */, std::string()}) {
        SCOPED_TRACE(module);
        Tmodule_data_protection protection(folder(), module);
        EXPECT_EQ(protection.unprotect(*stored), std::nullopt);
        EXPECT_TRUE(protection.looks_protected(*stored));
        EXPECT_TRUE(protection.looks_protected("plain password"));
        EXPECT_FALSE(protection.looks_protected(""));
        EXPECT_EQ(protection.protect("secret"), std::nullopt);
        EXPECT_NE(protection.problem(), "");
    }
    EXPECT_EQ(Tsodium_data_protection(folder()).unprotect(*stored), "secret") << "the key is left as it was";
}

}  // namespace
