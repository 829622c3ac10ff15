/*
 * Turns the program's arguments into a verdict: run with these options, print the help or version
 * and end, or report a usage error. The window system's options and the value of --wait are taken
 * out first, and the Qt parser reads the rest against a table of options. Each table row then
 * copies its option into the result, and a last pass checks the options against one another. That
 * order matters: copying needs a parsed line, and the last pass needs the copied values. Printing
 * is a separate step that writes the verdict's two texts.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <QDate>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One row per option: how it is spelled and what it sets in the run's options. A new
// option is a new row here (and a field in Tqvt_command_line).
struct Toption_row {
    QCommandLineOption option;
    // Called after a successful parse and given the row's own option, so the function can query
    // the parser without spelling the name again.
    std::function<void(const QCommandLineParser&, const QCommandLineOption&, Tqvt_command_line&)> take;
};

using Tcommand = Tqvt_command_line::Tcommand;

// Makes a row for an option that selects what the run does. The command is captured by value
// because the row outlives this call.
Toption_row command_row(const char* name, const char* description, Tcommand command) {
    return Toption_row{QCommandLineOption(QString::fromLatin1(name), QString::fromLatin1(description)),
                       [command](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                           // Writes only when its option is given, so a row never undoes an
                           // earlier one's choice, and with no command given the default, start,
                           // stays. With two commands the later row would win, but conflicts()
                           // refuses such a line.
                           if (p.isSet(o)) c.command = command;
                       }};
}

std::vector<Toption_row> option_table() {
    return {
        command_row("online", "Asks the running QVT to go online (its \"online\" button).", Tcommand::online),
        command_row("offline", "Asks the running QVT to go offline (its \"offline\" button).", Tcommand::offline),
        // Its value is optional, which the parser has no form for: --wait=SECONDS is split
        // off before the parse.
        Toption_row{QCommandLineOption(QStringLiteral("wait"),
                                       QStringLiteral("With --online or --offline: returns when the line is up "
                                                      "(down), at most [=SECONDS, default 90] seconds.")),
                    [](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                        c.wait = p.isSet(o);
                    }},
        command_row("status", "Prints the running QVT's states, online time, rates, totals and automatic hangup.",
                    Tcommand::status),
        Toption_row{QCommandLineOption(QStringLiteral("json"),
                                       QStringLiteral("With --status: prints the state as JSON.")),
                    [](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                        c.json = p.isSet(o);
                    }},
        command_row("show", "Brings the running QVT's main window to the front.", Tcommand::show),
        command_row("connect", "Asks the running QVT to connect to the server (Server > Connect).", Tcommand::connect),
        command_row("disconnect", "Asks the running QVT to leave the server (Server > Disconnect).",
                    Tcommand::disconnect),
        command_row("usage", "Prints the usage history per day, without a window.", Tcommand::usage),
        Toption_row{QCommandLineOption(QStringLiteral("since"), QStringLiteral("With --usage: from this day on."),
                                       QStringLiteral("YYYY-MM-DD")),
                    [](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                        // The parser gives an empty string when the option is absent, which
                        // conflicts() reads as no starting day. The date's form is checked there,
                        // not here.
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
                        // Copied as typed, even when it is neither on nor off; conflicts() needs
                        // the text to quote it in its message.
                        c.autostart = p.value(o);
                        if (p.isSet(o)) c.command = Tcommand::autostart;
                    }},
        Toption_row{QCommandLineOption(QStringLiteral("minimized"),
                                       QStringLiteral("Starts with the main window minimized (to the tray when "
                                                      "there is one).")),
                    [](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                        c.minimized = p.isSet(o);
                    }},
        // The month is an optional value too: it is the one argument that may follow
        // (--month 2026-12).
        Toption_row{QCommandLineOption(QStringLiteral("month"),
                                       QStringLiteral("With --usage: one calendar month [YYYY-MM, default this one] "
                                                      "with its budget and cost.")),
                    [](const QCommandLineParser& p, const QCommandLineOption& o, Tqvt_command_line& c) {
                        c.month = p.isSet(o);
                        // At most one such argument gets this far, since parse_command_line()
                        // refuses a second before the rows run. With --month 2026-12 it is
                        // 2026-12; with --month alone which_month stays empty.
                        if (c.month && !p.positionalArguments().isEmpty())
                            c.which_month = p.positionalArguments().first();
                    }},
    };
}

// The options QGuiApplication and QApplication take out of the arguments themselves, with
// whether a value follows; one or two dashes, and "-name=value" for those with a value.
struct Twindow_system_option {
    // Spelled without dashes, as take_special_options() strips one or two before it compares.
    const char* name;
    bool takes_value;
};
constexpr Twindow_system_option window_system_options[] = {
    {"platform", true},
    {"platformpluginpath", true},
    {"platformtheme", true},
    {"plugin", true},
    {"qwindowgeometry", true},
    {"qwindowicon", true},
    {"qwindowtitle", true},
    {"session", true},
    {"display", true},
    {"geometry", true},
    {"title", true},
    {"icon", true},
    {"name", true},
    {"style", true},
    {"stylesheet", true},
    {"qmljsdebugger", true},
    {"reverse", false},
    {"nograb", false},
    {"dograb", false},
    {"sync", false},
    {"widgetcount", false},
    {"testability", false},
};

// Takes the window system's options and --wait=SECONDS out of `arguments`. Returns a
// usage error's text, empty when there is none.
QString take_special_options(QStringList& arguments, Tqvt_command_line& into, QString& wait_value) {
    // value(0) gives an empty string for an empty list instead of reading past its end. The
    // program's name is never examined, so the scan starts at 1.
    QStringList kept{arguments.value(0)};
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // After a bare -- the parser takes everything as positional, so the rest is kept as it
        // stands, the -- included.
        if (a == QLatin1String("--")) {
            kept += arguments.mid(i);
            break;
        }
        // The value is cut off and the bare flag left for the parser: --wait=30 puts 30 into
        // wait_value and --wait into the list. A plain --wait leaves wait_value null, which is how
        // later steps know that no number was given.
        if (a.startsWith(QLatin1String("--wait="))) {
            wait_value = a.mid(7);
            kept.append(QStringLiteral("--wait"));
            continue;
        }
        // An argument without a dash leaves the word empty, and so does a lone dash; both are then
        // kept for the parser.
        QString word = a.startsWith(QLatin1String("--")) ? a.mid(2)
                       : a.startsWith(QLatin1Char('-'))  ? a.mid(1)
                                                         : QString();
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        const QString name = equals < 0 ? word : word.left(equals);
        const auto known = std::find_if(std::begin(window_system_options), std::end(window_system_options),
                                        [&](const Twindow_system_option& o) { return name == QLatin1String(o.name); });
        if (word.isEmpty() || known == std::end(window_system_options)) {
            kept.append(a);
            continue;
        }
        // Without an equals sign the next argument is the value and is skipped with the option:
        // -platform offscreen removes two entries, -platform=offscreen one. At the end of the line
        // there is no next argument, so the option is refused.
        if (known->takes_value && equals < 0) {
            if (i + 1 >= arguments.size()) return QStringLiteral("Missing value after '%1'.").arg(a);
            ++i;
        } else if (!known->takes_value && equals >= 0) {
            return QStringLiteral("Unexpected value after '-%1'.").arg(name);
        }
        // Reached only once the option is known to have its value. The comparison is with the
        // whole name, so -platformtheme does not count as choosing a platform.
        if (name == QLatin1String("platform")) into.platform_chosen = true;
    }
    // The caller's list is replaced only here; after an error return it still holds the window
    // system's options.
    arguments = kept;
    return {};
}

// Supplies the wording for the messages of conflicts(). start has no option of its own and gets a
// phrase instead: --minimized with --status yields "--minimized goes only with a start of the
// client."
const char* command_name(Tcommand c) {
    switch (c) {
    case Tcommand::online: return "--online";
    case Tcommand::offline: return "--offline";
    case Tcommand::status: return "--status";
    case Tcommand::show: return "--show";
    case Tcommand::usage: return "--usage";
    case Tcommand::connect: return "--connect";
    case Tcommand::disconnect: return "--disconnect";
    case Tcommand::autostart: return "--autostart";
    case Tcommand::start: return "a start of the client";
    }
    return "";
}

// The checks between options, once each has been read: one command at most, and each
// option only with the command it belongs to. Empty when the line is sound.
QString conflicts(const QCommandLineParser& parser, const Tqvt_command_line& c, const QString& wait_value) {
    // Asks the parser rather than c.command, which holds a single command however many were given.
    // The names here must match the command rows of the table, or a new command escapes the check.
    QStringList commands;
    for (const char* name : {"online", "offline", "status", "show", "connect", "disconnect", "usage", "autostart"})
        if (parser.isSet(QString::fromLatin1(name))) commands.append(QStringLiteral("--") + QLatin1String(name));
    if (commands.size() > 1)
        return QStringLiteral("%1 cannot be given together.").arg(commands.join(QStringLiteral(" and ")));
    // Gives an empty text when the option is absent or its command fits, otherwise the complaint:
    // --csv with --status yields "--csv goes only with --usage."
    const auto only_with = [&](const char* option, std::initializer_list<Tcommand> commands_of_it) {
        if (!parser.isSet(QString::fromLatin1(option))) return QString();
        for (const Tcommand k : commands_of_it)
            if (c.command == k) return QString();
        QStringList names;
        for (const Tcommand k : commands_of_it)
            names.append(QLatin1String(command_name(k)));
        return QStringLiteral("--%1 goes only with %2.").arg(QLatin1String(option), names.join(QStringLiteral(" or ")));
    };
    // The first complaint in this order is the one reported. A new option that depends on a
    // command needs an entry here.
    for (const QString& why :
         {only_with("json", {Tcommand::status}), only_with("wait", {Tcommand::online, Tcommand::offline}),
          only_with("since", {Tcommand::usage}), only_with("csv", {Tcommand::usage}),
          only_with("month", {Tcommand::usage}), only_with("minimized", {Tcommand::start})})
        if (!why.isEmpty()) return why;
    if (c.command == Tcommand::autostart && c.autostart != QLatin1String("on") && c.autostart != QLatin1String("off"))
        return QStringLiteral("--autostart \"%1\": expected on or off.").arg(c.autostart);
    if (c.month && (c.csv || !c.since.isEmpty())) return QStringLiteral("--month goes with neither --since nor --csv.");
    // The day must exist as well as have the right form: 2026-02-30 is refused.
    if (!c.since.isEmpty() && !QDate::fromString(c.since, Qt::ISODate).isValid())
        return QStringLiteral("--since \"%1\": expected a day as YYYY-MM-DD.").arg(c.since);
    if (!wait_value.isNull()) {
        bool number = false;
        const double seconds = wait_value.toDouble(&number);
        // Written as !(seconds > 0) so that a NaN is refused too, since it fails every comparison.
        // 0 is refused, 0.5 and 86400 are accepted.
        if (!number || !(seconds > 0) || seconds > 86400)
            return QStringLiteral("--wait=\"%1\": expected a number of seconds above 0, at most 86400.")
                .arg(wait_value);
    }
    return {};
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

// Decodes each argument from the locale's encoding, keeping the order and the program's name in
// front.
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
                       "the running one: exit status 0 when done, 1 with a message when none runs,\n"
                       "it refuses or the wait times out, 2 for a usage error."));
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
    // The parser takes the first entry as the program's name, and named.first() below needs one to
    // exist.
    if (named.isEmpty()) named.append(QStringLiteral("qvt"));
    QString wait_value;
    const QString special = take_special_options(named, verdict.options, wait_value);
    // Runs even after an error from take_special_options(), because the help text is built from
    // the parser in every case. The outcome of the parse then goes unused, as each branch below
    // looks at the earlier error first.
    const bool parsed = parser.parse(named);
    // The usage names the program as it is installed, whatever path started it.
    QString usage = parser.helpText();
    // The help text may carry the name from the command line or Qt's placeholder, so both are
    // replaced.
    usage.replace(named.first(), QStringLiteral("qvt"))
        .replace(QStringLiteral("<executable_name>"), QStringLiteral("qvt"));
    // Help wins over the version, and both win over the parser's own errors: --help beside an
    // unknown option still prints the help with exit status 0. Only an error in the window
    // system's options or their values comes before them.
    if (special.isEmpty() && parser.isSet(help)) {
        verdict.kind = Tcommand_line_verdict::Tkind::exit_ok;
        verdict.out = utf8(usage);
    } else if (special.isEmpty() && parser.isSet(version)) {
        verdict.kind = Tcommand_line_verdict::Tkind::exit_ok;
        verdict.out = "qvt " QVT_VERSION "\n";
    } else {
        QString what;
        if (!special.isEmpty())
            what = special;
        else if (!parsed)
            what = parser.errorText();
        else if (parser.positionalArguments().size() > (parser.isSet(QStringLiteral("month")) ? 1 : 0))
            what = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().join(QLatin1Char(' ')));
        // The rows run only on a line that parsed, so after an earlier error the command and its
        // options keep their defaults.
        if (what.isEmpty()) {
            for (const Toption_row& row : rows)
                if (row.take) row.take(parser, row.option, verdict.options);
            what = conflicts(parser, verdict.options, wait_value);
            // Converted even when conflicts() has just refused the value; the verdict is then a
            // usage error. Without a number the default of 90 stays.
            if (!wait_value.isNull()) verdict.options.wait_seconds = wait_value.toDouble();
        }
        // With no complaint the verdict keeps its initial kind, run. Otherwise the reason goes
        // first and the full usage follows.
        if (!what.isEmpty()) {
            verdict.kind = Tcommand_line_verdict::Tkind::exit_usage;
            verdict.err = utf8(QStringLiteral("qvt: %1\n").arg(what)) + utf8(usage);
        }
    }
    return verdict;
}

// Help and version fill only out, a usage error only err, and a run neither, so an empty text
// simply prints nothing.
void print_verdict(const Tcommand_line_verdict& verdict) {
    std::fputs(verdict.out.c_str(), stdout);
    std::fputs(verdict.err.c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
}
