#include "app/usage_command.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <string_view>

#include "history/usage_report.h"
#include "history/usage_store.h"
#include "platform/store/sodium_data_protection.h"

std::optional<int> run_usage_command(int argc, char** argv) {
    bool asked = false;
    for (int i = 1; i < argc; ++i) asked = asked || std::string_view(argv[i]) == "--usage";
    if (!asked) return std::nullopt;

    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QCommandLineParser parser;
    const QCommandLineOption usage(QStringLiteral("usage"), QStringLiteral("Prints the usage history per day."));
    const QCommandLineOption since(QStringLiteral("since"), QStringLiteral("With --usage: from this day on."),
                                   QStringLiteral("YYYY-MM-DD"));
    const QCommandLineOption csv(QStringLiteral("csv"), QStringLiteral("With --usage: the sessions as CSV."));
    parser.addOptions({usage, since, csv});
    if (!parser.parse(QCoreApplication::arguments())) {
        err << "qvt: " << parser.errorText() << "\n";
        return 2;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "qvt: unexpected argument: " << parser.positionalArguments().join(QLatin1Char(' ')) << "\n";
        return 2;
    }
    Tusage_query query;
    query.csv = parser.isSet(csv);
    if (parser.isSet(since)) {
        const QDate day = QDate::fromString(parser.value(since), Qt::ISODate);
        if (!day.isValid()) {
            err << "qvt: --since \"" << parser.value(since) << "\": expected a day as YYYY-MM-DD.\n";
            return 2;
        }
        query.since = day;
    }
    return print_usage(usage_file_in(default_data_folder()), query, out, err);
}
