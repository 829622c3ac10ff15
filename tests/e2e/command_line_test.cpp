// The qvt binary's command line: help and version answer on standard output and end the
// run, without a display; anything it does not know is a usage error. Every row runs with
// a loopback profile, so that a run that wrongly went on would stay on this machine.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <functional>
#include <set>

#include "app/profile_writer.h"
#include "app/usage_command.h"
#include "tests/sim/sim_harness.h"

namespace {

// One command line with its expected exit code and output. The two texts are checked differently:
// an empty on_stdout demands that nothing was printed, while an empty on_stderr leaves standard
// error unchecked.
struct Tcli_case {
    const char* name;
    QStringList arguments;
    bool needs_display;  // usage errors are found after the window system took its options
    int exit_code;
    const char* on_stdout;  // expected in standard output ("" for nothing at all)
    const char* on_stderr;
};

// Each row runs the real binary in a process of its own. The exit code tells the outcomes apart: 0
// for an answer, 2 for a usage error. A run that is still alive after its time counts as having
// started the client.
TEST(CommandLine, AnswersHelpVersionAndUsageErrorsWithoutStartingTheClient) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const std::filesystem::path root = home.path().toStdString();
    Tprofile profile;
    // These folders lie below the XDG_CONFIG_HOME and XDG_DATA_HOME given to each run further
    // down. The two settings have to agree, or the run would not find this loopback profile.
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
        // The copy of the caller's environment still names the tester's own display, so the
        // display variables are taken out again below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.insert("XDG_RUNTIME_DIR", home.path());  // no other instance of qvt to meet
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        // Only the usage-error rows get the offscreen platform. The help and version rows are left
        // with neither a display nor a platform, so their passing shows that these answers need no
        // window system.
        if (c.needs_display)
            env.insert("QT_QPA_PLATFORM", "offscreen");
        else
            env.remove("QT_QPA_PLATFORM");
        qvt.setProcessEnvironment(env);
        qvt.start(QStringLiteral(QVT_PATH), c.arguments);
        ASSERT_TRUE(qvt.waitForStarted(8000));
        // The process is killed and waited for before the loop goes on, so that no client outlives
        // its row. The row then ends here, since an exit code and output left by a kill would say
        // nothing about the command line.
        if (!qvt.waitForFinished(8000)) {  // it started the client instead of answering
            qvt.kill();
            qvt.waitForFinished(8000);
            ADD_FAILURE() << "qvt did not end";
            continue;
        }
        // An exit code means something only after a normal end, so a crash is reported by this
        // line whatever number the next one sees.
        EXPECT_EQ(qvt.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(qvt.exitCode(), c.exit_code);
        const QString out = QString::fromUtf8(qvt.readAllStandardOutput());
        const QString err = QString::fromUtf8(qvt.readAllStandardError());
        if (*c.on_stdout)
            EXPECT_TRUE(out.contains(c.on_stdout)) << out.toStdString();
        else
            EXPECT_TRUE(out.isEmpty()) << out.toStdString();
        // A usage error has to give both its reason and the usage. The text "--help" stands for
        // the usage here, as it is part of the option list.
        if (*c.on_stderr) {
            EXPECT_TRUE(err.contains(c.on_stderr)) << err.toStdString();
            EXPECT_TRUE(err.contains("--help")) << "the usage follows the reason";
        }
    }
}

// The executable prints a plain usage line itself and leaves every other one to the
// command line's reader: what it takes, the reader takes the same way, and what it leaves
// (anything unusual or wrong) the reader takes or refuses with its own words.
TEST(CommandLine, TheExecutableTakesAPlainUsageLineAsTheReaderDoes) {
    // A command line without the program's name, and whether plain_usage_command is to take it
    // itself (true) or hand it on (false).
    struct Row {
        QStringList arguments;
        bool plain;
    };
    // The rows hold pairs that differ in one point. 2024-02-29 is a day and is taken, while
    // 2026-02-29 is not, as 2026 is no leap year. "2026-12" is taken before or after --month, but
    // not without it. A switch given twice is left to the reader, and so is a --since without a
    // proper day.
    const Row rows[] = {
        {{"--usage"}, true},
        {{"--usage", "--csv"}, true},
        {{"--csv", "--usage"}, true},
        {{"--usage", "--since", "2026-02-28"}, true},
        {{"--usage", "--since=2024-02-29", "--csv"}, true},
        {{"--since", "2000-01-01", "--usage"}, true},
        {{"--usage", "--month"}, true},
        {{"--usage", "--month", "2026-12"}, true},
        {{"2026-12", "--month", "--usage"}, true},
        {{"--usage", "--month", "2026-13"}, true},  // the month is checked by the report, on either road
        {{"--usage", "--since", "2026-02-29"}, false},
        {{"--usage", "--since", "2026/02/28"}, false},
        {{"--usage", "--since="}, false},
        {{"--usage", "--since"}, false},
        {{"--usage", "--since", "--csv"}, false},
        {{"--usage", "--since", "2026-01-01", "--since", "2026-02-01"}, false},
        {{"--usage", "--usage"}, false},
        {{"--usage", "--csv", "--csv"}, false},
        {{"--usage", "--month", "--csv"}, false},
        {{"--usage", "--month", "--since", "2026-01-01"}, false},
        {{"--usage", "--month", "2026-12", "2027-01"}, false},
        {{"--usage", "2026-12"}, false},
        {{"--usage", "x"}, false},
        {{"--usage", ""}, false},
        {{"--usage", "--month=2026-12"}, false},
        {{"--usage", "-csv"}, false},
        {{"--usage", "--"}, false},
        {{"--usage", "--status"}, false},
        {{"--usage", "--help"}, false},
        {{"--usage", "-platform", "offscreen"}, false},
        {{"--usage", "--month", "2026-\u00e9"}, false},
        {{"--csv"}, false},
        {{"--month", "2026-12"}, false},
        {{}, false},
    };
    for (const Row& row : rows) {
        // The name goes first because both readers expect a whole command line, as main receives
        // it, with the program in place 0.
        const QStringList line = QStringList{"qvt"} + row.arguments;
        SCOPED_TRACE(line.join(' ').toStdString());
        // These arrays own the text that argv points into. They are all filled before the first
        // pointer is taken and live until the end of the row, so the pointers stay good during the
        // call.
        std::vector<QByteArray> bytes;
        for (const QString& a : line)
            bytes.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& b : bytes)
            argv.push_back(b.data());
        // The closing null is part of what main receives but is not counted: "qvt --usage --csv"
        // makes four pointers and a count of 3, which is why the count comes from line and not
        // from argv.
        argv.push_back(nullptr);
        const std::optional<Tusage_command> plain = plain_usage_command(int(line.size()), argv.data());
        ASSERT_EQ(plain.has_value(), row.plain);
        // For a line that is not plain, the refusal is all that is checked here. What the reader
        // then makes of it differs from row to row.
        if (!plain) continue;
        // From here on the line was taken by the short road, so the full reader must accept it too
        // and arrive at the same command, switches, month and day.
        const Tcommand_line_verdict verdict = parse_command_line(line);
        ASSERT_EQ(verdict.kind, Tcommand_line_verdict::Tkind::run) << verdict.err;
        EXPECT_EQ(verdict.options.command, Tqvt_command_line::Tcommand::usage);
        EXPECT_EQ(verdict.options.csv, plain->csv);
        EXPECT_EQ(verdict.options.month, plain->month);
        EXPECT_EQ(verdict.options.which_month.toStdString(), plain->which_month);
        // The reader keeps the day as text and the short road as numbers, so the text is parsed
        // before comparing. For a line without --since there must be no valid day on either side.
        const QDate day = QDate::fromString(verdict.options.since, Qt::ISODate);
        EXPECT_EQ(day.isValid(), plain->since.has_value());
        if (plain->since) {
            // The extra parentheses keep the commas inside the braces from being read as further
            // arguments of the macro.
            EXPECT_EQ(*plain->since, (Tday{day.year(), day.month(), day.day()}));
        }
    }
}

}  // namespace

namespace {

// Where a command line runs: no instance on its display, an instance (connected to the
// simulator, line closed), or no display at all and no instance.
enum class Tplace { no_instance, instance, no_display };

// What one command line must give in one place: its exit code, and a piece of text that the output
// has to contain.
struct Tplace_answer {
    int exit_code = -1;  // -1: not run there (it would start a client)
    const char* says;    // in standard error, or standard output for exit 0 ("" for nothing)
};

// One command line with its answer in each of the three places. The rows are filled by position,
// so the order of the three answers matters: swapping two members would swap their expectations
// without any compile error.
struct Toptions_row {
    const char* name;
    QStringList arguments;
    Tplace_answer no_instance, instance, no_display;
};

constexpr const char* usage_line = "Usage: qvt [options]";

// Gives each test a simulator, a profile pointing at it and a qvt instance that is already logged
// in. A test then starts further qvt processes with run(). The environment built for a place,
// above all its XDG_RUNTIME_DIR, decides whether such a process meets the instance.
class CommandLinePlaces : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator comes first because the profile written below needs the port it listens
        // on.
        ASSERT_TRUE(sim.started());
        ASSERT_TRUE(home.isValid());
        const std::filesystem::path root = home.path().toStdString();
        Tprofile profile;
        profile.config_folder = root / "config" / "quorvel";
        profile.data_folder = root / "data" / "quorvel";
        profile.port = sim.port();
        profile.minidisp_use = false;
        ASSERT_TRUE(write_profile(profile));
        // Each place has a runtime folder of its own, so the instance can be met from its own
        // place only. The folders are open to their owner alone, as the XDG convention asks of a
        // runtime folder.
        for (const char* folder : {"/run-instance", "/run-none", "/run-nodisplay"}) {
            QDir().mkpath(home.path() + folder);
            QFile::setPermissions(home.path() + folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The instance must have the same environment as the commands that run() later starts for
        // this place, or they would look for it in another runtime folder.
        instance.setProcessEnvironment(environment(Tplace::instance));
        // The instance's messages go straight into the test's output, so a failed start can be
        // read there and no pipe has to be emptied while it runs.
        instance.setProcessChannelMode(QProcess::ForwardedChannels);
        instance.start(QStringLiteral(QVT_PATH), {});
        ASSERT_TRUE(instance.waitForStarted(wait_ms));
        // Up once it answers and is logged in (the simulator logs in without credentials).
        ASSERT_TRUE(until([&] { return run(Tplace::instance, {"--status"}).out.contains("connected to server"); }));
    }
    // This runs even when SetUp stopped at a failed assertion, so the instance may never have
    // started; hence the look at its state before any signal is sent.
    void TearDown() override {
        if (instance.state() == QProcess::Running) {
            ::kill(pid_t(instance.processId()), SIGTERM);
            // SIGTERM gives the instance time to end in its own way, and it is killed only if it
            // is still there after wait_ms.
            if (!instance.waitForFinished(wait_ms)) instance.kill();
        }
        // Collects the process after a kill, so that it is gone before the folder and the
        // simulator it uses. It returns at once if the process has already ended.
        instance.waitForFinished(wait_ms);
    }

    // Starts from the caller's environment, takes out what names the caller's displays, platform
    // and session bus, and then adds what makes up the place. Both the instance and the commands
    // get their environment here, which keeps them in step.
    QProcessEnvironment environment(Tplace place) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.remove("WAYLAND_DISPLAY");
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");
        switch (place) {
        case Tplace::instance:
            env.insert("XDG_RUNTIME_DIR", home.path() + "/run-instance");
            env.insert("QT_QPA_PLATFORM", "offscreen");
            break;
        case Tplace::no_instance:
            // A display that no command of the table opens: they all answer before.
            env.insert("XDG_RUNTIME_DIR", home.path() + "/run-none");
            env.insert("DISPLAY", ":239");
            break;
        // With the display and platform variables all removed above, a plain start has nowhere to
        // open a window and must say so.
        case Tplace::no_display: env.insert("XDG_RUNTIME_DIR", home.path() + "/run-nodisplay"); break;
        }
        return env;
    }

    struct Tresult {
        // Stays -1 when the program did not start or did not end in time. No checked row expects
        // -1, so both cases fail the test that asked.
        int exit_code = -1;
        QString out, err;
    };
    // Runs one command to its end and returns what it printed. The last argument lets a test run a
    // copy of the program from another folder in the same environment.
    Tresult run(Tplace place, const QStringList& arguments, const QString& program = QStringLiteral(QVT_PATH)) const {
        QProcess qvt;
        qvt.setProcessEnvironment(environment(place));
        qvt.start(program, arguments);
        Tresult r;
        if (!qvt.waitForStarted(wait_ms)) return r;
        if (!qvt.waitForFinished(wait_ms)) {
            qvt.kill();
            qvt.waitForFinished(wait_ms);
            r.err = "did not end";
            return r;
        }
        // A crash is moved to 128 or above, much as a shell reports it, so that it cannot pass for
        // one of the program's own codes 0, 1 and 2.
        r.exit_code = qvt.exitStatus() == QProcess::NormalExit ? qvt.exitCode() : 128 + qvt.exitCode();
        r.out = QString::fromUtf8(qvt.readAllStandardOutput());
        r.err = QString::fromUtf8(qvt.readAllStandardError());
        return r;
    }

    // Asks again every 100 ms, serving the test's events in between, until done() holds or wait_ms
    // is over. A done() that starts a process can itself take long, so the whole wait may run past
    // the limit.
    static bool until(const std::function<bool()>& done) {
        QDeadlineTimer deadline(wait_ms);
        while (!deadline.hasExpired()) {
            if (done()) return true;
            QTest::qWait(100);
        }
        // One last try, as the condition may have come true during the final pause.
        return done();
    }

    // The limit for each single wait, not for a whole test. A --wait given to a command through
    // run() has to stay below it, or run() would kill the command first.
    static constexpr int wait_ms = 20000;
    // The half second of dialing is relied on: the test of --wait needs it to be longer than 0.1
    // seconds. Members are destroyed in reverse order, so the simulator, declared first, outlives
    // the folder and the instance's process object.
    simtest::Tsim_process sim{{"--login-type", "4", "--dial-seconds", "0.5", "--hangup-seconds", "0.3", "--quiet"}};
    QTemporaryDir home;
    QProcess instance;
};

// Every option against each place: a usage error is found before anything is asked of an
// instance or of the window system (2, one line and the usage), whatever the place; a
// sound command gets the instance's answer, or says that none runs.
TEST_F(CommandLinePlaces, EveryOptionIsCheckedBeforeAnythingIsAskedOrStarted) {
    const Tplace_answer usage_error_unknown{2, "Unknown option"};
    const auto usage = [](const char* says) { return Tplace_answer{2, says}; };
    const Tplace_answer not_running{1, "QVT is not running on this display."};
    // The rows share one instance and run in this order, so none of them may change its state:
    // "--offline" is refused only because the line is still closed, and "--status" expects the
    // same. When two commands clash, the message has its own order: "--show --online" is answered
    // with "--online and --show".
    const Toptions_row rows[] = {
        {"unknown long option", {"--bogus"}, usage_error_unknown, usage_error_unknown, usage_error_unknown},
        {"unknown short option",
         {"-x"},
         usage("Unknown option 'x'"),
         usage("Unknown option 'x'"),
         usage("Unknown option 'x'")},
        {"abbreviation",
         {"--stat"},
         usage("Unknown option 'stat'"),
         usage("Unknown option 'stat'"),
         usage("Unknown option 'stat'")},
        {"value to a switch",
         {"--online=yes"},
         usage("Unexpected value after '--online'"),
         usage("Unexpected value after '--online'"),
         usage("Unexpected value after '--online'")},
        {"stray argument",
         {"server.example"},
         usage("Unexpected argument: server.example"),
         usage("Unexpected argument: server.example"),
         usage("Unexpected argument: server.example")},
        {"stray argument after a command",
         {"--status", "now"},
         usage("Unexpected argument: now"),
         usage("Unexpected argument: now"),
         usage("Unexpected argument: now")},
        {"missing value",
         {"--usage", "--since"},
         usage("Missing value after '--since'"),
         usage("Missing value after '--since'"),
         usage("Missing value after '--since'")},
        {"malformed day",
         {"--usage", "--since", "2026-13-01"},
         usage("expected a day as YYYY-MM-DD"),
         usage("expected a day as YYYY-MM-DD"),
         usage("expected a day as YYYY-MM-DD")},
        {"online and offline",
         {"--online", "--offline"},
         usage("--online and --offline cannot be given together"),
         usage("--online and --offline cannot be given together"),
         usage("--online and --offline cannot be given together")},
        {"show and online",
         {"--show", "--online"},
         usage("--online and --show cannot be given together"),
         usage("--online and --show cannot be given together"),
         usage("--online and --show cannot be given together")},
        {"status and usage",
         {"--status", "--usage"},
         usage("--status and --usage cannot be given together"),
         usage("--status and --usage cannot be given together"),
         usage("--status and --usage cannot be given together")},
        {"json alone",
         {"--json"},
         usage("--json goes only with --status"),
         usage("--json goes only with --status"),
         usage("--json goes only with --status")},
        {"json with show",
         {"--show", "--json"},
         usage("--json goes only with --status"),
         usage("--json goes only with --status"),
         usage("--json goes only with --status")},
        {"csv alone",
         {"--csv"},
         usage("--csv goes only with --usage"),
         usage("--csv goes only with --usage"),
         usage("--csv goes only with --usage")},
        {"wait alone",
         {"--wait"},
         usage("--wait goes only with --online or --offline"),
         usage("--wait goes only with --online or --offline"),
         usage("--wait goes only with --online or --offline")},
        {"wait with status",
         {"--status", "--wait=5"},
         usage("--wait goes only with --online or --offline"),
         usage("--wait goes only with --online or --offline"),
         usage("--wait goes only with --online or --offline")},
        {"wait of no number",
         {"--online", "--wait=soon"},
         usage("--wait=\"soon\""),
         usage("--wait=\"soon\""),
         usage("--wait=\"soon\"")},
        {"autostart of neither on nor off",
         {"--autostart", "maybe"},
         usage("expected on or off"),
         usage("expected on or off"),
         usage("expected on or off")},
        {"minimized with a command",
         {"--status", "--minimized"},
         usage("--minimized goes only with"),
         usage("--minimized goes only with"),
         usage("--minimized goes only with")},
        {"connect and disconnect",
         {"--connect", "--disconnect"},
         usage("cannot be given together"),
         usage("cannot be given together"),
         usage("cannot be given together")},
        {"window-system option without its value",
         {"-platform"},
         usage("Missing value after '-platform'"),
         usage("Missing value after '-platform'"),
         usage("Missing value after '-platform'")},
        {"unknown option after a window-system option",
         {"-platform", "offscreen", "--bogus"},
         usage_error_unknown,
         usage_error_unknown,
         usage_error_unknown},
        {"status", {"--status"}, not_running, {0, "connected to server, line closed"}, not_running},
        {"status as JSON", {"--status", "--json"}, not_running, {0, "\"line_state\":0"}, not_running},
        {"show", {"--show"}, not_running, {0, ""}, not_running},
        {"offline while it is disabled",
         {"--offline", "--wait"},
         not_running,
         {1, "\"offline\" is disabled now"},
         not_running},
        {"a plain start", {}, {-1, ""}, {0, ""}, {1, "qvt: no display: set DISPLAY or WAYLAND_DISPLAY\n"}},
    };
    const std::pair<Tplace, const char*> places[] = {{Tplace::no_instance, "no instance"},
                                                     {Tplace::instance, "an instance"},
                                                     {Tplace::no_display, "no display"}};
    for (const Toptions_row& row : rows) {
        for (const auto& [place, place_name] : places) {
            // Picks the column of the row that belongs to the place.
            const Tplace_answer& want = place == Tplace::no_instance ? row.no_instance
                                        : place == Tplace::instance  ? row.instance
                                                                     : row.no_display;
            // Only the plain start without an instance is marked this way. It would open a client,
            // which would not end by itself.
            if (want.exit_code < 0) continue;
            SCOPED_TRACE(std::string(row.name) + ", " + place_name);
            const Tresult got = run(place, row.arguments);
            EXPECT_EQ(got.exit_code, want.exit_code) << got.err.toStdString();
            // An answer is looked for in standard output and a refusal in standard error, so a
            // text that went to the wrong stream fails the row.
            const QString& text = want.exit_code == 0 ? got.out : got.err;
            EXPECT_TRUE(text.contains(QString::fromUtf8(want.says))) << text.toStdString();
            if (want.exit_code == 2) {
                // The count finds only the line with the reason: the usage line contains "qvt
                // [options]", without a colon after the name.
                EXPECT_EQ(got.err.count(QLatin1String("qvt: ")), 1) << "one line says what was wrong";
                EXPECT_TRUE(got.err.startsWith(QLatin1String("qvt: ")));
                EXPECT_TRUE(got.err.contains(QLatin1String(usage_line))) << "the usage follows";
                EXPECT_TRUE(got.out.isEmpty());
            }
            // A failed command, unlike a usage error, gives its reason in a single line and no
            // usage after it.
            if (want.exit_code == 1) {
                EXPECT_EQ(got.err.count(QLatin1Char('\n')), 1) << got.err.toStdString();
            }
        }
    }
    // The last row is a plain start beside the instance, which must end with 0 and leave the
    // instance as the one that runs.
    EXPECT_EQ(instance.state(), QProcess::Running) << "no row ended the instance";
}

// The libraries each command loads, as the dynamic linker tells them, beside a running
// instance that records its history: a plain usage report loads no Qt library at all (nor
// the commands' module), every other command Qt Core alone of Qt's; only a usage line
// loads a database library (through the report's module).
TEST_F(CommandLinePlaces, TheCommandsLoadOnlyTheLibrariesTheyNeed) {
    struct Row {
        QStringList arguments;
        bool qt;      // may load Qt Core
        bool report;  // loads the report's module and SQLite
    };
    const Row rows[] = {
        {{"--usage"}, false, true},
        {{"--usage", "--csv"}, false, true},
        {{"--usage", "--month"}, false, true},
        {{"--usage", "--since=2026/01/05"}, true, true},  // left to the command line's reader
        {{"--status"}, true, false},
        {{"--status", "--json"}, true, false},
        {{"--help"}, true, false},
        {{"--version"}, true, false},
    };
    // Takes the word after "file=" in the trace. It may be a bare name or a full path, so the
    // folder is cut off later and both forms count as the same library.
    static const QRegularExpression loaded(QStringLiteral("file=(\\S+)"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        QTemporaryDir logs;
        ASSERT_TRUE(logs.isValid());
        QProcess qvt;
        QProcessEnvironment env = environment(Tplace::instance);
        env.insert("LD_DEBUG", "files");
        // Sends the trace to files instead of the command's own output. The linker adds a dot and
        // the process number to this name, so the folder is listed below rather than one known
        // file opened.
        env.insert("LD_DEBUG_OUTPUT", logs.filePath("ld"));
        qvt.setProcessEnvironment(env);
        qvt.start(QStringLiteral(QVT_PATH), row.arguments);
        ASSERT_TRUE(qvt.waitForFinished(wait_ms));
        EXPECT_EQ(qvt.exitStatus(), QProcess::NormalExit);
        // Codes 0 and 1 both pass, since the subject here is the libraries and not the answer. A 2
        // would be a usage error, and the row would then not have tried its command.
        EXPECT_LE(qvt.exitCode(), 1) << qvt.readAllStandardError().toStdString();
        std::set<QString> files;
        for (const QString& name : QDir(logs.path()).entryList(QDir::Files)) {
            QFile log(logs.filePath(name));
            ASSERT_TRUE(log.open(QIODevice::ReadOnly));
            for (auto m = loaded.globalMatch(QString::fromLocal8Bit(log.readAll())); m.hasNext();)
                files.insert(QFileInfo(m.next().captured(1)).fileName());
        }
        // Most checks below ask that a library is absent, and an empty set would pass them all.
        // Finding the C library, which the program needs in any case, rules that out.
        ASSERT_TRUE(files.count("libc.so.6")) << "the linker's log was read";
        // Names are compared by their beginning because a library's file name goes on with its
        // version: "libQt6Gui.so.6" is found by "libQt6Gui". Qt Core is missing from the list on
        // purpose, as some rows may load it.
        for (const QString& file : files) {
            for (const char* never : {"libQt6Widgets", "libQt6Gui", "libQt6Charts", "libQt6Sql", "libqt6keychain",
                                      "libQt6DBus", "libQt6Network", "qvt-windows.so", "libsodium", "qvt-sodium.so"})
                EXPECT_FALSE(file.startsWith(QLatin1String(never))) << file.toStdString();
            // The shorter prefix takes in Qt Core as well, so these rows may load nothing of Qt.
            if (!row.qt) {
                EXPECT_FALSE(file.startsWith(QLatin1String("libQt6"))) << file.toStdString();
                EXPECT_NE(file, "qvt-commands.so");
            }
            if (!row.report) {
                EXPECT_FALSE(file.startsWith(QLatin1String("libsqlite3"))) << file.toStdString();
                EXPECT_NE(file, "qvt-usage-report.so");
            }
            // The instance records the history, so a command running beside it has no use for that
            // module.
            EXPECT_NE(file, "qvt-history.so");
        }
        // Checks both directions: a report must load its module, and another command must not. A
        // set holds a name once at most, so the count is 0 or 1.
        EXPECT_EQ(files.count("qvt-usage-report.so"), row.report ? 1u : 0u);
    }
}

// The program's files without the report's module beside them: a usage line, plain or
// left to the command line's reader, says why in one line and fails; the other commands
// do not need it.
TEST_F(CommandLinePlaces, WithoutTheReportsModuleAUsageLineSaysWhyAndFails) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    const QDir built = QFileInfo(QStringLiteral(QVT_PATH)).absoluteDir();
    // Only these two files are copied, which is what leaves the report's module out. The copy
    // keeps the file's permissions, so the program can still be run.
    for (const char* file : {"qvt", "qvt-commands.so"})
        ASSERT_TRUE(QFile::copy(built.filePath(file), bin.filePath(file))) << file;
    const QString qvt = bin.filePath("qvt");
    // The first two lines are plain ones. The third has slashes in its day, so it goes through the
    // command line's reader and reaches the missing module by the other road.
    for (const QStringList& line :
         {QStringList{"--usage"}, QStringList{"--usage", "--month"}, QStringList{"--usage", "--since=2026/01/05"}}) {
        SCOPED_TRACE(line.join(' ').toStdString());
        const Tresult got = run(Tplace::instance, line, qvt);
        EXPECT_EQ(got.exit_code, 1);
        EXPECT_TRUE(got.out.isEmpty()) << got.out.toStdString();
        EXPECT_EQ(got.err.count(QLatin1Char('\n')), 1) << got.err.toStdString();
        EXPECT_TRUE(got.err.startsWith(QLatin1String("qvt: "))) << got.err.toStdString();
        EXPECT_TRUE(got.err.contains(QLatin1String("qvt-usage-report.so"))) << got.err.toStdString();
    }
    // Shows that the copied program works and meets the instance, so the failures above come from
    // the missing module alone.
    const Tresult status = run(Tplace::instance, {"--status"}, qvt);
    EXPECT_EQ(status.exit_code, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.contains("connected to server")) << status.out.toStdString();
}

// --wait returns once the line is up (down), with the state then what was asked for, and
// fails (1, saying why) when the time is over first.
TEST_F(CommandLinePlaces, OnlineAndOfflineWaitForTheLine) {
    // Asks the instance afresh at each call through a new process, so the text is its state at
    // that moment.
    const auto status = [&] { return run(Tplace::instance, {"--status", "--json"}).out; };
    Tresult got = run(Tplace::instance, {"--online", "--wait=0.1"});  // dialing takes half a second
    EXPECT_EQ(got.exit_code, 1);
    EXPECT_TRUE(got.err.contains("the line did not come up within 0.1 seconds")) << got.err.toStdString();
    // The time limit ended only the command's waiting. The dialing it asked for goes on in the
    // instance, and the next step needs the line to be up.
    ASSERT_TRUE(until([&] { return status().contains("\"client_state\":5"); }));

    // Here --wait has no number, so the program's own limit applies. The command comes back only
    // when the line is down, which is why the state is read once below and not polled.
    got = run(Tplace::instance, {"--offline", "--wait"});
    EXPECT_EQ(got.exit_code, 0) << got.err.toStdString();
    EXPECT_TRUE(status().contains("\"client_state\":3")) << "connected, no longer online";

    // 15 seconds leave ample room for the half second of dialing and stay below the 20 seconds
    // after which run() gives up on a command.
    got = run(Tplace::instance, {"--online", "--wait=15"});
    EXPECT_EQ(got.exit_code, 0) << got.err.toStdString();
    // Read once and kept, so that both values below come from the same answer.
    const QString now = status();
    EXPECT_TRUE(now.contains("\"client_state\":5")) << now.toStdString();  // online
    EXPECT_TRUE(now.contains("\"line_state\":2")) << now.toStdString();    // established
}

}  // namespace
