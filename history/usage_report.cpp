/*
 * Turns the stored history into text, either CSV with one line per session or a padded table of
 * local days with a total below. print_usage drives it: it opens the store for reading, converts
 * the first day wanted to milliseconds, runs one query, prints the result and then asks the store
 * whether that query failed. The formatting functions keep no state and can be called on their
 * own.
 */
#include "history/usage_report.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

QString utc_text(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
}

// Quoted only where a field needs it (RFC 4180); the fields are ours, but a future reason
// code with a comma must not shift the columns.
QString csv_field(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    // Inner quotes are doubled before the outer pair goes on, or the outer pair would be doubled
    // too: a"b becomes "a""b".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString sessions_csv_header() {
    return QStringLiteral(
        "id,start_utc,end_utc,online_secs,down_bytes,up_bytes,peak_down_rate,peak_up_rate,channels,self_online,"
        "end_reason");
}

void write_sessions_csv(QTextStream& out, const std::vector<Tsession_record>& sessions) {
    out << sessions_csv_header() << "\r\n";
    for (const Tsession_record& s : sessions) {
        const QStringList fields{
            QString::number(s.key),
            utc_text(s.start_ms),
            s.end_ms ? utc_text(*s.end_ms) : QString(),
            QString::number(s.online_secs),
            QString::number(s.down_bytes),
            QString::number(s.up_bytes),
            QString::number(s.peak_down_rate),
            QString::number(s.peak_up_rate),
            QString::number(s.channels),
            s.self_online ? QStringLiteral("1") : QStringLiteral("0"),
            QString::fromLatin1(end_code(s.end).data(), qsizetype(end_code(s.end).size())),
        };
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csv_field(f);
        out << quoted.join(QLatin1Char(',')) << "\r\n";
    }
}

QString hours_minutes_seconds(int64_t seconds) {
    // A negative count prints as 0:00:00. Hours take no padding and run on past a day: 90061 gives
    // 25:01:01.
    if (seconds < 0) seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// startOfDay gives the first moment that exists on that day, which is later than 00:00 where a
// clock change skips midnight.
int64_t local_day_start_ms(const QDate& day) { return day.startOfDay().toMSecsSinceEpoch(); }

int print_usage(const std::filesystem::path& file, const Tusage_query& query, QTextStream& out, QTextStream& err) {
    Tusage_store store;
    if (auto problem = store.open(file, Tusage_store::Tmode::read)) {
        err << "qvt: no usage history: " << *problem << ".\n";
        return 1;
    }
    const int64_t since = query.since ? local_day_start_ms(*query.since) : 0;
    if (query.csv) {
        write_sessions_csv(out, store.sessions(since));
    } else {
        const std::vector<Tperiod_total> days = store.daily_totals(since);
        out << QStringLiteral("%1 %2 %3 %4 %5\n")
                   .arg(QStringLiteral("day"), -10)
                   .arg(QStringLiteral("online"), 12)
                   .arg(QStringLiteral("sessions"), 9)
                   .arg(QStringLiteral("download KB"), 12)
                   .arg(QStringLiteral("upload KB"), 12);
        Tperiod_total sum{QStringLiteral("total")};
        const auto line = [&out](const Tperiod_total& t) {
            out << QStringLiteral("%1 %2 %3 %4 %5\n")
                       .arg(t.period, -10)
                       .arg(hours_minutes_seconds(t.online_secs), 12)
                       .arg(t.sessions, 9)
                       .arg(t.down_bytes / 1024, 12)
                       .arg(t.up_bytes / 1024, 12);
        };
        for (const Tperiod_total& d : days) {
            line(d);
            sum.online_secs += d.online_secs;
            sum.down_bytes += d.down_bytes;
            sum.up_bytes += d.up_bytes;
            sum.sessions += d.sessions;
        }
        // Bytes are summed before the division by 1024, so the total can exceed the sum of the
        // rows: two days of 1536 bytes print 1 and 1, the total 3.
        line(sum);
    }
    // A failed query returns an empty list, just as an empty history does, so only last_error()
    // tells them apart. The table's header and total are already out by then.
    if (!store.last_error().isEmpty()) {
        err << "qvt: reading the usage history failed: " << store.last_error() << ".\n";
        return 1;
    }
    return 0;
}
