#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <toml++/toml.h>

#include "platform/store/toml_key_store.h"
#include "settings_fakes.h"

namespace {

// Turns the parser's exception into a yes or no, so that a half-written file shows up as false.
bool parses(const std::string& text) {
    try {
        (void)toml::parse(text);
        return true;
    } catch (const toml::parse_error&) {
        return false;
    }
}

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the bits for the file type and keeps the permissions.
    return st.st_mode & 07777;
}

class TomlKeyStore : public testing::Test {
protected:
    // Not created by the fixture, so a test that skips put() starts without folder and file.
    fs::path folder() const { return temp.path / "quorvel"; }
    fs::path file() const { return folder() / "qvt.toml"; }
    void put(const std::string& text) {
        fs::create_directories(folder());
        put_file(file(), text);
    }
    Ttemp_folder temp;
};

TEST_F(TomlKeyStore, TypedReadsFailOnMissingOrOtherKinds) {
    // `big` and `small` lie one beyond either end of the 32-bit range, so they are valid TOML
    // integers that the store must still refuse.
    put(R"([SOFTWARE.Quorvel.DADivuz]
int = 42
neg = -7
big = 2147483648
small = -2147483649
yes = true
no = false
int_true = 5
int_false = 0
text = "hello"
float = 1.5
list = [1]
)");
    Ttoml_key_store store(folder());
    EXPECT_EQ(store.read_integer("int"), 42);
    EXPECT_EQ(store.read_integer("neg"), -7);
    // An integer counts as a boolean, with 0 as false and anything else in range as true. The
    // reverse does not hold: `yes` fails as an integer below.
    EXPECT_EQ(store.read_boolean("int_true"), true);
    EXPECT_EQ(store.read_boolean("int_false"), false);
    EXPECT_EQ(store.read_boolean("yes"), true);
    EXPECT_EQ(store.read_boolean("no"), false);
    EXPECT_EQ(store.read_text("text"), "hello");
    EXPECT_EQ(store.read_text("absent"), "");  // a missing text is no failure

    for (const char* name : {"absent", "big", "small", "yes", "text", "float", "list"})
        EXPECT_EQ(store.read_integer(name), std::nullopt) << name;
    for (const char* name : {"absent", "big", "text", "float"})
        EXPECT_EQ(store.read_boolean(name), std::nullopt) << name;
    // "absent" is not in this list, as a missing text reads as empty.
    for (const char* name : {"int", "yes", "float", "list"})
        EXPECT_EQ(store.read_text(name), std::nullopt) << name;
}

TEST_F(TomlKeyStore, WritesReplaceValuesAndKeepTheRestOfTheFile) {
    // The key sits among foreign values above, beside and below it, and `port` has the wrong kind,
    // to show that a write changes the kind but leaves the neighbours alone.
    put(R"(top = "kept"
[other]
x = 1
[SOFTWARE.Quorvel.DADivuz]
port = "was text"
[SOFTWARE.Quorvel.Elsewhere]
y = true
)");
    {
        Ttoml_key_store store(folder());
        // Outside begin_changes() each write goes to the file at once.
        EXPECT_TRUE(store.write_integer("port", 16007));
        EXPECT_TRUE(store.write_boolean("flag", true));
        EXPECT_TRUE(store.write_text("ip", "127.0.0.1"));
        EXPECT_EQ(store.read_integer("port"), 16007);  // the new kind replaced the old
    }
    const auto doc = toml::parse_file(file().string());
    EXPECT_EQ(doc["top"].value<std::string>(), "kept");
    EXPECT_EQ(doc["other"]["x"].value<int64_t>(), 1);
    EXPECT_EQ(doc["SOFTWARE"]["Quorvel"]["Elsewhere"]["y"].value<bool>(), true);
    const auto key = doc["SOFTWARE"]["Quorvel"]["DADivuz"];
    EXPECT_EQ(key["port"].value<int64_t>(), 16007);
    EXPECT_EQ(key["flag"].value<bool>(), true);  // written as a TOML boolean
    EXPECT_EQ(key["ip"].value<std::string>(), "127.0.0.1");

    // A new store has to take the value from the file, not from the memory of the first one.
    Ttoml_key_store again(folder());
    EXPECT_EQ(again.read_text("ip"), "127.0.0.1");
}

TEST_F(TomlKeyStore, DeleteRemovesTheValueAndAMissingOneIsNoFailure) {
    Ttoml_key_store store(folder());
    ASSERT_TRUE(store.write_text("zkgy_qhsv", "x"));
    EXPECT_TRUE(store.delete_value("zkgy_qhsv"));
    // The value is already gone, yet the call succeeds: what counts is that it is absent
    // afterwards.
    EXPECT_TRUE(store.delete_value("zkgy_qhsv"));
    EXPECT_EQ(file_text(file()).find("zkgy_qhsv"), std::string::npos);
}

TEST_F(TomlKeyStore, CreatesAPrivateFolderAndFile) {
    // Neither of the two folder levels exists, so the first write has to create both.
    Ttoml_key_store store(temp.path / "a" / "quorvel");
    ASSERT_TRUE(store.write_integer("v", 1));
    EXPECT_EQ(mode_of(temp.path / "a" / "quorvel"), 0700u);
    EXPECT_EQ(mode_of(store.file_path()), 0600u);
}

TEST_F(TomlKeyStore, ABrokenFileIsPutAsideNumberedAndTheKeyStartsEmpty) {
    const std::string first = "this is = = not toml\n";
    const std::string second = "[unclosed\n";
    put(first);
    {
        Ttoml_key_store store(folder());
        EXPECT_EQ(store.broken_copy(), folder() / "qvt.toml.broken");
        // After the broken file has been moved away the store is usable again, just empty.
        EXPECT_EQ(store.read_integer("maxtput"), std::nullopt);
        EXPECT_TRUE(store.write_integer("maxtput", 8100));
    }
    // Breaks the file a second time. The copy name is now taken, so a number is added and the
    // first copy stays as it was.
    put(second);
    Ttoml_key_store store(folder());
    EXPECT_EQ(store.broken_copy(), folder() / "qvt.toml.broken.1");
    EXPECT_EQ(file_text(folder() / "qvt.toml.broken"), first);
    EXPECT_EQ(file_text(folder() / "qvt.toml.broken.1"), second);
}

TEST_F(TomlKeyStore, AKeyPathHoldingAnotherKindKeepsTheFileAndRefusesEverything) {
    const std::string text = "SOFTWARE = 5\n";
    put(text);
    Ttoml_key_store store(folder());
    // Even a text fails here, whereas in a usable store a missing text reads as "". That
    // difference tells a key that cannot be opened from an empty one.
    EXPECT_EQ(store.read_text("ip"), std::nullopt);
    // Writing would mean replacing a value that belongs to somebody else, so the store refuses and
    // the file stays as it is.
    EXPECT_FALSE(store.write_integer("port", 1));
    EXPECT_FALSE(store.delete_value("port"));
    EXPECT_EQ(file_text(file()), text);
}

TEST_F(TomlKeyStore, AnInterruptedReplaceLeavesTheOldFileWhole) {
    { Ttoml_key_store(folder()).write_integer("port", 1); }
    // Proves that the hook ran; without it the checks inside could be skipped unnoticed.
    bool seen = false;
    Ttoml_key_store store(folder(), [&](const fs::path& temporary) {
        // The moment of a crash: the new file is complete beside the old one.
        seen = true;
        EXPECT_EQ(temporary.parent_path(), folder());
        EXPECT_TRUE(parses(file_text(temporary)));
        EXPECT_NE(file_text(temporary).find("port = 2"), std::string::npos);
        // The old file has not been touched yet and must still be complete.
        EXPECT_TRUE(parses(file_text(file())));
        return false;
    });
    EXPECT_FALSE(store.write_integer("port", 2));
    EXPECT_TRUE(seen);
    EXPECT_EQ(store.read_integer("port"), 1);  // memory follows the file
    EXPECT_EQ(Ttoml_key_store(folder()).read_integer("port"), 1);
    // The temporary has to be removed after the failure, leaving only the settings file in the
    // folder.
    for (const auto& entry : fs::directory_iterator(folder()))
        EXPECT_EQ(entry.path().filename(), "qvt.toml") << "left behind: " << entry.path();
}

TEST_F(TomlKeyStore, ReadOnlyFileOrFolderStillReadsButRefusesWrites) {
    if (::geteuid() == 0) GTEST_SKIP() << "file modes do not stop root; the seam tests cover it";
    { Ttoml_key_store(folder()).write_integer("port", 1); }
    // Renaming a new file over this one would need write permission for the folder only, so the
    // store has to respect the file's own mode by itself.
    fs::permissions(file(), fs::perms::owner_read);
    {
        Ttoml_key_store store(folder());
        EXPECT_EQ(store.read_integer("port"), 1);
        EXPECT_FALSE(store.write_integer("port", 2));
    }
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    // Now the file may be written but the folder may not, so no temporary can be created in it.
    // The execute bit stays, as the file could not be reached without it.
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
    Ttoml_key_store store(folder());
    EXPECT_EQ(store.read_integer("port"), 1);
    EXPECT_FALSE(store.write_integer("port", 2));
    EXPECT_FALSE(store.delete_value("port"));
}

TEST(TomlKeyStoreWithoutFolder, RefusesEverythingRatherThanUseTheCurrentFolder) {
    // Braces are needed: with parentheses this line would declare a function. An empty folder
    // would make the file's path relative and so place it in the current folder.
    Ttoml_key_store store{fs::path()};
    EXPECT_EQ(store.read_text("ip"), std::nullopt);
    EXPECT_FALSE(store.write_integer("port", 1));
    EXPECT_FALSE(fs::exists("qvt.toml"));
}

TEST(DefaultConfigFolder, FollowsXdgConfigHomeThenHome) {
    // Copies the value into a string, as the pointer from getenv may no longer be valid after
    // setenv.
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto xdg = keep("XDG_CONFIG_HOME"), home = keep("HOME");
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    EXPECT_EQ(default_config_folder(), fs::path("/xdg/config/quorvel"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(default_config_folder(), fs::path("/home/someone/.config/quorvel"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(default_config_folder(), fs::path("/home/someone/.config/quorvel"));
    // The environment belongs to the whole process, so later tests would see the changes. A
    // variable that was not set before is removed again instead of being left empty.
    xdg ? (void)::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1) : (void)::unsetenv("XDG_CONFIG_HOME");
    home ? (void)::setenv("HOME", home->c_str(), 1) : (void)::unsetenv("HOME");
}

}  // namespace
