/*
 * Checks a settings store that keeps its values in one table of a TOML file, using real files in a
 * temporary folder. A test usually puts a file in place, opens a store on it, changes values and
 * then looks at the result through that store, a second store or the TOML parser. The order
 * matters, since a store reads the file when it is opened, and a later edit is another writer's.
 * Some tests pass a callback that gets the finished temporary file before it replaces the old one;
 * its answer lets the replace go on or stops it. Changes between begin_changes and end_changes are
 * written together.
 */
#include "platform/store/toml_key_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>
#include <toml++/toml.h>
#include <unistd.h>

#include "tests/unit/settings/settings_fakes.h"

namespace {

// Asks the TOML library itself, so that a file's validity does not rest on the store under test.
bool parses(const std::string& text) {
    try {
        (void)toml::parse(text);
        return true;
    } catch (const toml::parse_error&) {
        // Only a parse error means false; another exception would still end the test as a failure.
        return false;
    }
}

// Keeps the set-id and sticky bits along with the permissions, so comparing with 0600 also proves
// that none of those are set. It follows links.
mode_t mode_of(const fs::path& p) {
    // Zeroed, so that a path that cannot be examined gives mode 0, which no test here expects.
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// googletest builds a new fixture for each test, so no test sees another's files.
class TomlKeyStore : public testing::Test {
protected:
    // Only a path: the folder is not there until put or a store's write makes it, which lets tests
    // start from nothing.
    fs::path folder() const { return temp.path / "quorvel"; }
    fs::path file() const { return folder() / "qvt.toml"; }
    void put(const std::string& text) {
        fs::create_directories(folder());
        put_file(file(), text);
    }
    Ttemp_folder temp;
};

TEST_F(TomlKeyStore, TypedReadsFailOnMissingOrOtherKinds) {
    // big is 2^31 and small is -2^31 - 1, each one step outside the range of a 32-bit integer.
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
    // An integer can be read as a boolean, with any nonzero value such as 5 counting as true. The
    // reverse does not hold: "yes" is among the names that read_integer refuses below.
    EXPECT_EQ(store.read_boolean("int_true"), true);
    EXPECT_EQ(store.read_boolean("int_false"), false);
    EXPECT_EQ(store.read_boolean("yes"), true);
    EXPECT_EQ(store.read_boolean("no"), false);
    EXPECT_EQ(store.read_text("text"), "hello");
    EXPECT_EQ(store.read_text("absent"), "");  // a missing text is no failure

    // A value of the wrong kind or out of range gives no value at all, rather than a converted or
    // cut one.
    for (const char* name : {"absent", "big", "small", "yes", "text", "float", "list"})
        EXPECT_EQ(store.read_integer(name), std::nullopt) << name;
    for (const char* name : {"absent", "big", "text", "float"})
        EXPECT_EQ(store.read_boolean(name), std::nullopt) << name;
    for (const char* name : {"int", "yes", "float", "list"})
        EXPECT_EQ(store.read_text(name), std::nullopt) << name;
}

TEST_F(TomlKeyStore, WritesReplaceValuesAndKeepTheRestOfTheFile) {
    put(R"(top = "kept"
[other]
x = 1
[SOFTWARE.Quorvel.DADivuz]
port = "was text"
[SOFTWARE.Quorvel.Elsewhere]
y = true
)");
    {
        // The block ends this store before the file is parsed, so the checks below see what
        // reached the disk.
        Ttoml_key_store store(folder());
        EXPECT_TRUE(store.write_integer("port", 16007));
        EXPECT_TRUE(store.write_boolean("flag", true));
        EXPECT_TRUE(store.write_text("ip", "127.0.0.1"));
        EXPECT_EQ(store.read_integer("port"), 16007);  // the new kind replaced the old
    }
    // Parsed by the library and not by the store, to see the other tables and the kinds the values
    // were written as.
    const auto doc = toml::parse_file(file().string());
    EXPECT_EQ(doc["top"].value<std::string>(), "kept");
    EXPECT_EQ(doc["other"]["x"].value<int64_t>(), 1);
    EXPECT_EQ(doc["SOFTWARE"]["Quorvel"]["Elsewhere"]["y"].value<bool>(), true);
    const auto key = doc["SOFTWARE"]["Quorvel"]["DADivuz"];
    EXPECT_EQ(key["port"].value<int64_t>(), 16007);
    EXPECT_EQ(key["flag"].value<bool>(), true);  // written as a TOML boolean
    EXPECT_EQ(key["ip"].value<std::string>(), "127.0.0.1");

    Ttoml_key_store again(folder());
    EXPECT_EQ(again.read_text("ip"), "127.0.0.1");
}

TEST_F(TomlKeyStore, DeleteRemovesTheValueAndAMissingOneIsNoFailure) {
    // There is no folder or file yet; the first write creates both.
    Ttoml_key_store store(folder());
    ASSERT_TRUE(store.write_text("zkgy_qhsv", "x"));
    EXPECT_TRUE(store.delete_value("zkgy_qhsv"));
    // The second call finds nothing to delete and still reports success.
    EXPECT_TRUE(store.delete_value("zkgy_qhsv"));
    EXPECT_EQ(file_text(file()).find("zkgy_qhsv"), std::string::npos);
}

TEST_F(TomlKeyStore, CreatesAPrivateFolderAndFile) {
    // Two levels are missing here, so the store has to create the parent as well.
    Ttoml_key_store store(temp.path / "a" / "quorvel");
    ASSERT_TRUE(store.write_integer("v", 1));
    EXPECT_EQ(mode_of(temp.path / "a" / "quorvel"), 0700u);
    EXPECT_EQ(mode_of(store.file_path()), 0600u);
}

TEST_F(TomlKeyStore, ABrokenFileIsPutAsideNumberedAndTheKeyStartsEmpty) {
    const std::string first = "this is = = not toml\n";
    // Broken in another way than the first, so that the two copies can be told apart by their
    // contents.
    const std::string second = "[unclosed\n";
    put(first);
    {
        // Opening alone puts the broken file aside; the write afterwards starts a new qvt.toml.
        Ttoml_key_store store(folder());
        EXPECT_EQ(store.broken_copy(), folder() / "qvt.toml.broken");
        EXPECT_EQ(store.read_integer("maxtput"), std::nullopt);
        EXPECT_TRUE(store.write_integer("maxtput", 8100));
    }
    put(second);
    Ttoml_key_store store(folder());
    // The plain name is taken by the first copy, so the second gets a number and the first is not
    // overwritten.
    EXPECT_EQ(store.broken_copy(), folder() / "qvt.toml.broken.1");
    EXPECT_EQ(file_text(folder() / "qvt.toml.broken"), first);
    EXPECT_EQ(file_text(folder() / "qvt.toml.broken.1"), second);
}

TEST_F(TomlKeyStore, AKeyPathHoldingAnotherKindKeepsTheFileAndRefusesEverything) {
    // This is valid TOML, so the file is not put aside as broken. But SOFTWARE is a number and
    // cannot hold the tables below it, and making room for them would destroy a value that is not
    // the store's.
    const std::string text = "SOFTWARE = 5\n";
    put(text);
    Ttoml_key_store store(folder());
    // No value, unlike the empty text that a merely absent name gives: the caller can tell a
    // failure from a missing setting.
    EXPECT_EQ(store.read_text("ip"), std::nullopt);
    EXPECT_FALSE(store.write_integer("port", 1));
    EXPECT_FALSE(store.delete_value("port"));
    EXPECT_EQ(file_text(file()), text);
}

TEST_F(TomlKeyStore, AnInterruptedReplaceLeavesTheOldFileWhole) {
    { Ttoml_key_store(folder()).write_integer("port", 1); }
    bool seen = false;
    // The callback runs when the new file is written but has not yet taken the old one's place.
    Ttoml_key_store store(folder(), [&](const fs::path& temporary) {
        // The moment of a crash: the new file is complete beside the old one.
        seen = true;
        // A rename works only within one file system, so the new file has to lie beside the one it
        // replaces.
        EXPECT_EQ(temporary.parent_path(), folder());
        EXPECT_TRUE(parses(file_text(temporary)));
        EXPECT_NE(file_text(temporary).find("port = 2"), std::string::npos);
        EXPECT_TRUE(parses(file_text(file())));
        // False stops the replace here, which stands for a failure at the last moment.
        return false;
    });
    EXPECT_FALSE(store.write_integer("port", 2));
    // Without this the test would also pass if the write had failed before reaching the callback.
    EXPECT_TRUE(seen);
    // The store must not go on reporting 2, since the next run will read 1 from the file.
    EXPECT_EQ(store.read_integer("port"), 1);  // memory follows the file
    EXPECT_EQ(Ttoml_key_store(folder()).read_integer("port"), 1);
    for (const auto& entry : fs::directory_iterator(folder()))
        EXPECT_EQ(entry.path().filename(), "qvt.toml") << "left behind: " << entry.path();
}

TEST_F(TomlKeyStore, ReadOnlyFileOrFolderStillReadsButRefusesWrites) {
    if (::geteuid() == 0) GTEST_SKIP() << "file modes do not stop root; the seam tests cover it";
    { Ttoml_key_store(folder()).write_integer("port", 1); }
    // Replacing a file by rename needs write permission on the folder only, so the refusal below
    // shows that the store respects the file's own mode.
    fs::permissions(file(), fs::perms::owner_read);
    {
        Ttoml_key_store store(folder());
        EXPECT_EQ(store.read_integer("port"), 1);
        EXPECT_FALSE(store.write_integer("port", 2));
    }
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
    // Now the reverse: the file may be written, but no temporary can be created beside it.
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
    Ttoml_key_store store(folder());
    EXPECT_EQ(store.read_integer("port"), 1);
    EXPECT_FALSE(store.write_integer("port", 2));
    EXPECT_FALSE(store.delete_value("port"));
}

TEST_F(TomlKeyStore, AReplaceRereadsTheFileAndChangesOnlyOurValues) {
    put("[SOFTWARE.Quorvel.DADivuz]\nport = 1\nip = \"a\"\n");
    // This store has read ip as "a"; the edit that follows is unknown to it until it replaces the
    // file.
    Ttoml_key_store store(folder());
    // Another writer edits the file while the client runs.
    put(R"([other]
fresh = "table"
[SOFTWARE.Quorvel.DADivuz]
port = 1
ip = "edited"
theirs = 5
)");
    store.begin_changes();
    // The only real change in the group. It makes the store read the file again and put port = 2
    // into what it finds, so ip stays "edited" although the store had read "a".
    EXPECT_TRUE(store.write_integer("port", 2));
    EXPECT_TRUE(store.delete_value("gone"));
    EXPECT_TRUE(store.end_changes());
    const auto doc = toml::parse_file(file().string());
    EXPECT_EQ(doc["other"]["fresh"].value<std::string>(), "table");
    const auto key = doc["SOFTWARE"]["Quorvel"]["DADivuz"];
    EXPECT_EQ(key["port"].value<int64_t>(), 2);
    EXPECT_EQ(key["ip"].value<std::string>(), "edited");
    EXPECT_EQ(key["theirs"].value<int64_t>(), 5);
}

TEST_F(TomlKeyStore, ChangesBetweenBeginAndEndMakeOneReplaceAndNoneWhenNothingChanged) {
    int replaces = 0;
    // The comma counts the call and then returns true, so the replace goes on.
    Ttoml_key_store store(folder(), [&](const fs::path&) { return ++replaces, true; });
    store.begin_changes();
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(store.write_integer("v" + std::to_string(i), i));
    EXPECT_EQ(replaces, 0) << "collected, not yet written";
    // With no file before the group, its absence shows that the ten writes were only collected.
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(store.end_changes());
    EXPECT_EQ(replaces, 1);
    EXPECT_EQ(Ttoml_key_store(folder()).read_integer("v9"), 9);

    // v3 already holds 3 and the deleted name never existed, so this group has nothing to write
    // and still ends in success.
    store.begin_changes();
    store.write_integer("v3", 3);
    store.delete_value("never there");
    EXPECT_TRUE(store.end_changes());
    EXPECT_EQ(replaces, 1) << "the same file again is not written";
}

TEST_F(TomlKeyStore, ASaveOfUnchangedValuesLeavesTheFileAsItIs) {
    put("[SOFTWARE.Quorvel.DADivuz]\nport = 1\nip = \"a\"\non = true\n");
    int replaces = 0;
    // Opened before the edit, so it holds port as 1 while the file will soon say 7.
    Ttoml_key_store store(folder(), [&](const fs::path&) { return ++replaces, true; });
    // Edited by another writer meanwhile; none of the values below changes what we read.
    const std::string edited = "[SOFTWARE.Quorvel.DADivuz]\nport = 7\n";
    put(edited);
    store.begin_changes();
    // Equal to what the store read, so it is no change, although the file now says 7. Writing it
    // would undo the other writer's edit.
    EXPECT_TRUE(store.write_integer("port", 1));
    EXPECT_TRUE(store.write_text("ip", "a"));
    EXPECT_TRUE(store.write_boolean("on", true));
    EXPECT_TRUE(store.delete_value("never there"));
    EXPECT_TRUE(store.write_integer("port", 3));
    EXPECT_TRUE(store.write_integer("port", 1)) << "changed, then back as it was";
    // What counts is the difference between the start and the end of the group: port went from 1
    // to 3 and back to 1, which leaves nothing to save.
    EXPECT_TRUE(store.end_changes());
    EXPECT_EQ(replaces, 0);
    EXPECT_EQ(file_text(file()), edited);
}

TEST_F(TomlKeyStore, AFailedReplaceFailsTheWholeGroupAndMemoryFollowsTheFile) {
    { Ttoml_key_store(folder()).write_integer("a", 1); }
    Ttoml_key_store store(folder(), [](const fs::path&) { return false; });
    store.begin_changes();
    // Within a group a write only reports that it was accepted; the failure to save comes out of
    // end_changes.
    EXPECT_TRUE(store.write_integer("a", 2));
    EXPECT_TRUE(store.write_integer("b", 2));
    EXPECT_FALSE(store.end_changes());
    // Both values go back together: a to the 1 in the file, and b to not being there at all.
    EXPECT_EQ(store.read_integer("a"), 1);
    EXPECT_EQ(store.read_integer("b"), std::nullopt);
    EXPECT_FALSE(store.has_value("b"));
    EXPECT_TRUE(store.has_value("a"));
}

TEST_F(TomlKeyStore, ASymlinkedFileStaysALinkAndItsTargetIsReplacedInItsFolder) {
    const fs::path dotfiles = temp.path / "dotfiles";
    fs::create_directories(dotfiles);
    fs::create_directories(folder());
    put_file(dotfiles / "quorvel.toml", "[SOFTWARE.Quorvel.DADivuz]\nport = 1\n");
    // The system resolves a relative link from the folder the link lies in, so this one leads from
    // quorvel to the dotfiles folder beside it, whatever the current folder is.
    fs::create_symlink("../dotfiles/quorvel.toml", file());  // relative, as dotfile managers make them
    {
        Ttoml_key_store store(folder());
        EXPECT_EQ(store.read_integer("port"), 1);
        EXPECT_TRUE(store.write_integer("port", 2));
    }
    // Renaming a new file over the link itself would have left a plain file here and the old text
    // in dotfiles.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(fs::read_symlink(file()), "../dotfiles/quorvel.toml");
    EXPECT_NE(file_text(dotfiles / "quorvel.toml").find("port = 2"), std::string::npos);
    // The temporary could have been left in either folder, so both are searched.
    for (const fs::path& in : {folder(), dotfiles})
        for (const auto& entry : fs::directory_iterator(in))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();

    // Broken: the target is put aside in its folder; the link then names a new file.
    put_file(dotfiles / "quorvel.toml", "port = = 3\n");
    Ttoml_key_store store(folder());
    // The copy takes the target's name and folder, not those of the link. Until the next write the
    // link points to nothing.
    EXPECT_EQ(store.broken_copy(), dotfiles / "quorvel.toml.broken");
    EXPECT_TRUE(store.write_integer("port", 4));
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(Ttoml_key_store(folder()).read_integer("port"), 4);
}

TEST_F(TomlKeyStore, AFileOfExactlyTheLimitsSizeIsReadWhole) {
    const std::string head = "[SOFTWARE.Quorvel.DADivuz]\nmaxtput = 7\n# ";
    // The head, the filling and the final newline add up to exactly the limit. The filling
    // continues a TOML comment, so it changes no value.
    put(head + std::string(settings_file_limit - head.size() - 1, 'x') + "\n");
    ASSERT_EQ(fs::file_size(file()), settings_file_limit);
    Ttoml_key_store store(folder());
    EXPECT_EQ(store.opening_problem(), "");
    EXPECT_EQ(store.read_integer("maxtput"), 7);
}

// The process's peak resident memory in KiB (0: unknown), and its reset to the current
// level (Linux 4.0 on: "5" to clear_refs).
long peak_resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}
bool reset_peak_resident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    // The text sits in the stream's buffer until here; only after the flush does the stream know
    // whether the kernel took it.
    clear.flush();
    return bool(clear);
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature and GCC through __SANITIZE_ADDRESS__, so the
// test asks for both.
#define QVT_UNDER_ASAN 1
#endif
#endif

// The settings file is read a dozen times at the start: each read takes memory by the
// file's size, not by the size limit.
TEST_F(TomlKeyStore, ReadingASmallFileTakesMemoryByItsSizeNotByTheLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(QVT_UNDER_ASAN)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory aside, so the peak grows with every read";
#endif
    put("[SOFTWARE.Quorvel.DADivuz]\nmaxtput = 7\n");
    if (!reset_peak_resident() || peak_resident_kib() == 0) GTEST_SKIP() << "no peak memory to reset here";
    // Taken after the reset, so that peaks of earlier tests in the same process do not hide growth
    // here.
    const long before = peak_resident_kib();
    for (int i = 0; i < 12; ++i) {
        Ttoml_key_store store(folder());
        ASSERT_EQ(store.read_integer("maxtput"), 7);
    }
    // The bound is half of the 1 MiB limit, so a single filled buffer of the limit's size would
    // already go over it.
    EXPECT_LT(peak_resident_kib() - before, 512) << "KiB more at the peak for a file of 40 bytes";
}

// What opening makes of a file that cannot be used as it is: the box at start names the
// file, says what is wrong and where the old file went.
TEST_F(TomlKeyStore, AFileThatCannotBeUsedIsToldAndNeverReadWhenItIsNoRegularFile) {
    struct Tcase {
        const char* name;
        // Creates whatever is to lie at the path of the settings file; the folder around it
        // already exists.
        std::function<void(const fs::path& file)> make;
        bool usable;                    // writes go on (a fresh file)
        const char* kept_as;            // the put-aside name, or null when left in place
        std::vector<std::string> told;  // phrases of the message
    };
    // The second file is three bytes over the limit. Reading a fifo without a writer would wait
    // and /dev/zero never ends, so for those two the test finishes only if the store looks at the
    // kind of file before reading it.
    const std::vector<Tcase> cases = {
        {"parse error",
         [](const fs::path& f) { put_file(f, "[SOFTWARE.Quorvel.DADivuz]\nmaxtput = 5\nip = 127.0.0.1\n"); },
         true,
         "qvt.toml.broken",
         {"line 3", "kept as", "default settings"}},
        {"larger than the limit",
         [](const fs::path& f) { put_file(f, "# " + std::string(settings_file_limit, 'x') + "\n"); },
         true,
         "qvt.toml.broken",
         {"larger than 1 MiB", "kept as"}},
        {"fifo",
         [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
         false,
         nullptr,
         {"not a regular file", "not saved"}},
        {"link to a device",
         [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
         false,
         nullptr,
         {"not a regular file", "not saved"}},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }, false, nullptr, {"not a regular file"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a folder of its own, so a copy put aside by one cannot change the name
        // used in the next.
        Ttemp_folder t;
        const fs::path in = t.path / "quorvel";
        fs::create_directories(in);
        c.make(in / "qvt.toml");
        Ttoml_key_store store(in);
        const std::string told = store.opening_problem();
        EXPECT_NE(told.find((in / "qvt.toml").string()), std::string::npos) << told;
        for (const auto& phrase : c.told)
            EXPECT_NE(told.find(phrase), std::string::npos) << told;
        // In the parse error case maxtput = 5 stands before the bad line and is still not used: a
        // file is taken whole or not at all.
        EXPECT_EQ(store.read_integer("maxtput"), std::nullopt);
        // After a file was put aside its place is free for a new one. A fifo, device or folder
        // stays where it is, so there is nowhere to write.
        EXPECT_EQ(store.write_integer("maxtput", 1), c.usable);
        if (c.kept_as) {
            EXPECT_EQ(store.broken_copy(), in / c.kept_as);
            EXPECT_NE(told.find((in / c.kept_as).string()), std::string::npos) << told;
        } else {
            EXPECT_TRUE(store.broken_copy().empty());
            // Follows links, so a regular file here would mean that the store had replaced what it
            // found.
            EXPECT_FALSE(fs::is_regular_file(in / "qvt.toml")) << "left as it was";
        }
    }
    // The counterpart: no file at all is a normal first start and nothing to report.
    Ttoml_key_store good(folder());
    EXPECT_EQ(good.opening_problem(), "");
}

TEST_F(TomlKeyStore, StaleTemporariesOfOursAreRemovedAtOpeningAndNothingElse) {
    fs::create_directories(folder());
    // Far enough back for a temporary to count as left behind by an earlier run.
    const auto day_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
    struct Tcase {
        const char* name;
        bool old;
        bool ours = true;
        bool directory = false;
        bool removed;
    };
    // Only the first row is to be removed; each other row differs from it in one condition: age,
    // owner, kind or name.
    const Tcase cases[] = {
        {"qvt.toml.tmp-old123", true, true, false, true},
        {"qvt.toml.tmp-fresh1", false, true, false, false},  // another client may be saving
        {"qvt.toml.tmp-other1", true, false, false, false},  // another user's
        {"qvt.toml.tmp-folder", true, true, true, false},
        {"notes.tmp-old123", true, true, false, false},
    };
    const bool can_chown = ::geteuid() == 0;
    for (const auto& c : cases) {
        const fs::path p = folder() / c.name;
        if (c.directory)
            fs::create_directory(p);
        else
            put_file(p, "x");
        if (!c.ours && can_chown) {
            ASSERT_EQ(::chown(p.c_str(), 4242, 4242), 0);
        }
        // Set last, because writing the file gives it the current time.
        if (c.old) fs::last_write_time(p, day_ago);
    }
    Ttoml_key_store store(folder());
    for (const auto& c : cases) {
        // Without root the file could not be given away and is really our own old temporary, so
        // the expectation would not fit it.
        if (!c.ours && !can_chown) continue;  // only root can give a file away
        EXPECT_EQ(fs::exists(folder() / c.name), !c.removed) << c.name;
    }
}

TEST_F(TomlKeyStore, KeepCopyCopiesTheFileAsItIsOnceARun) {
    // maxtput is stored as text here, so the later write changes its kind as well, and the copy
    // shows the form it had before.
    const std::string original = "[SOFTWARE.Quorvel.DADivuz]\nmaxtput = \"8100\"\nzkgy_qhsv = \"sealed\"\n";
    put(original);
    Ttoml_key_store store(folder());
    const std::string copy = store.keep_copy();
    EXPECT_EQ(copy, (folder() / "qvt.toml.bak").string());
    EXPECT_EQ(file_text(copy), original);
    EXPECT_EQ(mode_of(copy), 0600u);
    ASSERT_TRUE(store.write_integer("maxtput", 8100));
    // The second call returns the same path but copies nothing, although the file has changed
    // since.
    EXPECT_EQ(store.keep_copy(), copy);
    EXPECT_EQ(file_text(copy), original) << "the first copy is the file as the user had it";
}

TEST(TomlKeyStoreWithoutFolder, RefusesEverythingRatherThanUseTheCurrentFolder) {
    // The braces are needed: with round brackets this line would declare a function. An empty
    // folder joined with "qvt.toml" would be a relative path, and so a file in the current folder.
    Ttoml_key_store store{fs::path()};
    EXPECT_EQ(store.read_text("ip"), std::nullopt);
    EXPECT_FALSE(store.write_integer("port", 1));
    EXPECT_FALSE(fs::exists("qvt.toml"));
}

TEST(DefaultConfigFolder, FollowsXdgConfigHomeThenHome) {
    // Copies the value, because a later setenv may overwrite the text getenv points to. An unset
    // variable gives no value, which differs from one set to empty.
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto xdg = keep("XDG_CONFIG_HOME"), home = keep("HOME");
    ::setenv("HOME", "/home/someone", 1);
    ::setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
    // The checks are EXPECT and not ASSERT: an ASSERT would leave the test at once and skip
    // restoring the variables for the rest of the process.
    EXPECT_EQ(default_config_folder(), fs::path("/xdg/config/quorvel"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    EXPECT_EQ(default_config_folder(), fs::path("/home/someone/.config/quorvel"));
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(default_config_folder(), fs::path("/home/someone/.config/quorvel"));
    // A variable that was not set before is removed again rather than set to an empty text.
    xdg ? (void)::setenv("XDG_CONFIG_HOME", xdg->c_str(), 1) : (void)::unsetenv("XDG_CONFIG_HOME");
    home ? (void)::setenv("HOME", home->c_str(), 1) : (void)::unsetenv("HOME");
}

}  // namespace
