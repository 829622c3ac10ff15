// The history's log of the last minute, through the recorder on real files: what a killed
// run left is folded in once at the next start, whatever moment the kill came at; a torn
// last record is left out; a log that is not ours is refused, left as it is, and the
// database keeps everything; the monthly budget counts each session once.

#include "history/usage_log.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "history/budget_monitor.h"
#include "history/usage_recorder.h"
#include "history_fixture.h"
#include "protocol/client_states.h"

using namespace history_test;

namespace {

std::filesystem::path log_of(const Tfolder& f) { return usage_log_file_of(f.file()); }

std::string read_bytes(const std::filesystem::path& path) {
    std::string out;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            out.append(buffer, n);
        std::fclose(file);
    }
    return out;
}

void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    ::chmod(path.c_str(), 0600);
}

// The files as a kill -9 at this moment leaves them (the writer idle), copied to `to`.
void copy_files(const Tfolder& from, const Tfolder& to) {
    std::filesystem::create_directories(to.folder());
    ::chmod(to.folder().c_str(), 0700);
    for (const char* suffix : {"", "-wal", ".log"}) {
        const std::filesystem::path source = from.file().string() + suffix;
        if (std::filesystem::exists(source)) write_bytes(to.file().string() + suffix, read_bytes(source));
    }
}

// A recorder started on the folder and ended again, as the next start of the program
// that goes no further; its failure, if any.
QString start_once(const Tfolder& f) {
    Tfixed_clock clock;
    clock.ms += day_ms;
    Tusage_recorder recorder(f.file(), &clock);
    QSignalSpy opened(&recorder, &Tusage_recorder::opened);
    recorder.start();
    if (!recorder.recording()) return recorder.failure();
    if (!QTest::qWaitFor([&] { return opened.count() > 0 || !recorder.failure().isEmpty(); }, wait_ms))
        return QStringLiteral("neither opened nor failed");
    return recorder.failure();
}

struct Tcontent {
    std::vector<Tsession_record> sessions;
    std::vector<Treport_record> reports;
    bool operator==(const Tcontent&) const = default;
};

Tcontent content_of(const Tfolder& f) {
    Tusage_store store;
    if (store.open(f.file(), Tusage_store::Tmode::read)) return {};
    return {store.sessions(), store.reports_since(0)};
}

// Reports numbered by their down_bytes (1, 2, ...) into an open session.
class Trecording {
public:
    explicit Trecording(const Tfolder& f) : recorder(f.file(), &clock) { started(recorder); }
    void online() { recorder.states_set(cs_online, ls_established, 1); }
    void offline() {
        clock.ms += 1000;
        recorder.states_set(cs_online, ls_closed, 0);
    }
    // `count` reports three seconds apart, each logged before the next.
    void reports(int count) {
        for (int i = 0; i < count; ++i) {
            ++n;
            clock.ms += 3000;
            recorder.traffic_report({1000, 100, n, 10, 1, 10 * n, 3 * n});
            recorder.flush();
            recorder.wait_written();
        }
    }
    Tfixed_clock clock;
    Tusage_recorder recorder;
    int n = 0;
};

// After the next start: one session with the totals of report `total`, ended unseen at
// its last state, and reports 1..count, each once.
void expect_one_session_of(const Tfolder& f, int total, int count) {
    const Tcontent c = content_of(f);
    ASSERT_EQ(c.sessions.size(), 1u);
    EXPECT_EQ(c.sessions[0].end, Tsession_end::unseen);
    EXPECT_EQ(c.sessions[0].down_bytes, total);
    EXPECT_EQ(c.sessions[0].up_bytes, 10 * total);
    EXPECT_EQ(c.sessions[0].online_secs, 3 * total);
    ASSERT_EQ(c.reports.size(), size_t(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(c.reports[size_t(i)].down_bytes, i + 1) << "report " << i;
        EXPECT_EQ(c.reports[size_t(i)].session_key, c.sessions[0].key) << "report " << i;
    }
    EXPECT_EQ(std::filesystem::file_size(log_of(f)), Tusage_log::header_size);
}

TEST(UsageLog, WhatAKilledRunLeftIsFoldedInOnceWhereverTheKillCame) {
    Tfolder live, before_any_commit, after_a_commit, between_commit_and_emptying;
    std::string log_at_commit;
    {
        Trecording r(live);
        r.online();
        r.reports(5);
        copy_files(live, before_any_commit);  // all in the log, the database without the session
        log_at_commit = read_bytes(log_of(live));
        r.recorder.commit();
        // The commit done, the log not yet emptied.
        copy_files(live, between_commit_and_emptying);
        write_bytes(log_of(between_commit_and_emptying), log_at_commit);
        r.reports(3);  // the session's row known: the log updates it
        copy_files(live, after_a_commit);
    }
    for (const auto* f : {&before_any_commit, &between_commit_and_emptying, &after_a_commit}) {
        const int count = f == &after_a_commit ? 8 : 5;
        SCOPED_TRACE(count);
        EXPECT_TRUE(start_once(*f).isEmpty()) << start_once(*f).toStdString();
        expect_one_session_of(*f, count, count);
        const Tcontent folded = content_of(*f);
        EXPECT_TRUE(start_once(*f).isEmpty());  // a second start finds nothing more to fold
        EXPECT_EQ(content_of(*f), folded);
    }
}

// A power loss or a full disk can leave the last write cut short, or the file grown
// without its data (zeros): the records before it count, the rest is left out.
TEST(UsageLog, ATornLastRecordIsLeftOut) {
    Tfolder live, source;
    {
        Trecording r(live);
        r.online();
        r.reports(4);
        copy_files(live, source);
    }
    const std::string log = read_bytes(log_of(source));
    ASSERT_EQ((log.size() - Tusage_log::header_size) % Tusage_log::record_size, 0u);
    // The last report's record, which the tails replace.
    const std::string kept = log.substr(0, log.size() - Tusage_log::record_size);
    const std::string last = log.substr(log.size() - Tusage_log::record_size);
    const struct {
        const char* name;
        std::string tail;
    } tails[] = {
        {"half a record", last.substr(0, Tusage_log::record_size / 2)},
        {"a record of zeros", std::string(Tusage_log::record_size, '\0')},
        {"a record whose end never came", last.substr(0, 40) + std::string(Tusage_log::record_size - 40, '\0')},
        {"zeros past a page", std::string(3 * Tusage_log::record_size + 17, '\0')},
    };
    for (const auto& t : tails) {
        SCOPED_TRACE(t.name);
        Tfolder f;
        copy_files(source, f);
        write_bytes(log_of(f), kept + t.tail);
        EXPECT_TRUE(start_once(f).isEmpty()) << start_once(f).toStdString();
        // A batch holds the session's state before its reports: the state of the fourth.
        expect_one_session_of(f, 4, 3);
    }
}

struct Thostile {
    const char* name;
    // Makes the log hostile in `f` (its database and a valid log in place); false: this
    // machine cannot (not root for another owner).
    std::function<bool(const Tfolder& f)> make;
    const char* says;
};

// A log that is not a sane one of ours: the history stays off and says why, the file (and
// what a link points at) stays as it is, and the database keeps everything it held.
TEST(UsageLog, ALogThatIsNotOursIsRefusedAndLeftAsItIs) {
    Tfolder live, source;
    {
        Trecording r(live);
        r.online();
        r.reports(2);
        r.offline();
        r.recorder.flush();  // an ended session is committed at once
        r.recorder.wait_written();
        r.online();
        r.reports(3);  // the second session in the log only
        copy_files(live, source);
    }
    const std::string log = read_bytes(log_of(source));
    const size_t h = Tusage_log::header_size, r = Tusage_log::record_size;
    ASSERT_GE(log.size(), h + 3 * r);
    const auto replace = [](std::string bytes) {
        return [bytes](const Tfolder& f) {
            write_bytes(log_of(f), bytes);
            return true;
        };
    };
    std::string flipped = log;
    flipped[h + r + 30] ^= 0x01;
    std::string swapped = log;
    swapped.replace(h, r, log.substr(h + r, r));
    swapped.replace(h + r, r, log.substr(h, r));
    // A newer program's header, its checksum fitting it.
    std::string newer = log;
    newer[8] = 2;
    const uint32_t crc = uint32_t(::crc32(0L, reinterpret_cast<const Bytef*>(newer.data()), 28));
    for (int i = 0; i < 4; ++i)
        newer[size_t(28 + i)] = char(crc >> (8 * i));
    const Thostile cases[] = {
        {"a symbolic link",
         [](const Tfolder& f) {
             write_bytes(f.folder() / "elsewhere", "not the log");
             std::filesystem::remove(log_of(f));
             std::filesystem::create_symlink(f.folder() / "elsewhere", log_of(f));
             return true;
         },
         "symbolic link"},
        {"a dangling symbolic link",
         [](const Tfolder& f) {
             std::filesystem::remove(log_of(f));
             std::filesystem::create_symlink(f.folder() / "nowhere", log_of(f));
             return true;
         },
         "symbolic link"},
        {"a FIFO",
         [](const Tfolder& f) {
             std::filesystem::remove(log_of(f));
             return ::mkfifo(log_of(f).c_str(), 0600) == 0;
         },
         "FIFO"},
        {"a folder",
         [](const Tfolder& f) {
             std::filesystem::remove(log_of(f));
             return std::filesystem::create_directory(log_of(f));
         },
         "folder"},
        {"a second name of another file",
         [](const Tfolder& f) {
             write_bytes(f.folder() / "elsewhere", "not the log");
             std::filesystem::remove(log_of(f));
             std::filesystem::create_hard_link(f.folder() / "elsewhere", log_of(f));
             return true;
         },
         "other names"},
        {"another user's file", [](const Tfolder& f) { return ::chown(log_of(f).c_str(), 4242, 4242) == 0; },
         "another user"},
        {"absurdly large",
         [](const Tfolder& f) {
             return ::truncate(log_of(f).c_str(), off_t(Tusage_log::max_bytes + Tusage_log::record_size)) == 0;
         },
         "more than a log"},
        {"not a log", replace(std::string(200, 'x')), "not a log of qvt"},
        {"a newer version", replace(newer), "newer qvt (log version 2)"},
        {"a damaged header", replace("QVTULOG\n" + std::string(24, '\x01')), "damaged header"},
        {"a bad record checksum", replace(flipped), "bad checksum"},
        {"records out of order", replace(swapped), "out of order"},
    };
    for (const Thostile& c : cases) {
        SCOPED_TRACE(c.name);
        Tfolder f;
        copy_files(source, f);
        if (!c.make(f)) continue;
        const Tcontent before = content_of(f);
        ASSERT_EQ(before.sessions.size(), 1u);  // the first session, committed
        struct stat st_before {};
        ::lstat(log_of(f).c_str(), &st_before);
        const std::string bytes_before = S_ISREG(st_before.st_mode) ? read_bytes(log_of(f)) : std::string();
        const QString failure = start_once(f);
        EXPECT_TRUE(failure.contains(QLatin1String(c.says))) << failure.toStdString();
        EXPECT_TRUE(failure.contains(QString::fromStdString(log_of(f).string()))) << failure.toStdString();
        EXPECT_EQ(content_of(f), before);
        struct stat st_after {};
        ::lstat(log_of(f).c_str(), &st_after);
        EXPECT_EQ(st_after.st_mode, st_before.st_mode);
        EXPECT_EQ(st_after.st_size, st_before.st_size);
        if (S_ISREG(st_after.st_mode)) {
            EXPECT_EQ(read_bytes(log_of(f)), bytes_before);
        }
        if (std::filesystem::exists(f.folder() / "elsewhere")) {
            EXPECT_EQ(read_bytes(f.folder() / "elsewhere"), "not the log");
        }
    }
}

// The budget reads the month's sessions through a store of its own, as the program wires
// it: asking the recorder for a commit first, it finds every session, the open one's
// logged part included, and counts none twice.
TEST(UsageLog, TheBudgetCountsEverySessionOnceWhatTheLogHoldsIncluded) {
    Tfolder f;
    Tfixed_clock clock;
    Tusage_recorder recorder(f.file(), &clock);
    ASSERT_TRUE(started(recorder));
    const auto recorded = [&](Tmonth month, bool with_open) {
        recorder.commit();
        Tusage_store store;
        if (store.open(recorder.file(), Tusage_store::Tmode::read)) return Tuse{};
        return store.month_use(month_range(month), with_open).value_or(Tuse{});
    };
    Tbudget_monitor budget(clock, recorded, {});
    budget.reload();
    const auto both = [&](auto&& event) {
        event(static_cast<Tclient_events&>(recorder));
        event(static_cast<Tclient_events&>(budget));
    };
    const auto session = [&](int reports) {
        both([](Tclient_events& e) { e.states_set(cs_online, ls_established, 1); });
        for (int i = 1; i <= reports; ++i) {
            clock.ms += 3000;
            both([i](Tclient_events& e) { e.traffic_report({1000, 100, 1000 * i, 10, 1, 100 * i, 3 * i}); });
            recorder.flush();
            recorder.wait_written();
        }
    };
    session(10);  // 30 s, 10000 B down, 1000 up
    both([](Tclient_events& e) { e.states_set(cs_online, ls_closed, 0); });
    recorder.flush();
    session(10);  // the same again, in the log: not committed by the clock yet
    const Tuse expected{60, 20000, 2000, 2};
    EXPECT_EQ(budget.month_use(), expected);
    budget.reload();  // the running session from this monitor, the ended one from the file
    EXPECT_EQ(budget.month_use(), expected);
    Tbudget_monitor fresh(clock, recorded, {});  // as after a restart: both from the file
    EXPECT_EQ(fresh.month_use(), expected);
}

}  // namespace
