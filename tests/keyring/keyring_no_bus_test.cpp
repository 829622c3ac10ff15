// The keyring backend in a session without a bus: the saved password stays sealed in the
// settings file exactly as without any keyring, and a file whose password the keyring
// holds makes the login ask, keeping that entry for a run with the keyring.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "tests/keyring/keyring_harness.h"
#include "tests/unit/settings/settings_env.h"

namespace {

class Tno_bus_test : public testing::Test {
protected:
    void SetUp() override { env.socket.active = false; }

    void save_password(Tpassword_keyring* with) {
        auto s = env.open({}, with);
        s->user_name = "gina";
        s->user_password = "Pw-gina";
        s->save_pwd = true;
    }

    Tsettings_env env;
    Tsecret_service_keyring keyring{keyring_module()};
};

TEST_F(Tno_bus_test, ThePasswordIsSealedInTheFileAsWithoutKeyring) {
    save_password(&keyring);
    const auto key = env.file_key();
    EXPECT_FALSE(key.contains("pwd_in_keyring"));
    ASSERT_TRUE(key.contains("zkgy_qhsv"));
    EXPECT_EQ(file_text(env.settings_file()).find("Pw-gina"), std::string::npos);
    EXPECT_EQ(env.open({}, &keyring)->user_password, "Pw-gina");
    EXPECT_EQ(env.open()->user_password, "Pw-gina");
    EXPECT_EQ(keyring.calls_started(), 0);
    EXPECT_FALSE(keyring_module_mapped());
}

TEST_F(Tno_bus_test, APasswordTheKeyringHoldsIsAskedForAndItsEntryKept) {
    save_password(nullptr);
    env.edit_file([](toml::table& key) {
        key.erase("zkgy_qhsv");
        key.insert_or_assign("pwd_in_keyring", true);
    });
    {
        auto s = env.open({}, &keyring);
        EXPECT_TRUE(s->saved_password_lost());
        EXPECT_EQ(s->user_password, "");
    }
    EXPECT_TRUE(env.file_key()["pwd_in_keyring"].value_or(false));
    EXPECT_FALSE(env.file_key().contains("zkgy_qhsv"));
    {
        auto s = env.open({}, &keyring);
        s->save_pwd = false;  // nothing to remove it from: the file keeps its name for later
    }
    EXPECT_FALSE(env.file_key()["pwd_in_keyring"].value_or(false));
    EXPECT_EQ(env.file_key()["pwd_keyring_orphans"].value_or(std::string()), "gina@192.168.1.2:16007");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    qputenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + folder.path() + "/no-bus").toLocal8Bit());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
