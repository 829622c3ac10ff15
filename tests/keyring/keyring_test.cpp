// The saved password in a real Secret Service (gnome-keyring-daemon on a private session
// bus): stored there instead of the settings file, read back at login, moved there from
// the file, removed with "ask", and the file kept as the place when the keyring is locked
// or does not answer, its old entry removed once the keyring answers again. The password
// never reaches the file, a log or standard output.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "protocol/login.h"
#include "tests/keyring/keyring_harness.h"
#include "tests/support/logic_fakes.h"
#include "tests/unit/settings/settings_env.h"

namespace {

using namespace std::chrono_literals;

Tkeyring_session* session = nullptr;

// Everything the process writes on its standard output and error and through Qt's log
// while it lives.
class Tcaptured_output {
public:
    Tcaptured_output() : file_(std::tmpfile()) {
        std::fflush(nullptr);
        saved_out_ = ::dup(1);
        saved_err_ = ::dup(2);
        ::dup2(::fileno(file_), 1);
        ::dup2(::fileno(file_), 2);
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            std::fprintf(stderr, "%s\n", m.toLocal8Bit().constData());
        });
    }
    ~Tcaptured_output() {
        restore();
        std::fclose(file_);
    }
    std::string text() {
        restore();
        std::rewind(file_);
        std::string all;
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file_)) > 0;)
            all.append(chunk, n);
        return all;
    }

private:
    void restore() {
        if (saved_out_ < 0) return;
        std::fflush(nullptr);
        qInstallMessageHandler(previous_);
        ::dup2(saved_out_, 1);
        ::dup2(saved_err_, 2);
        ::close(saved_out_);
        ::close(saved_err_);
        saved_out_ = saved_err_ = -1;
    }
    std::FILE* file_;
    int saved_out_ = -1, saved_err_ = -1;
    QtMessageHandler previous_ = nullptr;
};

class Tkeyring_test : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(session->service_up()) << session->service_output().toStdString();
        env.socket.active = false;
    }

    std::unique_ptr<Tsettings> open(Tpassword_keyring* with = nullptr) {
        auto s = env.open({}, with ? with : &keyring);
        (void)QTest::qWaitFor([&] { return !s->saved_password_pending(); }, Tprivate_bus::wait_ms);
        return s;
    }
    // The end of a run as the program's exit has it: the file saved, then the keyring's
    // answers, which bring the file up to date.
    static void finish(std::unique_ptr<Tsettings>& s) {
        s->save();
        (void)QTest::qWaitFor([&] { return s->keyring_changes_pending() == 0; }, Tprivate_bus::wait_ms);
        s.reset();
    }

    // A run that saves the password for the user, with the keyring given (none: the file).
    void save_password(const std::string& user, const std::string& password, Tpassword_keyring* with) {
        auto s = env.open({}, with);
        s->user_name = user;
        s->user_password = password;
        s->save_pwd = true;
        finish(s);
    }

    // What the keyring holds for the user on the default server.
    Tkeyring_answer in_keyring(const std::string& user) {
        const std::string key = user + "@" + default_server_ip + ":" + std::to_string(default_server_port);
        return keyring_answer([&](Tkeyring_done done) { keyring.read(key, std::move(done)); });
    }

    bool file_says_keyring() { return env.file_key()["pwd_in_keyring"].value_or(false); }
    bool file_has_sealed() { return env.file_key().contains("zkgy_qhsv"); }
    std::string file_orphans() { return env.file_key()["pwd_keyring_orphans"].value_or(std::string()); }
    static std::string key_of(const std::string& user) {
        return user + "@" + default_server_ip + ":" + std::to_string(default_server_port);
    }

    // The password of the cmd_login that the login queues, once it has.
    std::string login_password(Tsettings& s, bool& asked) {
        logic_test::Tlog log;
        logic_test::Tfake_queue queue(log);
        logic_test::Tlog_app app(log);
        logic_test::Tfake_login_dialog dialog(log);
        Tlogin login(s, queue, app, dialog);
        login.login(1);
        (void)QTest::qWaitFor([&] { return !queue.items.empty(); }, Tprivate_bus::wait_ms);
        asked = std::find(log.begin(), log.end(), "login dialog") != log.end();
        if (queue.items.empty()) return "(no login)";
        const auto& record = queue.items.at(0).payload;
        return std::string(reinterpret_cast<const char*>(record.data()) + 21);
    }

    Tsettings_env env;
    Tsecret_service_keyring keyring{keyring_module()};
};

TEST_F(Tkeyring_test, StoredInTheKeyringAndReadAtLoginNeverInFileOrOutput) {
    const std::string password = "Pw-anna-4711";
    Tcaptured_output output;
    save_password("anna", password, &keyring);
    EXPECT_TRUE(file_says_keyring());
    EXPECT_FALSE(file_has_sealed());

    auto s = open();
    bool asked = true;
    EXPECT_EQ(login_password(*s, asked), password);
    EXPECT_FALSE(asked);
    finish(s);  // the exit's save: nothing changed, the keyring keeps it

    EXPECT_EQ(in_keyring("anna").secret, password);
    EXPECT_EQ(file_text(env.settings_file()).find(password), std::string::npos);
    const std::string printed = output.text();
    EXPECT_EQ(printed.find(password), std::string::npos) << printed;
    EXPECT_EQ(session->service_output().toStdString().find(password), std::string::npos);
}

// The exit moves nothing by itself: a password sealed in the file stays there, without a
// keyring job, until the user gives a new one, which then goes into the keyring.
TEST_F(Tkeyring_test, SealedPasswordInTheFileStaysThereUntilANewOneIsGiven) {
    save_password("bert", "Pw-bert", nullptr);
    ASSERT_TRUE(file_has_sealed());
    ASSERT_FALSE(file_says_keyring());

    Tsecret_service_keyring watched(keyring_module());
    {
        auto s = open(&watched);  // a run with the keyring that changes nothing
        finish(s);
    }
    EXPECT_FALSE(file_says_keyring());
    EXPECT_TRUE(file_has_sealed());
    EXPECT_EQ(watched.calls_started(), 0);
    EXPECT_FALSE(watched.module_loaded());
    EXPECT_EQ(in_keyring("bert").status, Tkeyring_status::not_found);

    {
        auto s = open();
        s->user_password = "Pw-bert-2";  // a new password: saved where passwords go now
        finish(s);
    }
    EXPECT_TRUE(file_says_keyring());
    EXPECT_FALSE(file_has_sealed());
    EXPECT_EQ(in_keyring("bert").secret, "Pw-bert-2");
}

// A keyring that did not answer at start is not asked again in that run: the exit starts
// no call, whether the password changed or not, so it waits on nothing. The entry it
// holds is named in the file as left behind, and the next run whose keyring answers
// removes it.
TEST_F(Tkeyring_test, AKeyringThatDidNotAnswerIsNotAskedAtExit) {
    save_password("ida", "Pw-ida", &keyring);
    Tsecret_service_keyring slow(keyring_module(), 200ms);
    session->stop();
    {
        auto s = open(&slow);  // runs out of time
        EXPECT_TRUE(s->saved_password_lost());
        EXPECT_FALSE(slow.present());
        s->save_pwd = false;  // would remove the entry, if the keyring were asked
        finish(s);
    }
    EXPECT_EQ(slow.calls_started(), 1) << "the read at start only";
    session->resume();
    EXPECT_FALSE(file_says_keyring());
    EXPECT_EQ(file_orphans(), key_of("ida")) << "the entry is still named for a later run";
    EXPECT_EQ(in_keyring("ida").secret, "Pw-ida");
    {
        auto s = open();
        finish(s);
    }
    EXPECT_EQ(in_keyring("ida").status, Tkeyring_status::not_found);
    EXPECT_EQ(file_orphans(), "");
}

TEST_F(Tkeyring_test, AskingForThePasswordRemovesTheEntry) {
    save_password("carl", "Pw-carl", &keyring);
    {
        auto s = open();
        s->save_pwd = false;
        finish(s);
    }
    EXPECT_FALSE(env.file_key().contains("pwd_in_keyring"));
    EXPECT_FALSE(file_has_sealed());
    EXPECT_EQ(file_orphans(), "");
    EXPECT_EQ(in_keyring("carl").status, Tkeyring_status::not_found);
}

TEST_F(Tkeyring_test, ANewUserNameMovesTheEntryToItsKey) {
    save_password("dora", "Pw-dora", &keyring);
    {
        auto s = open();
        s->user_name = "dora2";
        finish(s);
    }
    EXPECT_TRUE(file_says_keyring());
    EXPECT_FALSE(file_has_sealed());
    EXPECT_EQ(in_keyring("dora2").secret, "Pw-dora");
    EXPECT_EQ(in_keyring("dora").status, Tkeyring_status::not_found);
    EXPECT_EQ(file_orphans(), "");
}

// A keyring that does not answer: the login asks after the time limit, the entry is left
// where the file says it is, and a password the user gives goes into the file, the old
// entry then named as left behind.
TEST_F(Tkeyring_test, KeyringThatDoesNotAnswerFallsBackToTheDialogAndTheFile) {
    save_password("emil", "Pw-emil", &keyring);
    Tsecret_service_keyring slow(keyring_module(), 200ms);
    session->stop();
    {
        auto s = env.open({}, &slow);
        bool asked = false;
        EXPECT_EQ(login_password(*s, asked), "");
        EXPECT_TRUE(asked);
        EXPECT_TRUE(s->saved_password_lost());
        finish(s);
    }
    EXPECT_TRUE(file_says_keyring());
    EXPECT_FALSE(file_has_sealed());
    {
        auto s = open(&slow);
        s->user_password = "Pw-emil-new";
        finish(s);
    }
    session->resume();
    EXPECT_FALSE(file_says_keyring());
    ASSERT_TRUE(file_has_sealed());
    EXPECT_EQ(file_orphans(), key_of("emil"));
    auto s = env.open();  // a run without any keyring reads it from the file
    EXPECT_EQ(s->user_password, "Pw-emil-new");
}

// A window that wants the password while the login still waits for it waits too, and
// both have it once the keyring answers.
TEST_F(Tkeyring_test, EveryoneWaitingForTheReadGetsTheSameAnswer) {
    save_password("hugo", "Pw-hugo", &keyring);
    Tsecret_service_keyring patient(keyring_module(), 120s);  // far beyond the watch below
    session->stop();
    auto s = env.open({}, &patient);
    std::vector<std::string> seen;
    s->with_saved_password([&] { seen.push_back("login " + s->user_password); });
    s->with_saved_password([&] { seen.push_back("window " + s->user_password); });
    EXPECT_TRUE(seen.empty());
    QTimer::singleShot(50ms, [&] { session->resume(); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 30000));
    EXPECT_EQ(seen, (std::vector<std::string>{"login Pw-hugo", "window Pw-hugo"}));
    EXPECT_FALSE(s->saved_password_lost());
    finish(s);
}

TEST_F(Tkeyring_test, LockedKeyringFallsBackToTheDialogAndTheFile) {
    save_password("fred", "Pw-fred", &keyring);
    QDBusMessage lock = QDBusMessage::createMethodCall("org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                       "org.freedesktop.Secret.Service", "Lock");
    lock << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath("/org/freedesktop/secrets/collection/login")});
    const QDBusMessage locked = QDBusConnection::sessionBus().call(lock);
    ASSERT_EQ(locked.type(), QDBusMessage::ReplyMessage) << locked.errorMessage().toStdString();

    Tsecret_service_keyring quick(keyring_module(), 2s);
    {
        auto s = env.open({}, &quick);
        bool asked = false;
        EXPECT_EQ(login_password(*s, asked), "");
        EXPECT_TRUE(asked);
        s->user_password = "Pw-fred-typed";
        finish(s);
    }
    EXPECT_FALSE(file_says_keyring());
    ASSERT_TRUE(file_has_sealed());
    EXPECT_EQ(env.open()->user_password, "Pw-fred-typed");
    // The locked entry cannot be removed without a prompt: it stays named for a later run.
    EXPECT_EQ(file_orphans(), key_of("fred"));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    Tkeyring_session keyring_session;
    session = &keyring_session;
    return RUN_ALL_TESTS();
}
