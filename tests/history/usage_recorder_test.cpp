// The recorder with its writer thread on real files: what it is told reaches the
// database, an open session ends as a program exit, a broken database is reported once
// and the recording stops, and a second recorder on the same file stays off.

#include "history/usage_recorder.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <csignal>
#include <sys/stat.h>

#include "history_fixture.h"
#include "protocol/client_states.h"

using namespace history_test;

namespace {

class Tfixed_clock final : public Twall_clock {
public:
    int64_t now_ms() const override { return ms; }
    int64_t ms = noon_ms;
};

constexpr int wait_ms = 5000;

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
        ASSERT_TRUE(written.wait(wait_ms));  // the timer's flush, committed on the writer thread
        EXPECT_TRUE(written.first().first().toBool());

        Tusage_store reader;  // a second connection reads beside the writer
        ASSERT_EQ(reader.open(f.file(), Tusage_store::Tmode::read), std::nullopt);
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

// At 100 reports a second the once-a-second commit carries a hundred rows: the pages they
// touch are written once per commit, not once per report.
TEST(UsageRecorder, ABusyLineCostsTheLogLessThanAKilobytePerReport) {
    Tfolder f;
    Tfixed_clock clock;
    Tusage_recorder recorder(f.file(), &clock);
    recorder.start();
    recorder.states_set(cs_online, ls_established, 1);
    const auto feed_one_second = [&](int second) {
        for (int i = 0; i < 100; ++i) {
            clock.ms += 10;
            const int n = second * 100 + i;
            recorder.traffic_report({1000 + n, 900, 4096 * n, 100 + n, 90, 1024 * n, n / 100});
        }
        recorder.flush();
        recorder.wait_written();
    };
    feed_one_second(0);  // the first commit takes the session's row and the pages it starts
    const std::string wal = f.file().string() + "-wal";
    const auto before = std::filesystem::file_size(wal);
    constexpr int seconds = 20;
    for (int s = 1; s <= seconds; ++s)
        feed_one_second(s);
    const auto grown = std::filesystem::file_size(wal) - before;
    EXPECT_LT(grown / (seconds * 100.0), 1024.0) << grown << " bytes for " << seconds * 100 << " reports";
    Tusage_store reader;
    ASSERT_EQ(reader.open(f.file(), Tusage_store::Tmode::read), std::nullopt);
    EXPECT_EQ(reader.reports_since(0).size(), size_t(seconds + 1) * 100);
}

// A program killed while recording loses only what it had not yet committed (its last
// second at most): every commit it saw through is in the file, in order, and the next start
// closes the session at the last report written.
TEST(UsageRecorder, AKilledProgramKeepsEveryReportItCommitted) {
    Tfolder f;
    QProcess child;
    child.start(QStringLiteral(USAGE_RECORD_CHILD), {f.name()});
    ASSERT_TRUE(child.waitForStarted(wait_ms));
    int64_t committed = 0;
    while (committed < 250) {  // a few commits of about a hundred reports each
        ASSERT_TRUE(child.canReadLine() || child.waitForReadyRead(wait_ms)) << child.readAllStandardError().data();
        const QByteArray line = child.readLine().trimmed();
        if (line.startsWith("committed ")) committed = line.mid(10).toLongLong();
    }
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(wait_ms));
    // Lines written before the kill tell of commits that happened before it, too.
    for (const QByteArray& line : child.readAllStandardOutput().split('\n'))
        if (line.startsWith("committed ")) committed = std::max<int64_t>(committed, line.mid(10).toLongLong());

    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
    ASSERT_EQ(store.close_unfinished_and_prune(QDateTime::currentMSecsSinceEpoch()), 1);
    const auto reports = store.reports_since(0);
    ASSERT_GE(int64_t(reports.size()), committed);
    for (size_t i = 0; i < reports.size(); ++i)
        ASSERT_EQ(reports[i].down_bytes, int64_t(i) + 1) << "report " << i;  // none missing, none twice
    const auto sessions = store.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].end, Tsession_end::unseen);
    EXPECT_EQ(sessions[0].down_bytes, reports.back().down_bytes);
}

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
