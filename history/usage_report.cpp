/*
 * Turns the text that usage_text builds as std::string into QString for the window, and puts the
 * sessions as CSV, header first, into a text stream.
 */
#include "history/usage_report.h"

#include <QDateTime>

#include "history/usage_text.h"

QString sessions_csv_header(bool with_cost) {
    return QString::fromStdString(usage_text::sessions_csv_header(with_cost));
}

void write_sessions_csv(QTextStream& out, const std::vector<Tsession_record>& sessions, const Tbudget& budget) {
    // The header carries no line end of its own, so it is added here.
    std::string text = usage_text::sessions_csv_header(budget.shows_cost()) + "\r\n";
    usage_text::append_sessions_csv(text, sessions, budget);
    out << QString::fromStdString(text);
}

QString hours_minutes_seconds(int64_t seconds) {
    return QString::fromStdString(usage_text::hours_minutes_seconds(seconds));
}

int64_t local_day_start_ms(const QDate& day) { return day.startOfDay().toMSecsSinceEpoch(); }
