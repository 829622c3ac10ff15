#include "app/usage_command.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <cstdio>

#include "history/usage_report.h"
#include "history/usage_store.h"
#include "platform/store/sodium_data_protection.h"
#include "platform/store/toml_key_reader.h"
#include "platform/store/toml_key_store.h"

int run_usage_command(const QString& since, bool csv, bool month, const QString& which_month, int argc, char** argv) {
    QCoreApplication application(argc, argv);  // Qt SQL loads its driver through it
    QTextStream out(stdout);
    QTextStream err(stderr);
    Tusage_query query;
    query.csv = csv;
    if (!since.isEmpty()) {
        const QDate day = QDate::fromString(since, Qt::ISODate);
        if (!day.isValid()) {
            err << "qvt: --since \"" << since << "\": expected a day as YYYY-MM-DD.\n";
            return 2;
        }
        query.since = day;
    }
    if (month) {
        if (csv || !since.isEmpty()) {
            err << "qvt: --month goes with neither --since nor --csv.\n";
            return 2;
        }
        const auto chosen = which_month.isEmpty() ? std::optional<Tmonth>(month_of(QDateTime::currentMSecsSinceEpoch()))
                                                  : parse_month(which_month.toStdString());
        if (!chosen) {
            err << "qvt: --month \"" << which_month << "\": expected a month as YYYY-MM.\n";
            return 2;
        }
        query.month = chosen;
    }
    // The budget and cost, read beside a running qvt, which owns the file: nothing is
    // written or moved. Without a cost the CSV keeps its columns.
    if (month || csv) query.budget = Tbudget_settings::load(*read_key_store(default_config_folder()));
    return print_usage(usage_file_in(default_data_folder()), query, out, err);
}
