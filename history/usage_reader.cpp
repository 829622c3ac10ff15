/*
 * Answers a usage request from the history file as text: one connection is opened for reading, the
 * rows come from the shared usage_db queries, and usage_text formats them. The queries report
 * failure through one error string, so the report is built aside and handed over only once that
 * string is found empty.
 */
#include "history/usage_reader.h"

#include "history/usage_queries.h"

std::optional<std::string> Tusage_reader::open(const std::filesystem::path& file) {
    last_error_.clear();
    // A refused file is told through the return value; last_error_ stays empty for it.
    if (auto problem = db_.open(file, usage_db::Tconnection::Tmode::read, usage_queries::schema_version))
        return usage_db::words(*problem);
    return std::nullopt;
}

std::vector<Tsession_record> Tusage_reader::sessions(int64_t since_ms) {
    return usage_db::sessions_since(db_.handle(), since_ms, last_error_);
}

std::vector<Tusage_period> Tusage_reader::daily_totals(int64_t since_ms) {
    return usage_db::period_totals(db_.handle(), "%Y-%m-%d", since_ms, last_error_);
}

std::optional<Tuse> Tusage_reader::month_use(Tmonth_range range) {
    return usage_db::month_use(db_.handle(), range, true, last_error_);
}

int usage_report(const std::filesystem::path& file, const Tusage_request& request, std::string& out, std::string& err) {
    Tusage_reader reader;
    if (auto problem = reader.open(file)) {
        err = "qvt: no usage history: " + *problem + ".\n";
        return 1;
    }
    // Without a date, 0 takes in every session started since 1970.
    const int64_t since = request.since ? day_start_ms(*request.since) : 0;
    std::string text;
    // A month wins over csv, and since is then not used.
    if (request.month) {
        const Tmonth_range range = month_range(*request.month);
        usage_text::append_month_days(text, *request.month, reader.daily_totals(range.from_ms), request.budget);
        text += '\n';
        // The day rows count a session wholly on the day it started, while this sum splits it at
        // the month's edge: of 7200 online seconds from 23:00 to 01:00, 3600 count here.
        if (const std::optional<Tuse> use = reader.month_use(range))
            usage_text::append_month_summary(text, *request.month, *use, request.budget);
    } else if (request.csv) {
        text = usage_text::sessions_csv_header(request.budget.shows_cost()) + "\r\n";
        usage_text::append_sessions_csv(text, reader.sessions(since), request.budget);
    } else {
        usage_text::append_day_table(text, reader.daily_totals(since));
    }
    // A query that failed halfway leaves no table that looks whole.
    if (!reader.last_error().empty()) {
        err = "qvt: reading the usage history failed: " + reader.last_error() + ".\n";
        return 1;
    }
    out += text;
    return 0;
}
