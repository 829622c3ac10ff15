// The recorder with its writer thread on real files: what it is told reaches the
// database, an open session ends as a program exit, the exit closes the database without
// waiting for it, a broken database is reported once
// and the recording stops, and a second recorder on the same file stays off.

#include "history/usage_recorder.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <fstream>
#include <sys/stat.h>

#include "history/usage_log.h"
#include "history_fixture.h"
#include "protocol/client_states.h"

using namespace history_test;

namespace {

TEST(UsageRecorder, WritesWhatItIsToldAndEndsAnOpenSessionAsAProgramExit) {
    Tfolder f;
    Tfixed_clock clock;
    {
        Tusage_recorder recorder(f.file(), &clock);
        QSignalSpy written(&recorder, &Tusage_recorder::written);
        recorder.start();
        recorder.states_set(cs_online, ls_established, 1);
        clock.ms += 3000;
        recorder.traffic_report({700, 0, 3000, 50, 0, 400, 3});
        ASSERT_TRUE(written.wait(wait_ms));  // the timer's flush, logged on the writer thread
        EXPECT_TRUE(written.first().first().toBool());

        Tusage_store reader;  // a second connection reads beside the writer
        ASSERT_EQ(reader.open(f.file(), Tusage_store::Tmode::read), std::nullopt);
        EXPECT_TRUE(reader.sessions().empty());  // in the log, committed within a minute
        recorder.commit();
        const auto sessions = reader.sessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].end, Tsession_end::open);
        EXPECT_EQ(sessions[0].down_bytes, 3000);
        clock.ms += 3000;
        recorder.traffic_report({900, 0, 6000, 50, 0, 800, 6});
    }
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::read), std::nullopt);
    const auto sessions = store.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].end, Tsession_end::program_exit);
    EXPECT_EQ(sessions[0].end_ms, noon_ms + 6000);
    EXPECT_EQ(sessions[0].down_bytes, 6000);
    EXPECT_EQ(sessions[0].peak_down_rate, 900);
    EXPECT_EQ(store.reports_since(0).size(), 2u);
}

// The program's exit has the database closed on the writer's thread while the exit goes
// on (its disconnect wait, the settings): what comes after is not recorded, and no call
// made meanwhile waits for a writer that is gone.
TEST(UsageRecorder, AtTheProgramsExitClosesTheDatabaseWithoutWaitingForIt) {
    Tfolder f;
    Tfixed_clock clock;
    Tusage_recorder recorder(f.file(), &clock);
    ASSERT_TRUE(started(recorder));
    recorder.states_set(cs_online, ls_established, 1);
    clock.ms += 3000;
    recorder.traffic_report({700, 0, 3000, 50, 0, 400, 3});
    recorder.program_exiting();
    EXPECT_FALSE(recorder.recording());

    clock.ms += 3000;
    recorder.traffic_report({900, 0, 6000, 50, 0, 800, 6});
    recorder.states_set(cs_disconnected, ls_closed, 0);
    recorder.set_sleeping(true);
    recorder.note_budget_notice({2026, 1}, "x");
    recorder.commit();
    recorder.wait_written();
    // The last connection's close takes the write-ahead file away.
    const std::filesystem::path wal = f.file().string() + "-wal";
    for (int waited = 0; std::filesystem::exists(wal) && waited < wait_ms; waited += 10)
        QTest::qWait(10);
    EXPECT_FALSE(std::filesystem::exists(wal));

    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::read), std::nullopt);
    const auto sessions = store.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].end, Tsession_end::program_exit);
    EXPECT_EQ(sessions[0].end_ms, noon_ms + 3000);
    EXPECT_EQ(sessions[0].down_bytes, 3000);
    EXPECT_EQ(store.reports_since(0).size(), 1u);
}

// The recorder is the first to need the data folder on a first start: it makes it 0700,
// as the key that goes into it later requires.
TEST(UsageRecorder, MakesTheDataFolderPrivateWhenItIsTheFirstToNeedIt) {
    Tfolder f;
    ASSERT_FALSE(std::filesystem::exists(f.folder()));
    Tfixed_clock clock;
    Tusage_recorder recorder(f.file(), &clock);
    QSignalSpy failed(&recorder, &Tusage_recorder::failed);
    recorder.start();
    struct stat st {};
    ASSERT_EQ(::stat(f.folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(failed.count(), 0);
}

// The bytes the writer thread has handed to write calls so far (the log, the WAL and any
// checkpoint into the database); -1: no writer thread.
long long writer_bytes() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "usage-writer") continue;
        std::ifstream io(task.path() / "io");
        for (std::string line; std::getline(io, line);)
            if (line.rfind("wchar:", 0) == 0) return std::stoll(line.substr(6));
    }
    return -1;
}

struct Tpace {
    const char* name;
    int64_t report_ms;  // between reports
    int per_flush;      // reports the tracker collects in a second
    int reports;
    double max_bytes;  // written per report, at most
};

void PrintTo(const Tpace& p, std::ostream* out) { *out << p.name; }

class UsageRecorderPace : public ::testing::TestWithParam<Tpace> {};

// Each second's reports go to the log; the database takes them in one transaction about
// once a minute, so the pages a commit touches are written once per minute of reports,
// not once per report. At 100 a second the bound is what committing every second cost.
TEST_P(UsageRecorderPace, ALineCostsTheHistoryLessThanAKilobytePerReport) {
    const Tpace pace = GetParam();
    Tfolder f;
    Tfixed_clock clock;
    Tusage_recorder recorder(f.file(), &clock);
    recorder.start();
    recorder.states_set(cs_online, ls_established, 1);
    int n = 0;
    const auto feed = [&](int reports) {
        for (int i = 0; i < reports; ++i, ++n) {
            clock.ms += pace.report_ms;
            recorder.traffic_report({1000 + n, 900, 4096 * n, 100 + n, 90, 1024 * n, n / 100});
            if ((i + 1) % pace.per_flush == 0) {
                recorder.flush();
                recorder.wait_written();
            }
        }
    };
    feed(pace.per_flush);
    recorder.commit();  // the first commit takes the session's row and the pages it starts
    const long long before = writer_bytes();
    ASSERT_GE(before, 0);
    feed(pace.reports);
    recorder.commit();
    const long long grown = writer_bytes() - before;
    EXPECT_LT(double(grown) / pace.reports, pace.max_bytes) << grown << " bytes for " << pace.reports << " reports";
    RecordProperty("bytes_per_report", std::to_string(double(grown) / pace.reports));
    Tusage_store reader;
    ASSERT_EQ(reader.open(f.file(), Tusage_store::Tmode::read), std::nullopt);
    EXPECT_EQ(reader.reports_since(0).size(), size_t(pace.per_flush + pace.reports));
}

INSTANTIATE_TEST_SUITE_P(Paces, UsageRecorderPace,
                         ::testing::Values(Tpace{"OneEveryThreeSeconds", 3000, 1, 200, 1024},
                                           Tpace{"HundredASecond", 10, 100, 13000, 320}),
                         [](const auto& info) { return std::string(info.param.name); });

struct Tkill_pace {
    const char* name;
    int report_ms;
    int64_t written;  // reports written before the kill
};

void PrintTo(const Tkill_pace& p, std::ostream* out) { *out << p.name; }

class UsageRecorderKill : public ::testing::TestWithParam<Tkill_pace> {};

// A program killed while recording loses only what it had not yet written (its last
// second at most): every report it saw written, to the log or the database, is in the file
// after the next start, in order and once, and that start closes the session at the last
// report. At one report in three seconds none was committed yet when it was killed.
TEST_P(UsageRecorderKill, AKilledProgramKeepsEveryReportItWrote) {
    Tfolder f;
    QProcess child;
    child.start(QStringLiteral(USAGE_RECORD_CHILD), {f.name(), QString::number(GetParam().report_ms)});
    ASSERT_TRUE(child.waitForStarted(wait_ms));
    int64_t written = 0;
    while (written < GetParam().written) {
        ASSERT_TRUE(child.canReadLine() || child.waitForReadyRead(wait_ms)) << child.readAllStandardError().data();
        const QByteArray line = child.readLine().trimmed();
        if (line.startsWith("written ")) written = line.mid(8).toLongLong();
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(wait_ms));
    // Lines written before the kill tell of writes that happened before it, too.
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("written ")) written = std::max<int64_t>(written, line.mid(8).toLongLong());

    {
        Tusage_recorder next(f.file());
        ASSERT_TRUE(started(next)) << next.failure().toStdString();
    }
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::read), std::nullopt);
    const auto reports = store.reports_since(0);
    ASSERT_GE(int64_t(reports.size()), written);
    for (size_t i = 0; i < reports.size(); ++i)
        ASSERT_EQ(reports[i].down_bytes, int64_t(i) + 1) << "report " << i;  // none missing, none twice
    const auto sessions = store.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].end, Tsession_end::unseen);
    EXPECT_EQ(sessions[0].down_bytes, reports.back().down_bytes);
    EXPECT_EQ(std::filesystem::file_size(usage_log_file_of(f.file())), Tusage_log::header_size);
}

INSTANTIATE_TEST_SUITE_P(Paces, UsageRecorderKill,
                         ::testing::Values(Tkill_pace{"HundredASecond", 10, 250},
                                           Tkill_pace{"OneEveryThreeSeconds", 3000, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UsageRecorder, ReportsABrokenDatabaseOnceAndStopsRecording) {
    Tfolder f;
    std::filesystem::create_directories(f.folder());
    {
        QFile file(f.name());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, '\x5a'));
    }
    const QByteArray before = f.bytes();
    Tfixed_clock clock;
    Tusage_recorder recorder(f.file(), &clock);
    QSignalSpy failed(&recorder, &Tusage_recorder::failed);
    recorder.start();
    ASSERT_TRUE(failed.wait(wait_ms));
    EXPECT_TRUE(failed.first().first().toString().contains(QLatin1String("not a readable database")))
        << failed.first().first().toString().toStdString();
    EXPECT_FALSE(recorder.recording());

    recorder.states_set(cs_online, ls_established, 1);
    recorder.traffic_report({1, 0, 1, 1, 0, 1, 1});
    recorder.flush();
    QTest::qWait(1500);  // a timer flush, had it kept running
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(f.bytes(), before);
}

TEST(UsageRecorder, ASecondRecorderOnTheSameFileStaysOffAndSaysWhy) {
    Tfolder f;
    Tfixed_clock clock;
    Tusage_recorder first(f.file(), &clock);
    first.start();
    Tusage_recorder second(f.file(), &clock);
    QSignalSpy failed(&second, &Tusage_recorder::failed);
    second.start();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_TRUE(failed.first().first().toString().contains(QLatin1String("another qvt")));
    EXPECT_TRUE(first.recording());
    EXPECT_FALSE(second.recording());
}

}  // namespace
