// The keyring backend on a session bus where no Secret Service owns or can start its
// name: no keyring job at all, the saved password sealed in the settings file exactly as
// without any keyring.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <sys/prctl.h>

#include "tests/keyring/keyring_harness.h"
#include "tests/support/private_bus.h"
#include "tests/unit/settings/settings_env.h"

namespace {

TEST(NoSecretService, NoKeyringJobIsStartedAndThePasswordIsSealedInTheFile) {
    Tsettings_env env;
    env.socket.active = false;
    Tsecret_service_keyring keyring{keyring_module()};
    {
        auto s = env.open({}, &keyring);
        s->user_name = "jan";
        s->user_password = "Pw-jan";
        s->save_pwd = true;
    }
    {
        auto s = env.open({}, &keyring);
        EXPECT_EQ(s->user_password, "Pw-jan");
        s->user_password = "Pw-jan-2";
    }
    EXPECT_FALSE(keyring.present());
    EXPECT_EQ(keyring.calls_started(), 0);
    EXPECT_FALSE(keyring_module_mapped());
    const auto key = env.file_key();
    EXPECT_FALSE(key.contains("pwd_in_keyring"));
    EXPECT_TRUE(key.contains("zkgy_qhsv"));
    EXPECT_EQ(env.open()->user_password, "Pw-jan-2");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // A session bus of its own that starts no service: with the standard service folders a
    // Secret Service that is installed could be started by its name.
    QTemporaryDir folder;
    QFile config(folder.filePath("bus.conf"));
    if (!config.open(QIODevice::WriteOnly)) return 1;
    config.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=" +
        folder.filePath("bus").toLocal8Bit() +
        "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
        "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
        "<allow own=\"*\"/></policy></busconfig>\n");
    config.close();
    QProcess daemon;
    daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon.start(QStringLiteral("dbus-daemon"),
                 {"--nofork", "--print-address=1", "--config-file=" + config.fileName()});
    if (!daemon.waitForStarted(Tprivate_bus::wait_ms) || !daemon.waitForReadyRead(Tprivate_bus::wait_ms)) return 1;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder.filePath("bus").toLocal8Bit());
    qputenv("HOME", folder.path().toLocal8Bit());
    const int result = RUN_ALL_TESTS();
    daemon.terminate();
    daemon.waitForFinished(Tprivate_bus::wait_ms);
    return result;
}
