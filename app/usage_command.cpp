/*
 * Checks the requested day, then has the usage report printed from the database file in the
 * default data folder.
 */
#include "app/usage_command.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "history/usage_report.h"
#include "history/usage_store.h"
#include "platform/store/sodium_data_protection.h"

int run_usage_command(const QString& since, bool csv, int argc, char** argv) {
    QCoreApplication application(argc, argv);  // Qt SQL loads its driver through it
    QTextStream out(stdout);
    QTextStream err(stderr);
    Tusage_query query;
    query.csv = csv;
    if (!since.isEmpty()) {
        // A day that the calendar lacks, such as 30 February, is as invalid as plain text and ends
        // here, before the database is touched.
        const QDate day = QDate::fromString(since, Qt::ISODate);
        if (!day.isValid()) {
            err << "qvt: --since \"" << since << "\": expected a day as YYYY-MM-DD.\n";
            return 2;
        }
        query.since = day;
    }
    return print_usage(usage_file_in(default_data_folder()), query, out, err);
}
