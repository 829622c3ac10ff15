// A Secret Service whose saved item is locked and whose unlock prompt never completes (a
// fake on a private session bus that tells each call it gets): a read waiting on the
// prompt ends at the time limit or when the run ends, the prompt is dismissed either way,
// so that none stays on screen once nobody waits for it, and the keyring is not asked
// again.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>

#include "protocol/login.h"
#include "tests/keyring/fake_service.h"
#include "tests/support/logic_fakes.h"
#include "tests/unit/settings/settings_env.h"

namespace {

using namespace std::chrono_literals;

Tfake_secret_service* service = nullptr;

int times_called(const QByteArray& call) { return service->times_called(call); }
bool called(const QByteArray& call, int times = 1) { return service->called(call, times); }

const std::string anna_key = "anna@192.168.1.2:16007";

class PromptNeverCompletes : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service->running()) << service->said().toStdString();
        prompts = times_called("Prompt");
        dismissals = times_called("Dismiss");
    }

    int prompts = 0;
    int dismissals = 0;
};

TEST_F(PromptNeverCompletes, ThePromptIsDismissedWhenTheTimeLimitRunsOut) {
    Tsecret_service_keyring keyring(keyring_module(), 300ms);
    std::optional<Tkeyring_answer> answer;
    keyring.read(anna_key, [&](const Tkeyring_answer& a) { answer = a; });
    ASSERT_TRUE(called("Prompt", prompts + 1)) << service->said().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, Tprivate_bus::wait_ms));
    EXPECT_EQ(answer->status, Tkeyring_status::unavailable);
    EXPECT_TRUE(called("Dismiss", dismissals + 1)) << service->said().toStdString();

    // Not asked again: the next call answers at once, without reaching the service.
    EXPECT_FALSE(keyring.present());
    answer.reset();
    keyring.write(anna_key, "Pw-anna", [&](const Tkeyring_answer& a) { answer = a; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, Tkeyring_status::unavailable);
    EXPECT_EQ(keyring.calls_started(), 1);
}

TEST_F(PromptNeverCompletes, ThePromptShownWhenTheRunEndsIsDismissed) {
    Tsecret_service_keyring keyring(keyring_module(), 120s);  // far beyond the run
    bool answered = false;
    keyring.read(anna_key, [&](const Tkeyring_answer&) { answered = true; });
    ASSERT_TRUE(called("Prompt", prompts + 1)) << service->said().toStdString();
    keyring.close();
    EXPECT_TRUE(called("Dismiss", dismissals + 1)) << service->said().toStdString();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answered) << "nobody waits for it any more";
    EXPECT_FALSE(keyring.present());
}

// A removal never prompts: the locked entry it cannot remove makes it unavailable (to be
// tried again once the keyring is unlocked), and the keyring is still there to ask.
TEST_F(PromptNeverCompletes, ARemovalOfALockedEntryShowsNoPromptAndLeavesItNamed) {
    Tsecret_service_keyring keyring(keyring_module(), 120s);
    const Tkeyring_answer answer = keyring_answer(
        [&](Tkeyring_done done) { keyring.remove(anna_key, std::move(done)); });
    EXPECT_EQ(answer.status, Tkeyring_status::unavailable);
    EXPECT_EQ(times_called("Prompt"), prompts);
    EXPECT_TRUE(keyring.present());
}

// The whole run: the login waits for the read (by callback, no wait of its own), asks the
// user once the limit ran out, and the password given goes into the file; the exit asks
// the keyring nothing, and names the old entry for a later removal.
TEST_F(PromptNeverCompletes, TheLoginAsksAfterTheLimitAndTheExitLeavesTheKeyringAlone) {
    Tsettings_env env;
    {
        auto s = env.open();
        s->user_name = "anna";
        s->save_pwd = true;
        s->user_password = "unused";
    }
    env.edit_file([](toml::table& key) {
        key.erase("zkgy_qhsv");
        key.insert_or_assign("pwd_in_keyring", true);
    });
    Tsecret_service_keyring keyring(keyring_module(), 300ms);
    auto s = env.open({}, &keyring);
    logic_test::Tlog log;
    logic_test::Tfake_queue queue(log);
    logic_test::Tlog_app app(log);
    logic_test::Tfake_login_dialog dialog(log);
    dialog.on_run = [](Tsettings& settings) { settings.user_password = "Pw-typed"; };
    Tlogin login(*s, queue, app, dialog);
    login.login(1);
    login.login(1);  // the server asks again meanwhile: answered once
    EXPECT_TRUE(log.empty()) << "nothing happens before the keyring's answer";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue.items.empty(); }, Tprivate_bus::wait_ms));
    EXPECT_EQ(log, (logic_test::Tlog{"login dialog", "queue 1"}));
    EXPECT_TRUE(called("Dismiss", dismissals + 1)) << service->said().toStdString();

    s->save();
    EXPECT_EQ(s->keyring_changes_pending(), 0) << "nothing for the exit to wait on";
    keyring.close();
    s.reset();
    EXPECT_EQ(keyring.calls_started(), 1);
    const auto key = env.file_key();
    EXPECT_FALSE(key["pwd_in_keyring"].value_or(false));
    EXPECT_EQ(key["pwd_keyring_orphans"].value_or(std::string()), anna_key);
    EXPECT_EQ(env.open()->user_password, "Pw-typed");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    Tkeyring_session session(false);
    Tfake_secret_service fake(session);
    service = &fake;
    return RUN_ALL_TESTS();
}
