// Where the general settings keep the saved password when a keyring is given (a fake one
// here; the real one is tested on a private session bus): what is asked of the keyring,
// when, and what the file says afterwards.

#include <gtest/gtest.h>

#include <map>

#include "settings_env.h"

namespace {

// A keyring that keeps entries in memory and logs each call. It answers at once, or, while
// `deferred`, when the test says (what the call does to the entries happens then), and
// can be made unreachable.
class Tfake_keyring final : public Tpassword_keyring {
public:
    void read(const std::string& key, Tkeyring_done done) override {
        calls.push_back("read " + key);
        answer(std::move(done), [this, key] {
            const auto it = entries.find(key);
            if (it == entries.end()) return Tkeyring_answer{Tkeyring_status::not_found, {}};
            return Tkeyring_answer{Tkeyring_status::done, it->second};
        });
    }
    void write(const std::string& key, std::string_view secret, Tkeyring_done done) override {
        calls.push_back("write " + key);
        answer(std::move(done), [this, key, secret = std::string(secret)] {
            entries[key] = secret;
            return Tkeyring_answer{Tkeyring_status::done, {}};
        });
    }
    void remove(const std::string& key, Tkeyring_done done) override {
        calls.push_back("remove " + key);
        answer(std::move(done), [this, key] {
            entries.erase(key);
            return Tkeyring_answer{Tkeyring_status::done, {}};
        });
    }
    // The calls held back while deferred, answered in the order they came.
    void answer_all() {
        auto held = std::move(queued);
        queued.clear();
        for (auto& call : held)
            call();
    }

    std::map<std::string, std::string> entries;
    std::vector<std::string> calls;
    bool reachable = true;
    bool deferred = false;

private:
    void answer(Tkeyring_done done, std::function<Tkeyring_answer()> effect) {
        auto call = [this, done = std::move(done), effect = std::move(effect)] {
            done(reachable ? effect() : Tkeyring_answer{});
        };
        if (deferred)
            queued.push_back(std::move(call));
        else
            call();
    }
    std::vector<std::function<void()>> queued;
};

const std::string anna_key = "anna@192.168.1.2:16007";

class KeyringSettings : public testing::Test {
protected:
    // A run that saves anna's password into the keyring.
    void SetUp() override {
        auto s = env.open({}, &keyring);
        s->user_name = "anna";
        s->user_password = "Pw-anna";
        s->save_pwd = true;
        s.reset();
        ASSERT_EQ(keyring.entries.at(anna_key), "Pw-anna");
        keyring.calls.clear();
    }
    bool file_says_keyring() { return env.file_key()["pwd_in_keyring"].value_or(false); }
    bool file_has_sealed() { return env.file_key().contains("zkgy_qhsv"); }
    std::string file_orphans() { return env.file_key()["pwd_keyring_orphans"].value_or(std::string()); }

    Tsettings_env env;
    Tfake_keyring keyring;
};

TEST_F(KeyringSettings, AnUnchangedPasswordIsReadOnceAndNotWrittenAgain) {
    {
        auto s = env.open({}, &keyring);
        EXPECT_EQ(s->user_password, "Pw-anna");
    }
    EXPECT_EQ(keyring.calls, std::vector<std::string>{"read " + anna_key});
    EXPECT_TRUE(file_says_keyring());
}

// The file stops naming the entry at once; the entry itself goes once the keyring answers,
// in this run or a later one.
TEST_F(KeyringSettings, RemovalThatCannotReachTheKeyringIsTriedAgainWhenItAnswers) {
    keyring.reachable = false;
    {
        auto s = env.open({}, &keyring);
        s->save_pwd = false;
    }
    EXPECT_FALSE(env.file_key().contains("pwd_in_keyring"));
    EXPECT_EQ(file_orphans(), anna_key);
    EXPECT_EQ(keyring.entries.at(anna_key), "Pw-anna");
    keyring.reachable = true;
    { auto s = env.open({}, &keyring); }
    EXPECT_TRUE(keyring.entries.empty());
    EXPECT_FALSE(env.file_key().contains("pwd_keyring_orphans"));
    // Once gone, a run that asks for the password leaves the keyring alone.
    keyring.calls.clear();
    { auto s = env.open({}, &keyring); }
    EXPECT_TRUE(keyring.calls.empty());
}

// A keyring that did not give the password, and a new one typed: the new one is sealed in
// the file, and the old entry, which nothing names any more, is removed the next time the
// keyring answers (here: the next run), then forgotten.
TEST_F(KeyringSettings, TheEntryLeftBehindByAKeyringThatDidNotAnswerIsRemovedLater) {
    keyring.reachable = false;
    {
        auto s = env.open({}, &keyring);
        EXPECT_TRUE(s->saved_password_lost());
        s->user_password = "Pw-anna-new";
    }
    EXPECT_FALSE(file_says_keyring());
    EXPECT_TRUE(file_has_sealed());
    EXPECT_EQ(file_orphans(), anna_key);
    keyring.reachable = true;
    keyring.calls.clear();
    {
        auto s = env.open({}, &keyring);
        EXPECT_EQ(s->user_password, "Pw-anna-new");
    }
    EXPECT_EQ(keyring.calls, std::vector<std::string>{"remove " + anna_key});
    EXPECT_FALSE(keyring.entries.contains(anna_key));
    EXPECT_FALSE(env.file_key().contains("pwd_keyring_orphans"));
    EXPECT_EQ(env.open()->user_password, "Pw-anna-new");  // still sealed in the file
}

// A new password goes into the file first and moves to the keyring when the keyring says
// it holds it: at every moment one of the two has it, so a crash loses nothing.
TEST_F(KeyringSettings, ANewPasswordIsInTheFileUntilTheKeyringHoldsIt) {
    struct {
        const char* name;
        bool reachable;
        bool in_keyring_after;
    } cases[] = {
        {"keyring stores it", true, true},
        {"keyring refuses", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string password = std::string("Pw-") + c.name;
        auto s = env.open({}, &keyring);
        keyring.deferred = true;
        s->user_password = password;
        ASSERT_TRUE(s->save());
        EXPECT_EQ(s->keyring_changes_pending(), 1);
        // A crash now: the file says the password is its own, and holds it.
        EXPECT_FALSE(file_says_keyring());
        EXPECT_EQ(env.open()->user_password, password);
        keyring.reachable = c.reachable;
        keyring.answer_all();
        EXPECT_EQ(s->keyring_changes_pending(), 0);
        EXPECT_EQ(file_says_keyring(), c.in_keyring_after);
        EXPECT_EQ(file_has_sealed(), !c.in_keyring_after);
        // The old entry (the same key) is replaced, or left behind for a later removal.
        EXPECT_EQ(file_orphans(), c.in_keyring_after ? "" : anna_key);
        keyring.deferred = false;
        keyring.reachable = true;
        s.reset();
        EXPECT_EQ(env.open({}, &keyring)->user_password, password);
        EXPECT_EQ(env.open()->user_password, c.in_keyring_after ? "" : password);
    }
}

// The exit that comes while the read is still under way leaves the file as it is: nothing
// is known to move, and the user could change nothing before the answer.
TEST_F(KeyringSettings, AnExitBeforeTheReadAnswersChangesNothing) {
    keyring.deferred = true;
    int logins = 0;
    {
        auto s = env.open({}, &keyring);
        EXPECT_TRUE(s->saved_password_pending());
        s->with_saved_password([&] { ++logins; });
    }
    keyring.answer_all();  // too late: the settings are gone
    EXPECT_EQ(logins, 0);
    EXPECT_EQ(keyring.calls, std::vector<std::string>{"read " + anna_key});
    EXPECT_TRUE(file_says_keyring());
    EXPECT_FALSE(file_has_sealed());
}

// The old entry goes only after the file names the new one: with the file's replace
// failing, the file still names the old key, which must still hold the password.
TEST_F(KeyringSettings, TheOldEntryOfARenamedUserStaysWhenTheFileCannotBeWritten) {
    {
        auto s = env.open([](const fs::path&) { return false; }, &keyring);
        s->user_name = "anna2";
    }
    EXPECT_EQ(keyring.entries.at(anna_key), "Pw-anna");
    EXPECT_EQ(env.file_key()["user_name"].value_or(std::string()), "anna");
}

TEST_F(KeyringSettings, TurnedOffTheKeyringGivesThePasswordBackToTheFile) {
    env.edit_file([](toml::table& key) { key.insert_or_assign("use_keyring", false); });
    { auto s = env.open({}, &keyring); }
    EXPECT_FALSE(env.file_key().contains("pwd_in_keyring"));
    EXPECT_TRUE(keyring.entries.empty());
    EXPECT_EQ(env.open()->user_password, "Pw-anna");  // sealed in the file, readable without any keyring
    keyring.calls.clear();
    { auto s = env.open({}, &keyring); }
    EXPECT_TRUE(keyring.calls.empty());
}

TEST_F(KeyringSettings, AGroupFallingBackToDefaultsLeavesTheKeyringEntry) {
    env.edit_file([](toml::table& key) { key.insert_or_assign("maxtput", "8100"); });
    { auto s = env.open({}, &keyring); }
    EXPECT_FALSE(env.file_key().contains("pwd_in_keyring"));
    { auto s = env.open({}, &keyring); }  // nor does a later run take it for one to remove
    EXPECT_EQ(keyring.entries.at(anna_key), "Pw-anna");
    for (const auto& call : keyring.calls)
        EXPECT_FALSE(call.starts_with("remove")) << call;
}

}  // namespace
