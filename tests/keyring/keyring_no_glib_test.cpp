// The keyring with Qt's own event loop in place of GLib's (QT_NO_GLIB=1): the keyring
// module's answers would never come, so the keyring counts as absent even with a Secret
// Service on the bus, and the saved password is sealed in the settings file.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "tests/keyring/keyring_harness.h"
#include "tests/unit/settings/settings_env.h"

namespace {

Tkeyring_session* session = nullptr;

TEST(NotGlibsEventLoop, TheKeyringCountsAsAbsent) {
    ASSERT_TRUE(session->service_up()) << session->service_output().toStdString();
    Tsettings_env env;
    Tsecret_service_keyring keyring(keyring_module());
    EXPECT_FALSE(keyring.present());
    {
        auto s = env.open({}, &keyring);
        s->user_name = "kai";
        s->user_password = "Pw-kai";
        s->save_pwd = true;
        s->save();
        EXPECT_EQ(s->keyring_changes_pending(), 0);
    }
    EXPECT_EQ(keyring.calls_started(), 0);
    EXPECT_FALSE(keyring_module_mapped());
    EXPECT_FALSE(env.file_key()["pwd_in_keyring"].value_or(false));
    EXPECT_EQ(env.open()->user_password, "Pw-kai");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    Tkeyring_session keyring_session;
    session = &keyring_session;
    return RUN_ALL_TESTS();
}
