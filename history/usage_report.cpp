#include "history/usage_report.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>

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
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

}  // namespace

QString sessions_csv_header(bool with_cost) {
    return QStringLiteral(
               "id,start_utc,end_utc,online_secs,down_bytes,up_bytes,peak_down_rate,peak_up_rate,channels,self_online,"
               "end_reason") +
           (with_cost ? QStringLiteral(",cost") : QString());
}

void write_sessions_csv(QTextStream& out, const std::vector<Tsession_record>& sessions, const Tbudget& budget) {
    const bool cost = budget.shows_cost();
    out << sessions_csv_header(cost) << "\r\n";
    for (const Tsession_record& s : sessions) {
        QStringList fields{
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
        if (cost) fields << QString::fromStdString(price_text(cost_of_seconds(s.online_secs, budget.cost_per_minute)));
        QStringList quoted;
        for (const QString& f : fields)
            quoted << csv_field(f);
        out << quoted.join(QLatin1Char(',')) << "\r\n";
    }
}

QString hours_minutes_seconds(int64_t seconds) {
    if (seconds < 0) seconds = 0;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int64_t local_day_start_ms(const QDate& day) { return day.startOfDay().toMSecsSinceEpoch(); }

QString cost_text(Tprice cost, const Tbudget& budget) {
    QString text = QString::fromStdString(money_text(cost));
    if (!budget.currency.empty()) text += QLatin1Char(' ') + QString::fromStdString(budget.currency);
    return text;
}

void write_month_summary(QTextStream& out, Tmonth month, const Tuse& use, const Tbudget& b) {
    const auto row = [&out](const char* what, const QString& value) {
        out << QStringLiteral("%1 %2\n").arg(QLatin1String(what), -12).arg(value);
    };
    const auto percent = [](int64_t part, int64_t whole) {
        return QStringLiteral(" (%1 %)").arg(whole > 0 ? part * 100 / whole : 0);
    };
    row("month", QString::fromStdString(month.text()));
    QString online = hours_minutes_seconds(use.online_secs);
    if (b.minutes > 0)
        online += QStringLiteral(" of %1").arg(hours_minutes_seconds(int64_t{b.minutes} * 60)) +
                  percent(use.online_secs, int64_t{b.minutes} * 60);
    row("online", online);
    row("sessions", QString::number(use.sessions));
    QString volume = QStringLiteral("%1 KB (%2 down, %3 up)")
                         .arg(use.kilobytes())
                         .arg(use.down_bytes / 1024)
                         .arg(use.up_bytes / 1024);
    if (b.kilobytes > 0)
        volume = QStringLiteral("%1 of %2 KB").arg(use.kilobytes()).arg(b.kilobytes) +
                 percent(use.kilobytes(), b.kilobytes) +
                 QStringLiteral(" (%1 down, %2 up)").arg(use.down_bytes / 1024).arg(use.up_bytes / 1024);
    row("volume", volume);
    if (b.shows_cost())
        row("cost", cost_text(cost_of_seconds(use.online_secs, b.cost_per_minute), b) + QStringLiteral(" at ") +
                        QString::fromStdString(price_text(b.cost_per_minute)) +
                        (b.currency.empty() ? QString() : QLatin1Char(' ') + QString::fromStdString(b.currency)) +
                        QStringLiteral(" a minute"));
    if (b.minutes > 0) {
        const int64_t left = std::max<int64_t>(0, int64_t{b.minutes} * 60 - use.online_secs);
        QString text = QStringLiteral("%1 min").arg(left / 60);
        if (b.shows_cost()) text += QStringLiteral(" (%1)").arg(cost_text(cost_of_seconds(left, b.cost_per_minute), b));
        row("minutes left", text);
    }
    if (b.kilobytes > 0)
        row("volume left", QStringLiteral("%1 KB").arg(std::max<int64_t>(0, b.kilobytes - use.kilobytes())));
    if (b.any_limit()) row("hangup", b.hangup ? QStringLiteral("at 100 %") : QStringLiteral("off"));
}

namespace {

int print_month(Tusage_store& store, const Tusage_query& query, QTextStream& out) {
    const Tmonth month = *query.month;
    const Tmonth_range range = month_range(month);
    const bool cost = query.budget.shows_cost();
    out << QStringLiteral("%1 %2 %3 %4 %5")
               .arg(QStringLiteral("day"), -10)
               .arg(QStringLiteral("online"), 12)
               .arg(QStringLiteral("sessions"), 9)
               .arg(QStringLiteral("download KB"), 12)
               .arg(QStringLiteral("upload KB"), 12);
    out << (cost ? QStringLiteral(" %1\n").arg(QStringLiteral("cost"), 12) : QStringLiteral("\n"));
    for (const Tperiod_total& d : store.daily_totals(range.from_ms)) {
        if (d.period.left(7) != QString::fromStdString(month.text())) continue;
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(d.period, -10)
                   .arg(hours_minutes_seconds(d.online_secs), 12)
                   .arg(d.sessions, 9)
                   .arg(d.down_bytes / 1024, 12)
                   .arg(d.up_bytes / 1024, 12);
        out << (cost ? QStringLiteral(" %1\n").arg(QString::fromStdString(money_text(
                                                       cost_of_seconds(d.online_secs, query.budget.cost_per_minute))),
                                                   12)
                     : QStringLiteral("\n"));
    }
    out << "\n";
    const std::optional<Tuse> use = store.month_use(range);
    if (!use) return 1;
    write_month_summary(out, month, *use, query.budget);
    return 0;
}

}  // namespace

int print_usage(const std::filesystem::path& file, const Tusage_query& query, QTextStream& out, QTextStream& err) {
    Tusage_store store;
    if (auto problem = store.open(file, Tusage_store::Tmode::read)) {
        err << "qvt: no usage history: " << *problem << ".\n";
        return 1;
    }
    const int64_t since = query.since ? local_day_start_ms(*query.since) : 0;
    if (query.month) {
        print_month(store, query, out);
    } else if (query.csv) {
        write_sessions_csv(out, store.sessions(since), query.budget);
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
        line(sum);
    }
    if (!store.last_error().isEmpty()) {
        err << "qvt: reading the usage history failed: " << store.last_error() << ".\n";
        return 1;
    }
    return 0;
}
