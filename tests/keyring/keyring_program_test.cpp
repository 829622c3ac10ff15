// The whole program on a Secret Service whose unlock prompt never completes (the fake of
// keyring_prompt_test): an exit while the prompt of the saved password's read is on screen
// dismisses it, and so does an exit whose new password the keyring does not take within
// the limit, that password then staying sealed in the file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <chrono>
#include <filesystem>

#include "app/profile_writer.h"
#include "app/qvt_program.h"
#include "core/globals.h"
#include "settings/settings.h"
#include "tests/keyring/fake_service.h"
#include "tests/sim/sim_harness.h"

namespace {

using namespace std::chrono_literals;

Tfake_secret_service* service = nullptr;

int times_called(const QByteArray& call) { return service->times_called(call); }
bool called(const QByteArray& call, int times = 1) { return service->called(call, times); }

class ProgramOnAPromptThatNeverCompletes : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service->running()) << service->said().toStdString();
        sim = std::make_unique<simtest::Tsim_process>(QStringList{"--login-type", "1", "--user", "anna:Pw-anna"});
        ASSERT_TRUE(sim->started()) << sim->log().toStdString();
        ASSERT_TRUE(write_profile({.config_folder = config(),
                                   .data_folder = data(),
                                   .port = sim->port(),
                                   .user_name = "anna",
                                   .user_password = "Pw-anna",
                                   .minidisp_use = false}));
        prompts = times_called("Prompt");
        dismissals = times_called("Dismiss");
    }

    std::filesystem::path config() const { return std::filesystem::path(dir.path().toStdString()) / "config"; }
    std::filesystem::path data() const { return std::filesystem::path(dir.path().toStdString()) / "data"; }
    QByteArray settings_text() const {
        QFile file(QString::fromStdString((config() / "qvt.toml").string()));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The file as one whose password the keyring holds.
    void password_in_keyring() {
        QByteArray text = settings_text();
        const qsizetype at = text.indexOf("zkgy_qhsv");
        ASSERT_GE(at, 0);
        text.remove(at, text.indexOf('\n', at) + 1 - at);
        text += "pwd_in_keyring = true\n";
        QFile file(QString::fromStdString((config() / "qvt.toml").string()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
    void start(std::chrono::milliseconds limit) {
        program = std::make_unique<Tqvt_program>(Tqvt_options{.config_folder = config(),
                                                              .data_folder = data(),
                                                              .disconnect_wait_seconds = 5,
                                                              .keyring_module = keyring_module(),
                                                              .protection_module = QVT_SODIUM_MODULE_FILE,
                                                              .keyring_limit = limit});
    }
    // File > Exit, and the program's end.
    void exit() {
        QTimer::singleShot(0, [this] { program->main_window().mn_file_exitClick(); });
        program->run();
        program.reset();
    }

    QTemporaryDir dir;
    std::unique_ptr<simtest::Tsim_process> sim;
    std::unique_ptr<Tqvt_program> program;
    int prompts = 0;
    int dismissals = 0;
};

TEST_F(ProgramOnAPromptThatNeverCompletes, TheExitDismissesThePromptOfTheReadAtStart) {
    password_in_keyring();
    start(120s);  // far beyond the run: only the exit can end the read
    ASSERT_TRUE(called("Prompt", prompts + 1)) << service->said().toStdString();
    exit();
    EXPECT_TRUE(called("Dismiss", dismissals + 1)) << service->said().toStdString();
    const QByteArray text = settings_text();
    EXPECT_TRUE(text.contains("pwd_in_keyring = true")) << "nothing known, nothing moved";
    EXPECT_FALSE(text.contains("zkgy_qhsv"));
}

// The keyring has no default collection, and the prompt to create one never completes
// (the case of a Secret Service without a login keyring): the exit waits for the write at
// most the limit, dismisses the prompt, and the password stays sealed in the file.
TEST_F(ProgramOnAPromptThatNeverCompletes, ANewPasswordTheKeyringDoesNotTakeStaysSealedInTheFile) {
    start(300ms);
    g_settings->user_password = "Pw-anna-new";  // as the configuration dialog leaves it
    exit();
    EXPECT_EQ(times_called("CreateCollection default"), 1) << service->said().toStdString();
    EXPECT_TRUE(called("Prompt", prompts + 1)) << service->said().toStdString();
    EXPECT_TRUE(called("Dismiss", dismissals + 1)) << service->said().toStdString();
    const QByteArray text = settings_text();
    EXPECT_FALSE(text.contains("pwd_in_keyring"));
    EXPECT_FALSE(text.contains("pwd_keyring_orphans"));
    EXPECT_FALSE(text.contains("Pw-anna-new"));
    start(300ms);  // the next run finds it in the file
    EXPECT_EQ(g_settings->user_password, "Pw-anna-new");
    exit();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    Tkeyring_session session(false);
    Tfake_secret_service fake(session);
    service = &fake;
    return RUN_ALL_TESTS();
}
