/*
 * Exercises the login handler against fakes that record instead of acting. Settings are prepared
 * first, then a server request of some encryption type goes in, and the test reads back the one
 * command that was queued and the log. The queue, the application and the dialog write to that
 * same log, so comparing it as a whole checks the order of steps as well as their presence. Queue
 * entries carry the command number: 1 is the login, 2001 the disconnect.
 */
#include "protocol/login.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "settings/settings.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"

using namespace logic_test;

namespace {

class LoginTest : public testing::Test {
protected:
    // The members are built before this body runs, so anything their construction logged is
    // dropped and each test starts with an empty log.
    LoginTest() { log.clear(); }

    const std::vector<uint8_t>& sent_record() const {
        // A function that returns a value cannot use ASSERT, so the count is only expected here;
        // at(0) then throws on an empty queue rather than reading past it. The reference points
        // into the queued item and lasts until the queue is cleared.
        EXPECT_EQ(queue.items.size(), 1u);
        EXPECT_EQ(queue.items.at(0).command, cmd_login);
        return queue.items.at(0).payload;
    }

    // Declared first because the fakes below are built on it and must be destroyed before it.
    Tlog log;
    Tlog_app app{log};
    Tfake_queue queue{log};
    Tfake_login_dialog dialog{log};
    Tfake_socket socket;
    Tmemory_settings settings{app, socket};
    // Declared last, so it goes before the objects it was built from.
    std::unique_ptr<Tlogin> login_ = nullptr;

    Tlogin& login() {
        // Built on the first call, after a test has filled in the settings, and then reused, so
        // later requests in a loop go to the same object.
        if (!login_) login_ = std::make_unique<Tlogin>(*settings, queue, app, dialog);
        return *login_;
    }
};

TEST_F(LoginTest, PlainTextRecordCarriesTheStoredCredentials) {
    settings->save_pwd = true;
    settings->user_name = "alice";
    settings->user_password = "secret";
    login().handle_request(1);
    EXPECT_EQ(sent_record(), login_record_bytes(1, "alice", "secret"));
    EXPECT_EQ(log, Tlog{"queue 1"});
}

TEST_F(LoginTest, TypeFourSendsNoCredentialsAndAsksNothing) {
    settings->save_pwd = false;
    settings->user_name = "alice";
    settings->user_password = "secret";
    login().handle_request(4);
    EXPECT_EQ(sent_record(), login_record_bytes(4, "", ""));
    EXPECT_EQ(log, Tlog{"queue 1"});
}

TEST_F(LoginTest, LongStoredTextsAreCutToTheirFields) {
    settings->save_pwd = true;
    settings->user_name = std::string(20, 'n');
    settings->user_password = std::string(25, 'p');
    login().handle_request(1);
    const auto& r = sent_record();
    // 16 name characters then NUL; 18 password characters then NUL.
    EXPECT_EQ(r, login_record_bytes(1, std::string(16, 'n'), std::string(18, 'p')));
    // The payload opens with 4 bytes of encryption type, so the name takes bytes 4 to 20 and the
    // password 21 to 39. These two are the last byte of each field.
    EXPECT_EQ(r[20], 0);
    EXPECT_EQ(r[39], 0);
}

TEST_F(LoginTest, TheDialogIsAskedOnlyWhenThePasswordIsNotKeptAndCredentialsAreSent) {
    struct {
        bool save_pwd;
        uint32_t type;
        bool asked;
    } cases[] = {{false, 1, true}, {true, 1, false}, {false, 4, false}, {true, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.save_pwd << " " << c.type);
        settings->save_pwd = c.save_pwd;
        log.clear();
        login().login(c.type);
        EXPECT_EQ(log, (c.asked ? Tlog{"login dialog", "queue 1"} : Tlog{"queue 1"}));
    }
}

// The saved password is in protected form but cannot be opened: it is not sent as the
// password; the dialog asks, and the record carries what the user gave.
TEST_F(LoginTest, ASavedPasswordThatCannotBeOpenedIsAskedFor) {
    struct {
        const char* name;
        const char* stored;
        bool asked;
        const char* sent;
    } cases[] = {
        {"opens", "p:kept", false, "kept"},
        {"key lost", "lost:sealed", true, "typed"},
        {"plain", "plain", false, "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The text is written straight to the store and then loaded, so the row passes through the
        // same opening step as a saved password. With save_pwd true, a lost password is the only
        // reason left to ask.
        Tkey_store& key = *settings->store_key;
        key.write_boolean("save_pwd", true);
        key.write_text("zkgy_qhsv", c.stored);
        settings->load();
        log.clear();
        queue.items.clear();
        bool lost_seen_by_dialog = false;
        dialog.on_run = [&](Tsettings& s) {
            lost_seen_by_dialog = s.saved_password_lost();
            s.user_password = "typed";
        };
        login().handle_request(1);
        EXPECT_EQ(log, (c.asked ? Tlog{"login dialog", "queue 1"} : Tlog{"queue 1"}));
        EXPECT_EQ(lost_seen_by_dialog, c.asked) << "the dialog says why it asks";
        EXPECT_EQ(sent_record(), login_record_bytes(1, "", c.sent));
        EXPECT_FALSE(settings->saved_password_lost());
    }
}

TEST_F(LoginTest, TheRecordCarriesWhatTheDialogLeftInTheSettings) {
    settings->user_name = "old";
    settings->user_password = "oldpw";
    dialog.on_run = [](Tsettings& s) {  // the user confirms new texts
        s.user_name = "bob";
        s.user_password = "typed";
    };
    login().handle_request(1);
    EXPECT_EQ(sent_record(), login_record_bytes(1, "bob", "typed"));
    EXPECT_EQ(settings->user_name, "bob");

    // sent_record() expects exactly one item, so the first record has to go before the second
    // request.
    queue.items.clear();
    dialog.on_run = nullptr;  // closed without OK: the former texts go
    login().handle_request(1);
    EXPECT_EQ(sent_record(), login_record_bytes(1, "bob", "typed"));
}

TEST_F(LoginTest, UnusableTypesAskTheServerToDisconnectBeforeTheBox) {
    const std::string unimplemented = "box [Server requested unimplemented encryption method!] QVR message";
    const std::string bad = "box [Unable to authenticate!\nServer supplied bad encryption type.] QVR message";
    const std::pair<uint32_t, std::string> cases[] = {
        {2, unimplemented}, {3, unimplemented}, {0, bad}, {5, bad}, {0xFFFFFFFF, bad}};
    for (const auto& [type, box] : cases) {
        SCOPED_TRACE(type);
        log.clear();
        queue.items.clear();
        login().handle_request(type);
        // The disconnect has to be queued before the box opens, not once the user closes it.
        EXPECT_EQ(log, (Tlog{"queue 2001", box}));
        EXPECT_EQ(queue.commands(), std::vector<int32_t>{cmd_disconnect});
    }
}

}  // namespace
