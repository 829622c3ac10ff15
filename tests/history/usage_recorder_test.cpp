// The recorder with its writer thread on real files: what it is told reaches the
// database, an open session ends as a program exit, a broken database is reported once
// and the recording stops, and a second recorder on the same file stays off.

#include "history/usage_recorder.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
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
