// The history database on real files: its modes and journal, the schema and its
// migration, files it must refuse without touching them, the recovery of sessions that a
// killed program left open, pruning, and the totals the window and the command line show.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <linux/fs.h>
#include <random>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "history_fixture.h"
#include "tests/support/alloc_counter.h"
#include "tests/unit/history/time_zone.h"

using namespace history_test;

namespace {

// Drives Tusage_store through real database files, with each test on the path of its own Tfolder.
// A failed call returns a text in an optional, so std::nullopt means success. Rows go in through
// write() as one batch of sessions and reports and come back through the query methods: sessions
// newest first, reports and totals oldest first, which fixes the indexes used in the checks. Where
// a test needs a file the store would not make itself, or a look past the store's own methods, it
// goes through f.raw, f.scalar or a second connection.
mode_t mode_of(const std::filesystem::path& p) {
    // Zeroed first, so a path that stat cannot reach yields mode 0, which equals neither 0700 nor
    // 0600 and fails the check.
    struct stat st {};
    ::stat(p.c_str(), &st);
    // st_mode also carries the file type: a regular file with mode 0600 reads 0100600, and the
    // mask leaves the permission bits.
    return st.st_mode & 0777;
}

TEST(UsageStore, CreatesAPrivateFolderAndFileInWalWithTheCurrentSchema) {
    Tfolder f;
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
    EXPECT_EQ(mode_of(f.folder()), 0700u);
    EXPECT_EQ(mode_of(f.file()), 0600u);
    EXPECT_EQ(store.user_version(), Tusage_store::schema_version);
    EXPECT_EQ(f.scalar("PRAGMA journal_mode").toString(), QStringLiteral("wal"));
}

// Whichever part makes the data folder first makes it private, and a folder of ours that
// others may enter (an earlier version made it 0755) is made private before the file goes in.
TEST(UsageStore, MakesAnExistingFolderOfOursPrivateAndRefusesOneReachedThroughALinkThatIsNot) {
    {
        Tfolder f;
        std::filesystem::create_directories(f.folder());
        std::filesystem::permissions(f.folder(), std::filesystem::perms(0755));
        Tusage_store store;
        ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
        EXPECT_EQ(mode_of(f.folder()), 0700u);
    }
    {
        Tfolder f;
        const std::filesystem::path elsewhere = std::filesystem::path(f.dir.path().toStdString()) / "elsewhere";
        std::filesystem::create_directories(elsewhere);
        std::filesystem::permissions(elsewhere, std::filesystem::perms(0755));
        std::filesystem::create_directory_symlink(elsewhere, f.folder());
        Tusage_store store;
        const auto problem = store.open(f.file(), Tusage_store::Tmode::write);
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->contains(QStringLiteral("other users"))) << problem->toStdString();
        EXPECT_EQ(mode_of(elsewhere), 0755u);
        EXPECT_FALSE(std::filesystem::exists(elsewhere / "usage.sqlite"));
    }
}

TEST(UsageStore, WritesASessionOnceAndUpdatesItsRowAfterwards) {
    Tfolder f;
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
    Tsession_record s;
    s.key = 1;
    s.start_ms = noon_ms;
    s.last_seen_ms = noon_ms;
    // The report's first value, 1, is the key of the session in the same batch; that is how the
    // two are tied together.
    ASSERT_EQ(store.write({{s}, {{1, noon_ms + 3000, 500, 20, 1500, 60, 3}}}), std::nullopt);
    s.end_ms = noon_ms + 9000;
    s.online_secs = 9;
    s.end = Tsession_end::autohangup_time;
    // The same key 1 goes through the same open store again. Were it inserted anew, the count
    // below would be 2.
    ASSERT_EQ(store.write({{s}, {}}), std::nullopt);

    const auto sessions = store.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].end, Tsession_end::autohangup_time);
    EXPECT_EQ(sessions[0].end_ms, noon_ms + 9000);
    EXPECT_EQ(sessions[0].online_secs, 9);
    const auto reports = store.reports_since(0);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].session_key, sessions[0].key);  // the report points at the row
}

TEST(UsageStore, SumsSessionsPerLocalDayAndMonthAndListsThemNewestFirst) {
    Tfolder f;
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
    // The values after the key are start, online seconds, bytes down and bytes up. Sessions 3 and
    // 4 share a day, so that day sums to 30 + 15 = 45 seconds, 1024 + 1024 = 2048 down and 30 + 40
    // = 70 up.
    ASSERT_EQ(store.write({{closed_session(1, noon_ms - 40 * day_ms, 100, 1000, 10),
                            closed_session(2, noon_ms - day_ms, 60, 2048, 20), closed_session(3, noon_ms, 30, 1024, 30),
                            closed_session(4, noon_ms + 60'000, 15, 1024, 40)},
                           {}}),
              std::nullopt);
    // Session 1 lies 40 days back and falls out. The first day in the range has no session and
    // gets no row, so two rows remain.
    const auto days = store.daily_totals(noon_ms - 2 * day_ms);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[1].period, QStringLiteral("2025-12-06"));
    EXPECT_EQ(days[1].online_secs, 45);
    EXPECT_EQ(days[1].down_bytes, 2048);
    EXPECT_EQ(days[1].up_bytes, 70);
    EXPECT_EQ(days[1].sessions, 2);
    // November has no session and no row, so October is followed directly by December with its
    // three sessions.
    const auto months = store.monthly_totals(0);
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(months[0].period, QStringLiteral("2025-10"));
    EXPECT_EQ(months[1].sessions, 3);
    // The lower bound is inclusive: session 2 starts exactly at noon_ms - day_ms and is still
    // counted.
    const auto sessions = store.sessions(noon_ms - day_ms);
    ASSERT_EQ(sessions.size(), 3u);
    EXPECT_EQ(sessions[0].start_ms, noon_ms + 60'000);
}

TEST(UsageStore, MigratesAFirstSchemaDatabaseKeepingItsRows) {
    Tfolder f;
    {
        Tusage_store first;
        ASSERT_EQ(first.open(f.file(), Tusage_store::Tmode::write, 1), std::nullopt);
        EXPECT_EQ(first.user_version(), 1);
    }
    // Rows as the first schema held them (no self_online column yet).
    const std::string end = std::to_string(noon_ms + 5000);
    ASSERT_EQ(f.exec(("INSERT INTO sessions (start_ms, end_ms, last_seen_ms, online_secs, down_bytes, up_bytes,"
                      " end_reason) VALUES (" +
                      std::to_string(noon_ms) + ", " + end + ", " + end + ", 5, 7000, 800, 'other')")
                         .c_str()),
              "");

    {
        Tusage_store reader;  // a reader leaves that to the recording program
        const auto problem = reader.open(f.file(), Tusage_store::Tmode::read);
        ASSERT_TRUE(problem);
        EXPECT_TRUE(problem->contains(QLatin1String("older qvt"))) << problem->toStdString();
        EXPECT_EQ(f.scalar("PRAGMA user_version").toInt(), 1);
    }
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
    EXPECT_EQ(store.user_version(), Tusage_store::schema_version);
    const auto sessions = store.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].down_bytes, 7000);
    EXPECT_EQ(sessions[0].end, Tsession_end::other);
    EXPECT_FALSE(sessions[0].self_online);
    EXPECT_EQ(f.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sessions_by_start'").toInt(), 1);
}

TEST(UsageStore, AMigrationThatAnotherProgramFinishedMeanwhileIsNotRunTwice) {
    Tfolder f;
    {
        Tusage_store empty;  // the file exists, at version 0
        ASSERT_EQ(empty.open(f.file(), Tusage_store::Tmode::write, 0), std::nullopt);
    }
    // Another program holds the write lock while it brings the file to the current version.
    std::promise<void> locked;
    std::thread other([&] {
        f.raw([&](sqlite3* db) {
            Tfolder::run(db, "BEGIN IMMEDIATE");
            Tfolder::run(db, "CREATE TABLE sessions (id INTEGER PRIMARY KEY)");
            Tfolder::run(db, ("PRAGMA user_version=" + std::to_string(Tusage_store::schema_version)).c_str());
            locked.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));  // well inside the busy wait
            Tfolder::run(db, "COMMIT");
        });
    });
    locked.get_future().wait();
    Tusage_store store;  // reads version 0, then waits for the lock
    const auto problem = store.open(f.file(), Tusage_store::Tmode::write);
    other.join();
    EXPECT_EQ(problem, std::nullopt) << problem->toStdString();
    EXPECT_EQ(store.user_version(), Tusage_store::schema_version);
}

// Makes the file unwritable even for root (the immutable attribute), or by its mode for
// anyone else; false when the file system cannot.
bool make_unwritable(const std::filesystem::path& file, bool on) {
    if (::geteuid() != 0) return ::chmod(file.c_str(), on ? 0400 : 0600) == 0;
    // Read-only is enough for the flag calls, and an immutable file could not be opened for
    // writing when the flag has to come off again.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    // The present flags are read first so that only the immutable bit changes; if this fails,
    // nothing is set.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

// One way to spoil a good database: name becomes the test's suffix, spoil does the damage, and
// says is a fragment the error text must contain.
struct Trefusal {
    const char* name;
    std::function<bool(const Tfolder&)> spoil;  // false: cannot be set up here
    const char* says;
};

class UsageStoreRefuses : public ::testing::TestWithParam<Trefusal> {};

TEST_P(UsageStoreRefuses, TheFileWithAReasonAndLeavesItAsItWas) {
    Tfolder f;
    std::filesystem::create_directories(f.folder());
    {
        // The block closes this store before the file is spoiled, so the bytes compared later are
        // not changed by its closing.
        Tusage_store store;
        ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
        ASSERT_EQ(store.write({{closed_session(1, noon_ms, 5, 5, 5)}, {}}), std::nullopt);
    }
    if (!GetParam().spoil(f)) GTEST_SKIP() << "cannot make the file unwritable here";
    const QByteArray before = f.bytes();

    Tusage_store store;
    const auto problem = store.open(f.file(), Tusage_store::Tmode::write);
    // Undone before the first ASSERT, which would return from the test and leave a file that
    // cannot be deleted. For the other cases it changes nothing that is checked.
    make_unwritable(f.file(), false);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->contains(QLatin1String(GetParam().says))) << problem->toStdString();
    EXPECT_TRUE(problem->contains(f.name())) << problem->toStdString();
    EXPECT_EQ(f.bytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, UsageStoreRefuses,
    ::testing::Values(
        Trefusal{"NotADatabase",
                 [](const Tfolder& f) {
                     std::filesystem::remove(f.file().string() + "-wal");
                     std::filesystem::remove(f.file().string() + "-shm");
                     QFile file(f.name());
                     return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                            file.write(QByteArray(4096, 'x')) == 4096;
                 },
                 "is not a readable database"},
        Trefusal{"NewerSchema", [](const Tfolder& f) { return f.exec("PRAGMA user_version=99").empty(); }, "newer qvt"},
        Trefusal{"ReadOnlyFile", [](const Tfolder& f) { return make_unwritable(f.file(), true); }, "cannot be"}),
    [](const auto& info) { return std::string(info.param.name); });

// The recorder writes once a second for as long as the line is up: its statements are
// prepared once, not parsed again with their bookkeeping at every commit.
TEST(UsageStore, WritesAfterTheFirstKeepTheirPreparedStatements) {
    if (!alloc_counter::available()) GTEST_SKIP() << "allocations cannot be counted in this build";
    Tfolder f;
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
    Tsession_record open;
    open.key = 1;
    open.start_ms = noon_ms;
    const auto batch = [&](int i) {
        open.last_seen_ms = noon_ms + i * 1000;
        open.down_bytes = i * 100;
        return Tusage_batch{{open}, {{1, open.last_seen_ms, 100, 10, i * 100LL, i * 10LL, i}}};
    };
    ASSERT_EQ(store.write(batch(0)), std::nullopt);
    long most = 0;
    for (int i = 1; i <= 20; ++i) {
        const Tusage_batch b = batch(i);
        std::optional<QString> problem;
        most = std::max(most, alloc_counter::allocations_in([&] { problem = store.write(b); }));
        ASSERT_EQ(problem, std::nullopt);
    }
    EXPECT_LT(most, 60);
    EXPECT_EQ(store.reports_since(0).size(), 21u);
}

// A write's reports go in runs of one statement: each lands as given, with or without its
// session, on either side of a run's edge, and each further report costs less than one
// allocation (a statement per report costs Qt's bookkeeping, an error record above all,
// and SQLite's per run: about seven allocations a report).
TEST(UsageStore, EveryReportOfAWriteLandsAsGivenAtAFewAllocationsEach) {
    Tfolder f;
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
    Tsession_record first, second;  // rows 1 and 2: a report's session_id is its key
    first.key = 1;
    first.start_ms = noon_ms;
    second.key = 2;
    second.start_ms = noon_ms + 1;
    std::vector<Treport_record> written;
    int64_t t = noon_ms;
    const auto batch = [&](size_t reports, bool with_sessions) {
        Tusage_batch b;
        if (with_sessions) b.sessions = {first, second};
        for (size_t i = 0; i < reports; ++i) {
            const int n = int(written.size());
            b.reports.push_back({n % 3 == 2 ? 0 : n % 3 + 1, t += 1000, n, -n, 1LL << 40 | n, n * 7LL, n / 2});
            written.push_back(b.reports.back());
        }
        return b;
    };
    // Sessions and reports in one write: the reports find the rows of sessions new to it.
    for (const size_t reports : {33u, 1u, 31u, 32u, 70u, 0u, 64u}) {
        SCOPED_TRACE(reports);
        ASSERT_EQ(store.write(batch(reports, true)), std::nullopt);
        EXPECT_EQ(store.reports_since(0), written);
    }

    if (!alloc_counter::available()) GTEST_SKIP() << "allocations cannot be counted in this build";
    const auto cost = [&](size_t reports) {
        const Tusage_batch b = batch(reports, false);
        std::optional<QString> problem;
        const long n = alloc_counter::allocations_in([&] { problem = store.write(b); });
        EXPECT_EQ(problem, std::nullopt);
        return n;
    };
    (void)cost(96);
    const long one = cost(1), many = cost(97);
    EXPECT_LE(many - one, 96) << "one report: " << one << ", 97: " << many;
    EXPECT_EQ(store.reports_since(0), written);
}

TEST(UsageStore, ClosesWhatAKilledProgramLeftOpenAtItsLastReportAndPrunesOldReports) {
    Tfolder f;
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
    Tsession_record open;
    open.key = 1;
    open.start_ms = noon_ms;
    open.last_seen_ms = noon_ms + 42'000;
    open.online_secs = 42;
    open.down_bytes = 4200;
    // Twenty days on, the report at noon_ms + 42'000 is past the 14-day limit, while the session
    // it belongs to must stay.
    const int64_t now = noon_ms + 20 * day_ms;
    // The second report is one millisecond inside the limit and must survive, which pins the
    // cutoff; it is the one with down_rate 2 below.
    ASSERT_EQ(store.write({{closed_session(2, noon_ms - day_ms, 5, 5, 5), open},
                           {{1, noon_ms + 42'000, 1, 1, 4200, 0, 42},
                            {0, now - Tusage_store::report_keep_ms + 1, 2, 2, 0, 0, 0},
                            {0, now - 1000, 3, 3, 0, 0, 0}}}),
              std::nullopt);

    // The result counts the sessions closed, here the open one, not the reports pruned.
    EXPECT_EQ(store.close_unfinished_and_prune(now), 1);
    const auto sessions = store.sessions();
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0].end, Tsession_end::unseen);
    // The end is last_seen_ms, not the time of the recovery: 42 seconds after the start and not 20
    // days.
    EXPECT_EQ(sessions[0].end_ms, noon_ms + 42'000);
    EXPECT_EQ(sessions[0].online_secs, 42);
    EXPECT_EQ(sessions[1].end, Tsession_end::offline);  // an ended one keeps its end
    const auto reports = store.reports_since(0);
    ASSERT_EQ(reports.size(), 2u);  // older than 14 days gone, the rest kept
    EXPECT_EQ(reports[0].down_rate, 2);
    // A second run finds nothing open, so recovery can be repeated without changing a session
    // again.
    EXPECT_EQ(store.close_unfinished_and_prune(now), 0);
}

TEST(UsageStore, ReadingWritesNothingNotEvenToAFileTheRecorderHasJustCreated) {
    Tfolder f;
    Tusage_store store;
    auto problem = store.open(f.file(), Tusage_store::Tmode::read);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->contains(QLatin1String("does not exist"))) << problem->toStdString();
    EXPECT_FALSE(std::filesystem::exists(f.folder()));

    // Created, schema not yet set up: a reader that set it up would race the recorder.
    std::filesystem::create_directories(f.folder());
    // The temporary QFile closes at the end of the statement and leaves an empty file, which
    // SQLite accepts as a database without tables.
    QFile(f.name()).open(QIODevice::WriteOnly);
    Tusage_store reader;
    problem = reader.open(f.file(), Tusage_store::Tmode::read);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->contains(QLatin1String("no usage history yet"))) << problem->toStdString();
    EXPECT_EQ(std::filesystem::file_size(f.file()), 0u);
}

}  // namespace

// The month's use through the indexed query against the sum of every session's share:
// sessions inside a month, across its edges, open ones, and a few lasting days or weeks.
TEST(UsageStore, MonthUseFindsEverySessionThatReachesIntoTheMonth) {
    Tzone zone("Europe/Berlin");
    Tfolder f;
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
    std::mt19937 random(5);
    std::vector<Tsession_record> all;
    const int64_t first = month_start_ms({2026, 1});
    Tusage_batch batch;
    for (int i = 0; i < 3000; ++i) {
        Tsession_record s;
        s.key = i + 1;
        s.start_ms = first + int64_t(random() % (120LL * 24 * 3600)) * 1000;
        // Mostly short; every 50th days or weeks long; a few with the clock set back.
        const int64_t length_s = i % 50 == 0 ? int64_t(random() % (40 * 24 * 3600)) : int64_t(random() % 7200);
        s.last_seen_ms = s.start_ms + (i % 97 == 0 ? -600'000 : length_s * 1000);
        s.online_secs = int32_t(random() % 9000);
        s.down_bytes = random() % 10'000'000;
        s.up_bytes = random() % 1'000'000;
        if (i % 13 != 0) s.end_ms = s.last_seen_ms;
        s.end = s.end_ms ? Tsession_end::offline : Tsession_end::open;
        batch.sessions.push_back(s);
        all.push_back(s);
    }
    ASSERT_EQ(store.write(batch), std::nullopt);
    for (Tmonth m = {2025, 12}; m <= Tmonth{2026, 6}; m = m.next()) {
        for (const bool with_open : {true, false}) {
            Tuse expected;
            for (const Tsession_record& s : all)
                if (with_open || s.end_ms) expected += share_of(s, month_range(m));
            EXPECT_EQ(store.month_use(month_range(m), with_open), expected) << m.text() << " " << with_open;
        }
    }
}

TEST(UsageStore, KeepsTheBudgetsNoticesPerMonthOnce) {
    Tfolder f;
    {
        Tusage_store store;
        ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
        EXPECT_TRUE(store.note_budget_notice({2026, 3}, "80% of 600 min/0 KB"));
        EXPECT_TRUE(store.note_budget_notice({2026, 3}, "80% of 600 min/0 KB"));  // again: no second row
        EXPECT_TRUE(store.note_budget_notice({2026, 3}, "100% of 600 min/0 KB"));
        EXPECT_TRUE(store.note_budget_notice({2026, 4}, "80% of 600 min/0 KB"));
    }
    Tusage_store read;
    ASSERT_EQ(read.open(f.file(), Tusage_store::Tmode::read), std::nullopt);
    std::vector<std::string> march = read.budget_notices({2026, 3});
    std::sort(march.begin(), march.end());
    EXPECT_EQ(march, (std::vector<std::string>{"100% of 600 min/0 KB", "80% of 600 min/0 KB"}));
    EXPECT_EQ(read.budget_notices({2026, 5}), std::vector<std::string>{});
}
