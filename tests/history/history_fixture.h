#pragma once
// A temporary folder holding the history file, and raw access to that file for checks the
// store does not offer.

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <filesystem>
#include <functional>

#include "history/usage_store.h"

namespace history_test {

inline constexpr int64_t day_ms = 24LL * 3600 * 1000;
// Noon, so that a day's sessions fall on the same local day in any time zone near UTC.
inline constexpr int64_t noon_ms = 1'765'022'400'000;  // 2025-12-06 12:00 UTC

struct Tfolder {
    QTemporaryDir dir;
    std::filesystem::path folder() const { return std::filesystem::path(dir.path().toStdString()) / "quorvel"; }
    std::filesystem::path file() const { return usage_file_in(folder()); }
    QString name() const { return QString::fromStdString(file().string()); }

    // Runs `use` on a plain connection to the file, outside the store.
    void raw(const std::function<void(QSqlDatabase&)>& use) const {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            db.setDatabaseName(name());
            db.open();
            use(db);
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
    }
    QVariant scalar(const QString& sql) const {
        QVariant v;
        raw([&](QSqlDatabase& db) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next()) v = q.value(0);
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
