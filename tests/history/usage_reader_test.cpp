// The command line's reader of the history (SQLite's C interface, no Qt) next to the store
// the window reads through: the same refusals in the same words, the same rows and sums,
// a writer's lock waited for and then reported, and a query that fails leaving no table.

#include "history/usage_reader.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <future>
#include <random>
#include <thread>

#include "history/usage_report.h"
#include "history_fixture.h"
#include "tests/support/usage_fill.h"
#include "tests/unit/history/time_zone.h"

using namespace history_test;

namespace {

struct Tunreadable {
    const char* name;
    std::function<void(const Tfolder&)> make;  // the history's file (its folder exists)
};

class UsageReaderRefuses : public ::testing::TestWithParam<Tunreadable> {};

TEST_P(UsageReaderRefuses, WhatTheStoreRefusesInTheSameWords) {
    Tfolder f;
    std::filesystem::create_directories(f.folder());
    GetParam().make(f);
    Tusage_store store;
    const std::optional<QString> store_says = store.open(f.file(), Tusage_store::Tmode::read);
    ASSERT_TRUE(store_says) << "the store reads it";
    Tusage_reader reader;
    const std::optional<std::string> reader_says = reader.open(f.file());
    ASSERT_TRUE(reader_says) << "the reader reads it";
    EXPECT_EQ(*reader_says, store_says->toStdString());
}

// A file of the current schema with its rows, changed afterwards as the row says.
void current_then(const Tfolder& f, const char* sql) {
    {
        Tusage_store store;
        ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
        ASSERT_EQ(store.write({{closed_session(1, noon_ms, 5, 5, 5)}, {}}), std::nullopt);
    }
    ASSERT_EQ(f.exec(sql), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, UsageReaderRefuses,
    ::testing::Values(Tunreadable{"Missing", [](const Tfolder&) {}},
                      Tunreadable{"Empty", [](const Tfolder& f) { QFile(f.name()).open(QIODevice::WriteOnly); }},
                      Tunreadable{"NotADatabase",
                                  [](const Tfolder& f) {
                                      QFile file(f.name());
                                      file.open(QIODevice::WriteOnly);
                                      file.write(QByteArray(4096, 'x'));
                                  }},
                      Tunreadable{"NewerSchema", [](const Tfolder& f) { current_then(f, "PRAGMA user_version=99"); }},
                      Tunreadable{"OlderSchema", [](const Tfolder& f) { current_then(f, "PRAGMA user_version=3"); }},
                      Tunreadable{"ALink",
                                  [](const Tfolder& f) {
                                      current_then(f, "PRAGMA user_version=5");
                                      std::filesystem::rename(f.file(), f.folder() / "elsewhere.sqlite");
                                      std::filesystem::create_symlink(f.folder() / "elsewhere.sqlite", f.file());
                                  }},
                      Tunreadable{"AFifoForItsLog",
                                  [](const Tfolder& f) {
                                      current_then(f, "PRAGMA user_version=5");
                                      ::mkfifo((f.file().string() + "-wal").c_str(), 0600);
                                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// The reasons name the file as it is: a folder named like the placeholders of a reason's
// text is not filled in a second time, by either reader.
TEST(UsageReader, AReasonNamesTheFileAsItIs) {
    QTemporaryDir dir;
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "%2 %1%3" / "usage.sqlite";
    struct Tcase {
        const char* name;
        std::function<void()> make;
        std::string says;
    };
    const Tcase cases[] = {
        {"Missing", [] {}, file.string() + " does not exist yet"},
        {"NewerSchema",
         [&] {
             Tusage_store store;
             ASSERT_EQ(store.open(file, Tusage_store::Tmode::write), std::nullopt);
             ASSERT_EQ(store.write({{closed_session(1, noon_ms, 5, 5, 5)}, {}}), std::nullopt);
             sqlite3* db = nullptr;
             ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
             EXPECT_EQ(Tfolder::run(db, "PRAGMA user_version=99"), "");
             sqlite3_close_v2(db);
         },
         file.string() + " was written by a newer qvt (schema 99, this one knows " +
             std::to_string(Tusage_store::schema_version) + ")"},
    };
    for (const Tcase& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        Tusage_store store;
        const std::optional<QString> store_says = store.open(file, Tusage_store::Tmode::read);
        ASSERT_TRUE(store_says);
        EXPECT_EQ(store_says->toStdString(), c.says);
        EXPECT_EQ(Tusage_reader().open(file), c.says);
    }
}

// A year of generated sessions, some open and some across a month's end, read in a zone
// with summer time: every query gives what the store gives.
TEST(UsageReader, ReadsTheRowsAndSumsTheStoreReads) {
    Tzone zone("Europe/Berlin");
    Tfolder f;
    Tusage_store store;
    ASSERT_EQ(store.open(f.file(), Tusage_store::Tmode::write), std::nullopt);
    const int64_t now = QDateTime(QDate(2026, 11, 20), QTime(9, 0)).toMSecsSinceEpoch();
    ASSERT_GT(usage_fill::sessions(store, now, 365, 6), 0);
    Tusage_batch odd;
    Tsession_record open = closed_session(1, month_start_ms({2026, 10}) - 3600'000, 7200, 4096, 1024);
    open.end_ms.reset();
    open.end = Tsession_end::open;
    open.last_seen_ms = open.start_ms + 2 * 3600'000;
    odd.sessions = {open, closed_session(2, month_start_ms({2026, 3}) - 60'000, 600, 10, 20, Tsession_end::sleep)};
    ASSERT_EQ(store.write(odd), std::nullopt);

    Tusage_reader reader;
    ASSERT_EQ(reader.open(f.file()), std::nullopt);
    for (const int64_t since : {int64_t{0}, month_start_ms({2026, 3}), now}) {
        SCOPED_TRACE(since);
        EXPECT_EQ(reader.sessions(since), store.sessions(since));
        const std::vector<Tusage_period> days = reader.daily_totals(since);
        const std::vector<Tperiod_total> expected = store.daily_totals(since);
        ASSERT_EQ(days.size(), expected.size());
        for (size_t i = 0; i < days.size(); ++i) {
            EXPECT_EQ(days[i].period, expected[i].period.toStdString());
            EXPECT_EQ(days[i].online_secs, expected[i].online_secs);
            EXPECT_EQ(days[i].down_bytes, expected[i].down_bytes);
            EXPECT_EQ(days[i].up_bytes, expected[i].up_bytes);
            EXPECT_EQ(days[i].sessions, expected[i].sessions);
        }
    }
    for (Tmonth m = {2025, 11}; m <= Tmonth{2026, 12}; m = m.next())
        EXPECT_EQ(reader.month_use(month_range(m)), store.month_use(month_range(m))) << m.text();
    EXPECT_EQ(reader.last_error(), "");
}

// A history of the current schema without its tables: the query fails, and what was
// printed of the report so far is not printed as if whole.
TEST(UsageReader, AQueryThatFailsPrintsNothingButTheReason) {
    Tfolder f;
    std::filesystem::create_directories(f.folder());
    ASSERT_EQ(f.exec("PRAGMA user_version=5"), "");
    for (const bool csv : {false, true}) {
        Tusage_request request;
        request.csv = csv;
        std::string out, err;
        EXPECT_EQ(usage_report(f.file(), request, out, err), 1);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "qvt: reading the usage history failed: no such table: sessions.\n");
    }
}

// A file in the older journal mode with a writer inside its transaction: the reader waits
// for it (three seconds), then says the file is locked.
TEST(UsageReader, WaitsForAWritersLockThenSaysSo) {
    Tfolder f;
    current_then(f, "PRAGMA journal_mode=DELETE");
    std::promise<void> locked, done;
    std::thread writer([&] {
        f.raw([&](sqlite3* db) {
            Tfolder::run(db, "BEGIN EXCLUSIVE");
            Tfolder::run(db, "UPDATE sessions SET online_secs = online_secs + 1");
            locked.set_value();
            done.get_future().wait();
            Tfolder::run(db, "ROLLBACK");
        });
    });
    locked.get_future().wait();
    Tusage_reader reader;
    const std::optional<std::string> problem = reader.open(f.file());
    done.set_value();
    writer.join();
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find("database is locked"), std::string::npos) << *problem;
    EXPECT_EQ(Tusage_reader().open(f.file()), std::nullopt) << "readable once the writer is gone";
}

}  // namespace

namespace {

// The command line's --since starts at the local midnight the window's Qt finds, also on
// days whose midnight a change to summer time skips (Havana, Beirut, Santiago).
TEST(UsageReader, ADayStartsWhereTheWindowStartsIt) {
    for (const char* name : {"Europe/Berlin", "America/Havana", "Asia/Beirut", "America/Santiago", "Pacific/Apia"}) {
        Tzone zone(name);
        for (QDate d(2025, 1, 1); d < QDate(2027, 1, 1); d = d.addDays(1))
            ASSERT_EQ(day_start_ms({d.year(), d.month(), d.day()}), local_day_start_ms(d))
                << name << " " << d.toString(Qt::ISODate).toStdString();
    }
}

}  // namespace
