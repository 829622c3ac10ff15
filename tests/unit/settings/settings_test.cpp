/*
 * Runs the settings against a real TOML file in a temporary folder and checks what they read,
 * write and replace, and what they push to a fake main window and socket. Most tests work in runs:
 * a block opens the settings, changes fields and ends, and the end of the block is the exit that
 * saves. The next open, or a direct look at the file, then shows what arrived. The store logs its
 * reads, writes, deletes and replaces, so tests can check order as well as content; a test that
 * wants only one run's calls clears the log first. Between runs the file, the protection's key or
 * the module path is altered to bring on failures.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

#include "platform/store/data_protection_module.h"
#include "settings_env.h"

namespace {

// Joins the lists in the order given, so an expected log can be put together from whole groups of
// value names and single entries.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The environment is a base class, so a test body calls open(), file_key() and the fakes directly.
// Tests that loop over cases with a damaged file make their own Tsettings_env per case instead, to
// start from a fresh file.
class SettingsOnFile : public testing::Test, public Tsettings_env {};

TEST_F(SettingsOnFile, FirstStartWritesEachGroupsDefaultsInOrder) {
    auto settings = open();
    // Each group's load fails at its first value and writes its defaults at once, in one
    // replace of the file.
    const std::vector<std::string> expected = concat(
        {{"read chk_time"},
         autohangup_save_order,
         {"replace"},
         {"read is_ip"},
         server_save_order,
         {"replace"},
         {"read maxtput"},
         // The switches beside the groups, each on its own.
         {"read notify", "read usage_history", "read use_keyring", "read pwd_in_keyring"},
         general_position_values,
         general_always_values,
         {"zkgy_qhsv", "showisdn", "replace"}});
    // Writes and deletes lose their verb, so \"write port\" becomes \"port\" and can be compared
    // with the lists of value names; reads and replaces stay whole.
    std::vector<std::string> ops;
    for (const auto& e : log)
        ops.push_back(e.starts_with("read") || e == "replace" ? e : e.substr(e.find(' ') + 1));
    EXPECT_EQ(ops, expected);
    // The stripped list no longer tells a write from a delete. The log ends with zkgy_qhsv,
    // showisdn, replace, so the third entry from the end is the password's, and it must be a
    // delete: by default no password is saved.
    EXPECT_EQ(log[log.size() - 3], "delete zkgy_qhsv");

    const auto key = file_key();
    EXPECT_EQ(key["chk_time"].value<bool>(), false);
    EXPECT_EQ(key["chk_down"].value<bool>(), true);
    EXPECT_EQ(key["interval"].value<int64_t>(), 3);
    EXPECT_EQ(key["time"].value<int64_t>(), 600);
    EXPECT_EQ(key["port"].value<int64_t>(), 16007);
    EXPECT_EQ(key["ip"].value<std::string>(), "192.168.1.2");
    EXPECT_EQ(key["hostname"].value<std::string>(), "quorvel");
    // Gives 294, the left edge that centres 436 within 1024. The main window's left edge below
    // follows the same way: (1024 - 333) / 2 is 345.5, cut to 345.
    EXPECT_EQ(key["srvset_left"].value<int64_t>(), (1024 - 436) / 2);
    EXPECT_EQ(key["item_id"].value<int64_t>(), 0);
    EXPECT_EQ(key["maxtput"].value<int64_t>(), 8100);
    EXPECT_EQ(key["minidisp_left"].value<int64_t>(), 1024 - 280);
    EXPECT_EQ(key["user_name"].value<std::string>(), "");

    // The main window opens 333 x 210, centred; the socket aims at the default address.
    EXPECT_EQ(main_window.geometry, (Tgeometry{279, 345, 210, 333}));
    // By default is_ip decides, so the socket is aimed through its address and not through a host
    // name.
    EXPECT_EQ(socket.address, "192.168.1.2");
    EXPECT_EQ(socket.host, "");
    EXPECT_EQ(socket.port, 16007);
    EXPECT_TRUE(app.boxes.empty());
}

TEST_F(SettingsOnFile, ValuesOfARunReachTheFileAtExitAndLoadNextTime) {
    {
        // The first run has no save() call: leaving the block destroys the settings, and that
        // writes all three groups.
        auto s = open();
        s->maxtput = 64000;
        s->qvr_left = -5000;  // far off screen: applied unchanged
        s->user_name = "anna";
        s->showisdn = true;
        s->autohangup->time = 90;
        s->server_settings->port = 7000;
        s->server_settings->is_ip = false;
        s->server_settings->is_hostname = true;
        s->server_settings->hostname = "localhost";
    }
    // Drops the first run's calls, so the checks below see only what the second open does.
    log.clear();
    auto s = open();
    EXPECT_EQ(s->maxtput, 64000);
    EXPECT_EQ(s->user_name, "anna");
    EXPECT_TRUE(s->showisdn);
    EXPECT_EQ(s->autohangup->time, 90);
    EXPECT_EQ(logged("write"), std::vector<std::string>{}) << "a good load writes nothing";
    // A group's load stops at its first bad value, so the complete list in this order also shows
    // that all three groups loaded to their end. The four switches are read in the middle of the
    // general group, between save_pwd and showisdn.
    EXPECT_EQ(logged("read"), concat({{"chk_time", "chk_down", "chk_up", "interval", "time", "down", "up"},
                                      {"is_ip", "is_hostname", "port", "ip", "hostname", "srvset_top", "srvset_left",
                                       "srvset_height", "srvset_width", "item_id"},
                                      {"maxtput",
                                       "qvr_top",
                                       "qvr_left",
                                       "qvr_height",
                                       "qvr_width",
                                       "cfg_top",
                                       "cfg_left",
                                       "cfg_height",
                                       "cfg_width",
                                       "save_pos",
                                       "auto_minimize",
                                       "minidisp_top",
                                       "minidisp_left",
                                       "minidisp_use",
                                       "mdstayontop",
                                       "online_on_startup",
                                       "minimize_on_startup",
                                       "always_2_chan",
                                       "main_resizbl",
                                       "user_name",
                                       "save_pwd",
                                       "notify",
                                       "usage_history",
                                       "use_keyring",
                                       "pwd_in_keyring",
                                       "showisdn"}}))
        << "zkgy_qhsv is read only while save_pwd is set";
    EXPECT_EQ(main_window.geometry.left, -5000);
    EXPECT_TRUE(main_window.showisdn_checked);
    // With is_hostname chosen, the name goes to the socket as its host, while the stored ip is not
    // passed on.
    EXPECT_EQ(socket.address, "");
    EXPECT_EQ(socket.host, "localhost");
    EXPECT_EQ(socket.port, 7000);
}

// A value of the wrong kind, or a missing one, resets only the group it belongs to.
TEST_F(SettingsOnFile, ABadValueResetsOnlyItsOwnGroup) {
    struct Tcase {
        const char* value;
        bool remove;  // missing instead of wrongly typed
        bool general_ok, autohangup_ok, server_ok;
    };
    // showisdn, up and item_id are the last values read of their groups, so these rows show that a
    // late failure also throws away the good values read before it. With item_id missing, for
    // example, the port 7000 already read gives way to 16007.
    const Tcase cases[] = {
        {"maxtput", false, false, true, true}, {"showisdn", true, false, true, true},
        {"time", false, true, false, true},    {"up", true, true, false, true},
        {"port", false, true, true, false},    {"item_id", true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // A new environment for each case, since a group reset by one case would stay reset in the
        // file for the next.
        Tsettings_env env;
        {
            auto s = env.open();
            s->maxtput = 5000;
            s->user_name = "anna";
            s->save_pwd = true;
            s->user_password = "pw";
            s->qvr_top = 7;
            s->autohangup->time = 120;
            s->server_settings->port = 7000;
        }
        // The text \"8100\" is of the wrong kind for an integer even though its digits spell one;
        // the type in the file decides, and no conversion is tried.
        env.edit_file([&](toml::table& key) {
            if (c.remove)
                key.erase(c.value);
            else
                key.insert_or_assign(c.value, "8100");
        });
        auto s = env.open();
        // The general group stands or falls as a whole: one bad value among its own takes the
        // name, the password and the position with it.
        EXPECT_EQ(s->maxtput == 5000 && s->user_name == "anna" && s->user_password == "pw" && s->qvr_top == 7,
                  c.general_ok);
        EXPECT_EQ(s->autohangup->time == 120, c.autohangup_ok);
        EXPECT_EQ(s->server_settings->port == 7000, c.server_ok);
        // the defaults of the reset group are in the file at once
        const auto key = env.file_key();
        EXPECT_EQ(key["maxtput"].value<int64_t>(), c.general_ok ? 5000 : 8100);
        EXPECT_EQ(key["time"].value<int64_t>(), c.autohangup_ok ? 120 : 600);
        EXPECT_EQ(key["port"].value<int64_t>(), c.server_ok ? 7000 : 16007);
    }
}

// A wrongly typed value still resets its group, but the file is copied first and the
// start-up says which value, which group, and where the copy is.
TEST_F(SettingsOnFile, AWronglyTypedValueCopiesTheFileBeforeItsGroupFallsBackAndIsTold) {
    struct Tcase {
        const char* name;
        const char* value;
        std::function<void(toml::table&)> edit;
        const char* group;  // null: nothing told, nothing copied
    };
    // The first case is a valid TOML integer, but 99999999999 is above 2147483647, the largest a
    // signed 32-bit value holds, so it is treated like a wrong type. The last case is the
    // contrast: a missing value also resets its group, yet silently and without a copy.
    const Tcase cases[] = {
        {"integer beyond 32 bits", "maxtput",
         [](toml::table& k) { k.insert_or_assign("maxtput", int64_t{99999999999}); }, "general settings"},
        {"integer as text", "maxtput", [](toml::table& k) { k.insert_or_assign("maxtput", "8100"); },
         "general settings"},
        {"port as text", "port", [](toml::table& k) { k.insert_or_assign("port", "abc"); }, "server location settings"},
        {"switch as text", "chk_up", [](toml::table& k) { k.insert_or_assign("chk_up", "yes"); },
         "automatic hangup settings"},
        {"missing value", "maxtput", [](toml::table& k) { k.erase("maxtput"); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tsettings_env env;
        {
            auto s = env.open();
            s->save_pwd = true;
            s->user_password = "pw";
            s->user_name = "anna";
        }
        env.edit_file(c.edit);
        // Taken after the edit and before the open, so the copy must match the file with the bad
        // value still in it, not the defaults that replace it.
        const std::string as_it_was = file_text(env.settings_file());
        const fs::path copy = env.config_folder() / "qvt.toml.bak";

        auto s = env.open();
        const std::string told = s->start_notice();
        if (!c.group) {
            EXPECT_EQ(told, "");
            EXPECT_FALSE(fs::exists(copy));
            continue;
        }
        EXPECT_EQ(file_text(copy), as_it_was) << "the saved password and name are in the copy";
        // The value's name is looked for with its quotes, so a short name such as port cannot
        // match inside another word of the notice.
        EXPECT_NE(told.find(std::string("\"") + c.value + "\""), std::string::npos) << told;
        EXPECT_NE(told.find(c.group), std::string::npos) << told;
        EXPECT_NE(told.find(copy.string()), std::string::npos) << told;
        EXPECT_NE(told.find(env.settings_file().string()), std::string::npos) << told;
        EXPECT_TRUE(env.app.boxes.empty()) << "the settings only say it; the start-up shows it";
    }
}

TEST_F(SettingsOnFile, ABrokenFileIsToldAtStart) {
    // No settings have been opened yet, so the folder has to exist before a file can be put there.
    fs::create_directories(config_folder());
    put_file(settings_file(), "[SOFTWARE.Quorvel.DADivuz]\nip = 127.0.0.1\n");
    auto s = open();
    const std::string told = s->start_notice();
    EXPECT_NE(told.find("line 2"), std::string::npos) << told;
    EXPECT_NE(told.find((config_folder() / "qvt.toml.broken").string()), std::string::npos) << told;
}

// The key behind the saved password is gone (another machine, a lost data folder): the
// stored form is no password, and it stays stored until the user gives one.
TEST_F(SettingsOnFile, ASavedPasswordThatCannotBeOpenedIsNoPasswordAndIsKeptUntilOneIsGiven) {
    {
        auto s = open();
        s->save_pwd = true;
        s->user_password = "Secret-1";
    }
    const auto sealed = file_key()["zkgy_qhsv"].value<std::string>();
    ASSERT_TRUE(sealed);
    // Only the key goes; the sealed text in the settings file is untouched but can no longer be
    // opened.
    fs::remove(protection.key_path());
    {
        auto s = open();
        EXPECT_EQ(s->user_password, "");
        EXPECT_TRUE(s->saved_password_lost());
        // save_pwd has to survive the failed load. Were it cleared, the exit would delete the
        // stored form, as it does when the user turns saving off.
        EXPECT_TRUE(s->save_pwd);
    }
    EXPECT_EQ(file_key()["zkgy_qhsv"].value<std::string>(), sealed) << "kept as stored";
    {
        auto s = open();
        s->user_password = "Secret-2";  // given at the login
        // The loss ends as soon as a password is given, before anything is saved.
        EXPECT_FALSE(s->saved_password_lost());
    }
    // Reading Secret-2 back in a new run shows that sealing works again after the key file was
    // removed, and that the unreadable form was replaced.
    auto s = open();
    EXPECT_EQ(s->user_password, "Secret-2");
    EXPECT_FALSE(s->saved_password_lost());
}

// Without the protection's module (not installed, or broken) a saved password is none and
// stays in the file as stored; a password given then is not saved, least of all in clear.
TEST_F(SettingsOnFile, WithoutTheProtectionsModuleASavedPasswordIsKeptAsStoredAndNoneIsWrittenInClear) {
    {
        auto s = open();
        s->save_pwd = true;
        s->user_password = "Secret-1";
    }
    const auto sealed = file_key()["zkgy_qhsv"].value<std::string>();
    ASSERT_TRUE(sealed);
    // The module path names a file that does not exist, so this protection can neither open nor
    // seal. The password in the file was sealed earlier through the fixture's own protection.
    Tmodule_data_protection without(temp.path / "data" / "quorvel", (temp.path / "missing.so").string());
    // open() would use the fixture's working protection, so the settings are built by hand here,
    // over the same config folder and therefore the same file.
    const auto open_without = [&] {
        return std::make_unique<Tsettings>(std::make_unique<Ttoml_key_store>(config_folder()), without, app, socket,
                                           main_window);
    };
    {
        auto s = open_without();
        EXPECT_EQ(s->user_password, "");
        EXPECT_TRUE(s->saved_password_lost());
    }
    EXPECT_EQ(file_key()["zkgy_qhsv"].value<std::string>(), sealed);
    {
        auto s = open_without();
        s->user_password = "Secret-2";  // given at the login
        // The save reports failure because the new password cannot be sealed. The exit that
        // follows tries again, and the old sealed form has to outlast both.
        EXPECT_FALSE(s->save());
    }
    EXPECT_EQ(file_key()["zkgy_qhsv"].value<std::string>(), sealed);
    EXPECT_EQ(file_text(settings_file()).find("Secret-2"), std::string::npos);
    EXPECT_EQ(open()->user_password, "Secret-1") << "opened again once the module is back";
}

// Unlike a missing integer or switch, a missing text does not fail its group's load. Four texts
// are removed from two groups here, and the other values must stay.
TEST_F(SettingsOnFile, MissingTextsAreNoFailure) {
    {
        auto s = open();
        s->save_pwd = true;
        s->user_password = "pw";
        s->maxtput = 5;
    }
    edit_file([](toml::table& key) {
        key.erase("user_name");
        key.erase("zkgy_qhsv");
        key.erase("ip");
        key.erase("hostname");
    });
    log.clear();
    auto s = open();
    EXPECT_EQ(s->maxtput, 5);
    EXPECT_EQ(s->user_password, "");
    EXPECT_EQ(s->server_settings->ip, "");
    EXPECT_EQ(s->server_settings->port, 16007);
    // This is what shows that the server group loaded: falling back would have written its
    // defaults at once, while the port is 16007 either way.
    EXPECT_EQ(logged("write"), std::vector<std::string>{});
}

// The nine are maxtput and the four positions and sizes each of qvr and cfg. They are written only
// while save_pos is on; the first run stores two of them with it on.
TEST_F(SettingsOnFile, SavePosOffKeepsTheNineStoredValues) {
    {
        auto s = open();
        s->maxtput = 5000;
        s->qvr_left = 11;
    }
    {
        auto s = open();
        // Takes effect in the same run's exit: 1, 99 and 500 below are dropped, while save_pos
        // itself is still written as false.
        s->save_pos = false;
        s->maxtput = 1;
        s->qvr_left = 99;
        s->cfg_width = 500;
        s->minidisp_top = 77;
        s->server_settings->srvset_width = 600;
    }
    const auto key = file_key();
    EXPECT_EQ(key["maxtput"].value<int64_t>(), 5000);
    EXPECT_EQ(key["qvr_left"].value<int64_t>(), 11);
    // The first run never changed cfg_width, so the stored value is still its default, 273, and
    // not the 500 of the second run.
    EXPECT_EQ(key["cfg_width"].value<int64_t>(), 273);
    EXPECT_EQ(key["save_pos"].value<bool>(), false);
    // The positions of minidisp and srvset are not among the nine and are saved whatever save_pos
    // says.
    EXPECT_EQ(key["minidisp_top"].value<int64_t>(), 77);
    EXPECT_EQ(key["srvset_width"].value<int64_t>(), 600);
}

TEST_F(SettingsOnFile, ThePasswordIsStoredOnlyProtectedAndOnlyWhileSaved) {
    const std::string password = "Secret-Pass-123";
    {
        auto s = open();
        s->save_pwd = true;
        s->user_password = password;
    }
    EXPECT_TRUE(file_key()["zkgy_qhsv"].is_string());
    // Searches all files under the temporary folder, so a copy or a leftover that held the
    // password in clear would fail the test as well.
    for (const auto& entry : fs::recursive_directory_iterator(temp.path))
        if (entry.is_regular_file()) {
            EXPECT_EQ(file_text(entry.path()).find(password), std::string::npos) << entry.path();
        }
    {
        auto s = open();
        EXPECT_EQ(s->user_password, password);
        s->save_pwd = false;
    }
    EXPECT_FALSE(file_key().contains("zkgy_qhsv"));
    // showisdn comes after the password in the save order, so its presence shows that deleting the
    // password did not cut the save short.
    EXPECT_TRUE(file_key().contains("showisdn"));
}

TEST_F(SettingsOnFile, AnUnchangedSavedPasswordKeepsItsProtectedFormAndTheFileIsNotReplaced) {
    {
        auto s = open();
        s->save_pwd = true;
        s->user_password = "pw";
    }
    // Equal text does not prove that nothing was written. The inode number does tell: replacing a
    // file puts a new one, with another inode, under the same name.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(settings_file().c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const std::string first = file_text(settings_file());
    const auto first_inode = inode();
    { auto s = open(); }
    EXPECT_EQ(file_text(settings_file()), first);
    EXPECT_EQ(inode(), first_inode) << "a replace makes a new file";
    {
        auto s = open();
        s->user_password = "other";
    }
    // The counterpart: a changed password must be sealed anew. It is opened with the protection
    // itself, so the stored form is checked without going through a load.
    const auto stored = file_key()["zkgy_qhsv"].value<std::string>();
    ASSERT_TRUE(stored);
    EXPECT_EQ(protection.unprotect(*stored), "other");
}

TEST_F(SettingsOnFile, APlainStoredPasswordLoadsUnchangedAndIsWrittenBackProtected) {
    {
        auto s = open();
        // Leaves save_pwd set in the file; without it the loads below would not read the stored
        // password at all.
        s->save_pwd = true;
    }
    for (const std::string plain : {"hunter2", "abcd", ""}) {
        SCOPED_TRACE(plain);
        // Puts the password into the file in clear, bypassing the settings.
        edit_file([&](toml::table& key) { key.insert_or_assign("zkgy_qhsv", plain); });
        {
            auto s = open();
            EXPECT_EQ(s->user_password, plain);
        }
        // The run changed nothing, yet its exit rewrote the value: a password found in clear is
        // sealed, whereas one already sealed keeps its form.
        const auto stored = file_key()["zkgy_qhsv"].value<std::string>();
        ASSERT_TRUE(stored);
        EXPECT_NE(*stored, plain);
        EXPECT_EQ(protection.unprotect(*stored), plain);
    }
}

TEST_F(SettingsOnFile, APasswordThatCannotBeProtectedStopsTheSaveThere) {
    {
        auto s = open();
        s->save_pwd = true;
        s->user_password = "pw";
    }
    // A key file that others may read is refused by the protection, which makes sealing fail while
    // the key is still there.
    fs::permissions(protection.key_path(), fs::perms::others_read, fs::perm_options::add);
    {
        auto s = open();  // unprotect fails too: the stored text comes in unchanged
        s->user_password = "new";
        s->showisdn = true;
        // Cleared after the load and before the exit, so the writes collected below are the exit's
        // alone.
        log.clear();
    }
    const auto writes = logged("write");
    ASSERT_FALSE(writes.empty());
    // The exit saves the general group first: nine position values and twelve that are always
    // written make the 21 entries ahead of the password.
    const auto general = std::vector<std::string>(writes.begin(), writes.begin() + 21);
    EXPECT_EQ(general, concat({general_position_values, general_always_values}));
    // The failure ends only the general group. The next write is the first value of the hangup
    // group, so the other groups are still saved.
    EXPECT_EQ(writes[21], "chk_time") << "nothing after the password: showisdn is not written";
    EXPECT_EQ(file_key()["showisdn"].value<bool>(), false);
    EXPECT_EQ(file_text(settings_file()).find("new"), std::string::npos);
}

// Holds as root too: the replace is made to fail through the store's seam.
TEST_F(SettingsOnFile, AnUnwritableFileLetsTheRunGoOnAndEachSaveFailsAsAWhole) {
    {
        auto s = open();
        s->maxtput = 5000;
    }
    const std::string before = file_text(settings_file());
    int replaces = 0;
    {
        // Takes the place of the step that replaces the file. Returning false reports a failed
        // replace, and the counter shows how often one was tried.
        auto s = open([&](const fs::path&) {
            ++replaces;
            return false;
        });
        EXPECT_EQ(s->maxtput, 5000);
        s->maxtput = 1;
        s->autohangup->up = 1;
        s->server_settings->port = 7;
        // save() on the settings covers the general group only, although values in all three
        // groups have changed.
        EXPECT_FALSE(s->save());
        EXPECT_EQ(replaces, 1) << "one replace for the whole group";
    }
    // One from save() and three from the exit, for the general, hangup and server groups, make 4.
    // The general group's failure does not stop the other two from trying.
    EXPECT_EQ(replaces, 4) << "and one for each group at exit";
    EXPECT_EQ(file_text(settings_file()), before);
    EXPECT_TRUE(app.boxes.empty());
}

TEST_F(SettingsOnFile, ABrokenFileIsKeptAsideAndTheDefaultsWritten) {
    fs::create_directories(config_folder());
    // Not valid TOML, so nothing can be loaded from it. The text is kept byte for byte under the
    // new name before a fresh file takes its place.
    const std::string broken = "maxtput = = 5\n[SOFTWARE\n";
    put_file(settings_file(), broken);
    auto s = open();
    EXPECT_EQ(file_text(config_folder() / "qvt.toml.broken"), broken);
    // The settings are still open here, so these defaults were written by the load and not by an
    // exit. The two values come from different groups.
    EXPECT_EQ(file_key()["maxtput"].value<int64_t>(), 8100);
    EXPECT_EQ(file_key()["up"].value<int64_t>(), 20);
}

TEST_F(SettingsOnFile, AKeyThatCannotBeOpenedRunsEveryGroupOnDefaults) {
    fs::create_directories(config_folder());
    // Valid TOML, so the file is not set aside as broken. But SOFTWARE is a text where the path to
    // the settings needs a table, so the key cannot be opened.
    const std::string text = "SOFTWARE = 'not a table'\n";
    put_file(settings_file(), text);
    {
        auto s = open();
        EXPECT_EQ(s->maxtput, 8100);
        EXPECT_EQ(s->server_settings->port, 16007);
        EXPECT_EQ(s->autohangup->time, 600);
        EXPECT_EQ(socket.port, 16007);
    }
    // Neither the fallback to defaults nor the exit may overwrite a file whose key could not be
    // opened.
    EXPECT_EQ(file_text(settings_file()), text);
    EXPECT_TRUE(app.boxes.empty());
}

TEST_F(SettingsOnFile, ApplyToMainWindowPushesGeometryMarksChoiceAndLimitsInOrder) {
    auto s = open();
    // Opening the settings already applies them to the main window once; these calls come from
    // that.
    EXPECT_EQ(main_window.calls, (std::vector<std::string>{"geometry", "minidisp_checked", "apply_minidisp_choice",
                                                           "limits", "showisdn_checked"}));
    EXPECT_EQ(main_window.limits, (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(main_window.minidisp_checked);

    s->main_resizbl = false;
    s->qvr_height = 300;
    s->qvr_width = 400;
    s->minidisp_use = false;
    s->apply_to_main_window();
    // With main_resizbl off, the limits take the window's own size, the height 300 twice and then
    // the width 400 twice, instead of the four zeros that stood while it was on.
    EXPECT_EQ(main_window.limits, (std::vector<int32_t>{300, 300, 400, 400}));
    EXPECT_FALSE(main_window.minidisp_checked);
}

// The switches beside the groups: each read on its own, a missing or wrongly typed one
// takes its default and nothing else falls back or is told; the client writes none.
TEST_F(SettingsOnFile, TheExtraSwitchesAreReadOnTheirOwnWithTheirDefaults) {
    { auto first = open(); }
    // Builds an edit that sets all four switches. The parameters are generic so that a row can
    // pass booleans, texts, a fraction or integers, and the file gets that very type.
    const auto set = [](auto notify, auto usage, auto keyring, auto in_keyring) {
        return [=](toml::table& key) {
            key.insert_or_assign("notify", notify);
            key.insert_or_assign("usage_history", usage);
            key.insert_or_assign("use_keyring", keyring);
            key.insert_or_assign("pwd_in_keyring", in_keyring);
        };
    };
    // An integer counts as a switch, 0 as off and 1 as on, so the last row takes its values from
    // the file. Texts and the fraction 2.5 do not, and each such switch takes its own default: on
    // for the first three, off for pwd_in_keyring.
    const struct {
        const char* name;
        std::function<void(toml::table&)> edit;
        bool notify, usage_history, use_keyring, pwd_in_keyring;
    } rows[] = {
        {"missing", [](toml::table&) {}, true, true, true, false},
        {"set", set(false, false, false, true), false, false, false, true},
        {"wrongly typed", set("no", "x", 2.5, "yes"), true, true, true, false},
        {"an integer", set(0, 1, 0, 1), false, true, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Clears what the row before left behind; for the row named missing this is the whole
        // setup.
        edit_file([](toml::table& key) {
            for (const char* name : {"notify", "usage_history", "use_keyring", "pwd_in_keyring"})
                key.erase(name);
        });
        edit_file(r.edit);
        const std::string as_it_was = file_text(settings_file());
        app.boxes.clear();
        {
            auto s = open();
            EXPECT_EQ(s->extras.notify, r.notify);
            EXPECT_EQ(s->extras.usage_history, r.usage_history);
            EXPECT_EQ(s->extras.use_keyring, r.use_keyring);
            EXPECT_EQ(s->extras.pwd_in_keyring, r.pwd_in_keyring);
            EXPECT_EQ(s->start_notice(), "") << "no group fell back";
            EXPECT_TRUE(app.boxes.empty());
        }
        // Compared after the block has ended, so it covers the exit as well as the load: a wrongly
        // typed switch stays in the file as it was found.
        EXPECT_EQ(file_text(settings_file()), as_it_was) << "nothing written";
    }
}

}  // namespace
