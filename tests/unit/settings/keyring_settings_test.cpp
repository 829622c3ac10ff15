// Where the general settings keep the saved password when a keyring is given (a fake one
// here; the real one is tested on a private session bus): what is asked of the keyring,
// when, and what the file says afterwards.

#include <gtest/gtest.h>

#include <map>

#include "settings_env.h"

namespace {

// A keyring that keeps entries in memory, logs each call, and can be made unreachable.
class Tfake_keyring final : public Tpassword_keyring {
public:
    std::unique_ptr<Tkeyring_read> start_read(const std::string& key) override {
        calls.push_back("read " + key);
        Tkeyring_answer answer;
        if (reachable) {
            const auto it = entries.find(key);
            answer.status = it == entries.end() ? Tkeyring_status::not_found : Tkeyring_status::done;
            if (it != entries.end()) answer.secret = it->second;
        }
        return std::make_unique<Tread>(answer);
    }
    Tkeyring_status write(const std::string& key, std::string_view secret) override {
        calls.push_back("write " + key);
        if (!reachable) return Tkeyring_status::unavailable;
        entries[key] = std::string(secret);
        return Tkeyring_status::done;
    }
    Tkeyring_status remove(const std::string& key) override {
        calls.push_back("remove " + key);
        if (!reachable) return Tkeyring_status::unavailable;
        entries.erase(key);
        return Tkeyring_status::done;
    }

    std::map<std::string, std::string> entries;
    std::vector<std::string> calls;
    bool reachable = true;

private:
    class Tread final : public Tkeyring_read {
    public:
        explicit Tread(Tkeyring_answer answer) : answer_(std::move(answer)) {}
        Tkeyring_answer wait() override { return answer_; }

    private:
        Tkeyring_answer answer_;
    };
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

    Tsettings_env env;
    Tfake_keyring keyring;
};

TEST_F(KeyringSettings, AnUnchangedPasswordIsReadOnceAndNotWrittenAgain) {
    {
        auto s = env.open({}, &keyring);
        s->await_saved_password();
        EXPECT_EQ(s->user_password, "Pw-anna");
    }
    EXPECT_EQ(keyring.calls, std::vector<std::string>{"read " + anna_key});
    EXPECT_TRUE(file_says_keyring());
}

TEST_F(KeyringSettings, RemovalThatCannotReachTheKeyringIsTriedAgainAtTheNextExit) {
    keyring.reachable = false;
    {
        auto s = env.open({}, &keyring);
        s->save_pwd = false;
    }
    EXPECT_TRUE(file_says_keyring());
    keyring.reachable = true;
    { auto s = env.open({}, &keyring); }
    EXPECT_FALSE(env.file_key().contains("pwd_in_keyring"));
    EXPECT_TRUE(keyring.entries.empty());
    // Once gone, a run that asks for the password leaves the keyring alone.
    keyring.calls.clear();
    { auto s = env.open({}, &keyring); }
    EXPECT_TRUE(keyring.calls.empty());
}

// The old entry goes only after the file names the new one: with the file's replace
// failing, the file still names the old key, which must still hold the password.
TEST_F(KeyringSettings, TheOldEntryOfARenamedUserStaysWhenTheFileCannotBeWritten) {
    {
        auto s = env.open([](const fs::path&) { return false; }, &keyring);
        s->await_saved_password();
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
