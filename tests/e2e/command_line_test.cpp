// The qvt binary's command line: help and version answer on standard output and end the
// run, without a display; anything it does not know is a usage error. Every row runs with
// a loopback profile, so that a run that wrongly went on would stay on this machine.

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "app/profile_writer.h"

namespace {

struct Tcli_case {
    const char* name;
    QStringList arguments;
    bool needs_display;  // usage errors are found after the window system took its options
    int exit_code;
    const char* on_stdout;  // expected in standard output ("" for nothing at all)
    const char* on_stderr;
};

TEST(CommandLine, AnswersHelpVersionAndUsageErrorsWithoutStartingTheClient) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::filesystem::path root = home.path().toStdString();
    Tprofile profile;
    profile.config_folder = root / "config" / "quorvel";
    profile.data_folder = root / "data" / "quorvel";
    profile.port = 9;  // nothing listens there
    ASSERT_TRUE(write_profile(profile));

    const Tcli_case cases[] = {
        {"long help", {"--help"}, false, 0, "Usage: qvt [options]", ""},
        {"short help", {"-h"}, false, 0, "--version", ""},
        {"help after a window-system option", {"-platform", "offscreen", "--help"}, false, 0, "--help", ""},
        {"version", {"--version"}, false, 0, "qvt " QVT_VERSION "\n", ""},
        {"help lists the remote control", {"--help"}, false, 0, "--status", ""},
        {"unknown option", {"--online-now"}, true, 2, "", "Unknown option 'online-now'"},
        {"stray argument", {"server.example"}, true, 2, "", "Usage: qvt [options]"},
    };
    for (const Tcli_case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess qvt;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_RUNTIME_DIR", home.path());  // no other instance of qvt to meet
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        if (c.needs_display)
            env.insert("QT_QPA_PLATFORM", "offscreen");
        else
            env.remove("QT_QPA_PLATFORM");
        qvt.setProcessEnvironment(env);
        qvt.start(QStringLiteral(QVT_PATH), c.arguments);
        ASSERT_TRUE(qvt.waitForStarted(8000));
        if (!qvt.waitForFinished(8000)) {  // it started the client instead of answering
            qvt.kill();
            qvt.waitForFinished(8000);
            ADD_FAILURE() << "qvt did not end";
            continue;
        }
        EXPECT_EQ(qvt.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(qvt.exitCode(), c.exit_code);
        const QString out = QString::fromUtf8(qvt.readAllStandardOutput());
        const QString err = QString::fromUtf8(qvt.readAllStandardError());
        if (*c.on_stdout)
            EXPECT_TRUE(out.contains(c.on_stdout)) << out.toStdString();
        else
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        if (*c.on_stderr) {
            EXPECT_TRUE(err.contains(c.on_stderr)) << err.toStdString();
            EXPECT_TRUE(err.contains("--help")) << "the usage follows the reason";
        }
    }
}

}  // namespace
