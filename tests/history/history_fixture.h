#pragma once
// A temporary folder holding the history file, and raw access to that file for checks the
// store does not offer.

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariant>
#include <filesystem>
#include <functional>
#include <sqlite3.h>
#include <string>

#include "history/usage_recorder.h"
#include "history/usage_store.h"
#include "history/usage_tracker.h"

namespace history_test {

inline constexpr int64_t day_ms = 24LL * 3600 * 1000;
// Noon, so that a day's sessions fall on the same local day in any time zone near UTC.
inline constexpr int64_t noon_ms = 1'765'022'400'000;  // 2025-12-06 12:00 UTC
// How long a test waits for the recorder's writer thread.
inline constexpr int wait_ms = 5000;

// A wall clock the test sets.
class Tfixed_clock final : public Twall_clock {
public:
    int64_t now_ms() const override { return ms; }
    int64_t ms = noon_ms;
};

// Starts the recorder and waits until its writer has the file open; false if it did not.
inline bool started(Tusage_recorder& recorder) {
    QSignalSpy opened(&recorder, &Tusage_recorder::opened);
    recorder.start();
    return opened.wait(wait_ms);
}

struct Tfolder {
    QTemporaryDir dir;
    std::filesystem::path folder() const { return std::filesystem::path(dir.path().toStdString()) / "quorvel"; }
    std::filesystem::path file() const { return usage_file_in(folder()); }
    QString name() const { return QString::fromStdString(file().string()); }

    // Runs `use` on a plain connection to the file, outside the store.
    void raw(const std::function<void(sqlite3*)>& use) const {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK)
            use(db);
        sqlite3_close_v2(db);
    }
    // One statement on a plain connection; SQLite's words when it failed.
    std::string exec(const char* sql) const {
        std::string error;
        raw([&](sqlite3* db) { error = run(db, sql); });
        return error;
    }
    static std::string run(sqlite3* db, const char* sql) {
        return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? std::string() : sqlite3_errmsg(db);
    }
    // The first column of the first row, as an integer or a text.
    QVariant scalar(const char* sql) const {
        QVariant v;
        raw([&](sqlite3* db) {
            sqlite3_stmt* q = nullptr;
            if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW) {
                if (sqlite3_column_type(q, 0) == SQLITE_INTEGER)
                    v = qint64(sqlite3_column_int64(q, 0));
                else if (sqlite3_column_type(q, 0) == SQLITE_TEXT)
                    v = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)));
            }
            sqlite3_finalize(q);
        });
        return v;
    }
    QByteArray bytes() const {
        QFile f(name());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

inline Tsession_record closed_session(int64_t key, int64_t start_ms, int32_t secs, int64_t down, int64_t up,
                                      Tsession_end end = Tsession_end::offline) {
    Tsession_record s;
    s.key = key;
    s.start_ms = start_ms;
    s.online_secs = secs;
    s.end_ms = start_ms + int64_t(secs) * 1000;
    s.last_seen_ms = *s.end_ms;
    s.down_bytes = down;
    s.up_bytes = up;
    s.end = end;
    return s;
}

}  // namespace history_test
