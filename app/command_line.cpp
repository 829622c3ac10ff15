#include "app/command_line.h"

#include <QCommandLineParser>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One row per option: how it is spelled and what it sets in the run's options. A new
// option is a new row here (and a field in Tqvt_command_line).
struct Toption_row {
    QCommandLineOption option;
    std::function<void(const QCommandLineParser&, const QCommandLineOption&, Tqvt_command_line&)> take;
};

// Rows without a `take` are answered before the window opens (the remote control of a
// running instance reads them); they are here so that the usage lists them.
std::vector<Toption_row> option_table() {
    const auto row = [](const char* name, const char* description) {
        return Toption_row{QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description)), {}};
    };
    return {
        row("online", "Asks the running QVT to go online (its \"online\" button)."),
        row("offline", "Asks the running QVT to go offline (its \"offline\" button)."),
        row("status", "Prints the running QVT's states, online time, rates, totals and automatic hangup."),
        row("json", "With --status: prints the state as JSON."),
        row("show", "Brings the running QVT's main window to the front."),
        row("connect", "Asks the running QVT to connect to the server (Server > Connect)."),
        row("disconnect", "Asks the running QVT to leave the server (Server > Disconnect)."),
        Toption_row{QCommandLineOption(QStringLiteral("usage"),
                                       QStringLiteral("Prints the usage history per day, without a window.")),
                    [](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                        c.usage = p.isSet(o);
                    }},
        Toption_row{QCommandLineOption(QStringLiteral("since"), QStringLiteral("With --usage: from this day on."),
                                       QStringLiteral("YYYY-MM-DD")),
                    [](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                        c.since = p.value(o);
                    }},
        Toption_row{QCommandLineOption(QStringLiteral("csv"), QStringLiteral("With --usage: the sessions as CSV.")),
                    [](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                        c.csv = p.isSet(o);
                    }},
        Toption_row{QCommandLineOption(QStringLiteral("autostart"),
                                       QStringLiteral("Starts QVT at login, minimized (on), or no longer (off), "
                                                      "as File > Start at login does; then ends."),
                                       QStringLiteral("on|off")),
                    [](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                        c.autostart = p.value(o);
                    }},
        Toption_row{QCommandLineOption(QStringLiteral("minimized"),
                                       QStringLiteral("Starts with the main window minimized (to the tray when "
                                                      "there is one).")),
                    [](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                        c.minimized = p.isSet(o);
                    }},
        // The month is an optional value, which the parser has no form for: it is the one
        // argument that may follow (--month 2026-12).
        Toption_row{QCommandLineOption(QStringLiteral("month"),
                                       QStringLiteral("With --usage: one calendar month [YYYY-MM, default this one] "
                                                      "with its budget and cost.")),
                    [](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                        c.month = p.isSet(o);
                        if (c.month && !p.positionalArguments().isEmpty())
                            c.which_month = p.positionalArguments().first();
                    }},
    };
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

QStringList arguments_of(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

Tcommand_line_verdict parse_command_line(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("QVT: desktop client for a Quorvel ISDN line server.\n"
                       "One QVT runs per user and display; a second start brings it to the front.\n"
                       "--online, --offline, --status, --show, --connect and --disconnect talk to\n"
                       "the running one: exit status 0 when done, 1 with a message when none runs\n"
                       "or it refuses."));
    // Own help and version options: the parser's built-in ones add a "--help-all" that
    // would list the window system's options through a path that ends the process.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Displays the version."));
    parser.addOption(help);
    parser.addOption(version);
    const std::vector<Toption_row> rows = option_table();
    for (const Toption_row& row : rows)
        parser.addOption(row.option);

    Tcommand_line_verdict verdict;
    QStringList named = arguments;
    if (named.isEmpty()) named.append(QStringLiteral("qvt"));
    const bool parsed = parser.parse(named);
    // The usage names the program as it is installed, whatever path started it.
    QString usage = parser.helpText();
    usage.replace(named.first(), QStringLiteral("qvt"))
        .replace(QStringLiteral("<executable_name>"), QStringLiteral("qvt"));
    if (parser.isSet(help)) {
        verdict.kind = Tcommand_line_verdict::Tkind::exit_ok;
        verdict.out = utf8(usage);
    } else if (parser.isSet(version)) {
        verdict.kind = Tcommand_line_verdict::Tkind::exit_ok;
        verdict.out = "qvt " QVT_VERSION "\n";
    } else if (!parsed || parser.positionalArguments().size() > (parser.isSet(QStringLiteral("month")) ? 1 : 0)) {
        verdict.kind = Tcommand_line_verdict::Tkind::exit_usage;
        const QString what =
            parsed ? QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().join(QLatin1Char(' ')))
                   : parser.errorText();
        verdict.err = utf8(QStringLiteral("qvt: %1\n").arg(what)) + utf8(usage);
    } else {
        for (const Toption_row& row : rows)
            if (row.take) row.take(parser, row.option, verdict.options);
    }
    return verdict;
}

bool answers_before_application(const Tcommand_line_verdict& verdict) {
    return verdict.kind == Tcommand_line_verdict::Tkind::exit_ok;
}

void print_verdict(const Tcommand_line_verdict& verdict) {
    std::fputs(verdict.out.c_str(), stdout);
    std::fputs(verdict.err.c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
}
