/*
 * Turns the argument list into a filled Tsim_options, or into a message and an exit code.
 * QCommandLineParser splits the arguments according to Tnamed_options; parse_listen and
 * parse_users then take apart the structured values, and Treader converts the numbers and checks
 * their ranges. An absent option leaves its field as Tsim_options initialised it. Values go into a
 * local Tsim_options that is returned once no error is recorded, so a caller never receives
 * half-read options.
 */
#include "tools/qvp3-sim/sim_options.h"

#include <QCommandLineParser>
#include <limits>

namespace {

// Printed by --help, after decoding as UTF-8. It restates behaviour coded in the server and
// defaults held in Tsim_options, so a change there needs a matching change here.
const char* const description = R"(A QVP3 server simulator: the peer for demos and end-to-end tests.

Behaviour:
  cmd_connect        answered with cmd_login_request naming --login-type.
  cmd_login          type 1: the name and password must match one --user (no
                     --user: every type-1 login fails); type 4: no credentials
                     needed; the record must name the requested type. A good
                     login gets a status packet (client 3); a bad one
                     cmd_auth_failed.
  cmd_online         client 4 and line 1 (dialing), after --dial-seconds client 5,
                     line 2, 1 channel. A line that is already up is joined at once.
  cmd_offline        the last client on the line: client 6 and line 4 (closing),
                     after --hangup-seconds client 3 and line 0; any other client
                     leaves at once (client 3, the line stays up).
  cmd_channel2_on/off  2 or 1 channels while the line is up and the client online;
                     otherwise (or with --fail-channel) cmd_channel_failed.
  cmd_status_request cmd_status_report: clients logged in and online.
  cmd_refresh        a header packet (code 1004) carrying the status.
  cmd_shutdown       cmd_terminated to every client, then the simulator exits.
  cmd_disconnect     the connection is closed (the client leaves the line).
  Commands other than connect, login and disconnect are ignored before login.
  While the line is up every logged-in client gets cmd_traffic each
  --traffic-interval seconds: bursts of traffic alternate with idle spells of
  4 to 6 reports, so a client's automatic hangup can be seen at work. Every
  state change is pushed to each logged-in client as a 1004 packet with status.
  Every client packet with a code up to 2999 (cmd_ack excepted) is acknowledged;
  the client's acknowledgements are expected the same way, and a missing one
  (after --ack-seconds) or one that names nothing sent is logged.

Bad input: a stream that does not begin with the magic is resynchronised (bytes
are skipped up to the next magic) and logged; a packet of another version is
acknowledged, logged and ignored, as are unknown codes. The client stays
connected; other clients are not affected. A client that does not read its data
(over 1 MiB queued) is dropped.

Log: one line per packet in and out on standard output (passwords appear as
their length only). The first line is always "listening on HOST:PORT".
Out of file descriptors, it says so once (even with --quiet) and takes the
waiting connections as clients leave.
SIGINT/SIGTERM send cmd_disconnect to every client, close them and exit.)";

// Keeps each option as a member, so sim_parse_options asks for it by member instead of repeating
// its name as a string. The defaults quoted in the help texts are prose: the parser is given none,
// and the effective ones are the initialisers in Tsim_options.
struct Tnamed_options {
    QCommandLineOption listen{"listen", "Listen on HOST:PORT (default 127.0.0.1:16007; port 0 picks a free one).",
                              "HOST:PORT"};
    QCommandLineOption allow_remote{"allow-remote", "Allow a listening address that is not loopback."};
    QCommandLineOption login_type{"login-type", "Encryption type named in cmd_login_request (default 1).", "N"};
    QCommandLineOption user{"user",
                            "Accept this type-1 login (repeatable). Other users can read it in the process list: use "
                            "test credentials only.",
                            "NAME:PASSWORD"};
    QCommandLineOption dial{"dial-seconds", "Time from dialing to online (default 2).", "SECONDS"};
    QCommandLineOption hangup{"hangup-seconds", "Time from closing to closed (default 1).", "SECONDS"};
    QCommandLineOption traffic{"traffic-interval", "Time between traffic reports (default 3).", "SECONDS"};
    QCommandLineOption calls{"calls", "Send an incoming call report at this interval (default: none).", "SECONDS"};
    QCommandLineOption ack{"ack-seconds", "Log a packet the client has not acknowledged within this time (default 4).",
                           "SECONDS"};
    QCommandLineOption fail_channel{"fail-channel", "Answer cmd_channel2_on/off with cmd_channel_failed."};
    QCommandLineOption no_ack{"no-ack", "Never acknowledge this command code (repeatable).", "CODE"};
    QCommandLineOption version{"version", "Protocol version sent in every packet (default 30).", "N"};
    QCommandLineOption bad_magic{"bad-magic-every", "Every Nth packet sent on a connection has a wrong magic.", "N"};
    QCommandLineOption split{"split", "Send every packet in random pieces of 1 to 7 bytes, 1 to 4 ms apart."};
    QCommandLineOption refuse{
        "refuse", "Acknowledge this command code, then answer it with cmd_refused instead of acting (repeatable).",
        "CODE"};
    QCommandLineOption silent_disconnect{"silent-disconnect", "Ignore the client's cmd_disconnect."};
    QCommandLineOption quiet{"quiet", "Log nothing but the listening line (and running out of descriptors)."};
    QCommandLineOption seed{"seed", "Seed for the random pieces and traffic figures.", "N"};

    // Feeds the parser. An option missing from this list would be rejected as unknown on the
    // command line, even though its member exists.
    QList<QCommandLineOption> all() const {
        return {listen,       allow_remote, login_type, user,      dial,  hangup, traffic,           calls, ack,
                fail_channel, no_ack,       version,    bad_magic, split, refuse, silent_disconnect, quiet, seed};
    }
};

// Accumulates the first error met while reading values.
class Treader {
public:
    // Keeps a reference, so the parser must outlive the reader and must have parsed the arguments
    // before a value is read.
    explicit Treader(const QCommandLineParser& p) : p_(p) {}
    QString error;

    // Leaves `out` alone when the option is absent or bad. The cast follows the range check, so
    // `low` and `high` must themselves fit in T.
    template <typename T>
    void integer(const QCommandLineOption& o, T& out, long long low, long long high) {
        if (!p_.isSet(o)) return;
        if (const auto v = parse_integer(o, p_.value(o), low, high)) out = static_cast<T>(*v);
    }
    void seconds(const QCommandLineOption& o, double& out, double low) {
        if (!p_.isSet(o)) return;
        bool ok = false;
        const double v = p_.value(o).toDouble(&ok);
        if (!ok || !(v >= low) || v > 86400.0)
            fail(o, p_.value(o), QString("a number of seconds from %1 to 86400").arg(low));
        else
            out = v;
    }
    // Reads every occurrence of a repeatable option. Duplicates collapse in the set, and a bad
    // value records an error while the remaining ones are still read.
    void codes(const QCommandLineOption& o, QSet<int32_t>& out) {
        for (const QString& text : p_.values(o)) {
            const auto v = parse_integer(o, text, std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max());
            if (v) out.insert(static_cast<int32_t>(*v));
        }
    }
    // Returns nothing for text that is not a decimal integer or lies outside the inclusive range,
    // and records why. For example, "--version 70000" against 0 to 65535 gives: --version "70000":
    // expected a whole number from 0 to 65535.
    std::optional<long long> parse_integer(const QCommandLineOption& o, const QString& text, long long low,
                                           long long high) {
        bool ok = false;
        const long long v = text.toLongLong(&ok);
        if (ok && v >= low && v <= high) return v;
        fail(o, text, QString("a whole number from %1 to %2").arg(low).arg(high));
        return std::nullopt;
    }
    void fail(const QCommandLineOption& o, const QString& text, const QString& expected) {
        // The first error wins, so the user sees the earliest one in reading order and later
        // failures do not overwrite it.
        if (error.isEmpty()) error = QString("--%1 \"%2\": expected %3.").arg(o.names().first(), text, expected);
    }

private:
    const QCommandLineParser& p_;
};

// "HOST:PORT", the host an address ("[::1]" for IPv6) or "localhost".
QString parse_listen(const QString& text, bool allow_remote, Tsim_options& out) {
    // The last colon separates the port because an IPv6 host has colons of its own: "[::1]:16007"
    // splits into "[::1]" and "16007", and the brackets are then dropped. A colon at position 0
    // means an empty host and is refused like a missing one.
    const qsizetype colon = text.lastIndexOf(':');
    if (colon <= 0) return QString("--listen \"%1\": expected HOST:PORT.").arg(text);
    QString host = text.left(colon);
    if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535) return QString("--listen \"%1\": the port must be 0 to 65535.").arg(text);
    // "localhost" is the one name accepted; it is mapped here and no name lookup takes place.
    // Other text that is not an address leaves `address` null.
    QHostAddress address(host == "localhost" ? QString("127.0.0.1") : host);
    if (address.isNull()) return QString("--listen \"%1\": \"%2\" is not an IP address.").arg(text, host);
    if (!address.isLoopback() && !allow_remote)
        return QString("--listen \"%1\": refusing to listen on a non-loopback address without --allow-remote.")
            .arg(text);
    // `out` is written after every check has passed, so a refused value leaves the default address
    // and port in place.
    out.listen_host = address;
    out.listen_port = static_cast<uint16_t>(port);
    return {};
}

QString parse_users(const QStringList& values, QList<Tsim_user>& out) {
    for (const QString& v : values) {
        // The first colon separates here, so a password may contain colons but a name may not:
        // "demo:a:b" is the name "demo" with the password "a:b". "demo:" is accepted with an empty
        // password.
        const qsizetype colon = v.indexOf(':');
        // The value is not echoed: it holds a password.
        if (colon <= 0) return QStringLiteral("--user: expected NAME:PASSWORD with a non-empty name.");
        // Stored as local 8-bit bytes, the form in which the server compares them with a login
        // packet.
        out.push_back({v.left(colon).toLocal8Bit(), v.mid(colon + 1).toLocal8Bit()});
    }
    return {};
}

}  // namespace

// Exit code 2 marks an error and 0 marks --help or success. Callers tell success from --help by
// whether options are present, not by the code.
Tsim_parse_result sim_parse_options(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(description));
    const QCommandLineOption help = parser.addHelpOption();
    const Tnamed_options named;
    parser.addOptions(named.all());
    // parse() reports a failure to its caller, where process() would print it and end the program
    // itself.
    if (!parser.parse(arguments)) return {std::nullopt, parser.errorText() + "\n", 2};
    // Tested before positional arguments and values, so --help still works beside a bad value; an
    // unknown option has already failed above.
    if (parser.isSet(help)) return {std::nullopt, parser.helpText(), 0};
    if (!parser.positionalArguments().isEmpty())
        return {std::nullopt, QString("unexpected argument \"%1\"\n").arg(parser.positionalArguments().first()), 2};

    Tsim_options o;
    Treader r(parser);
    QString error;
    // --allow-remote has an effect only together with --listen, as the default address is
    // loopback.
    if (parser.isSet(named.listen))
        error = parse_listen(parser.value(named.listen), parser.isSet(named.allow_remote), o);
    if (error.isEmpty()) error = parse_users(parser.values(named.user), o.users);
    // The numeric options are read even if `error` is already set. Their first failure stays in
    // r.error and is used further down only when the listen address and the users were good.
    r.integer(named.login_type, o.login_type, 0, std::numeric_limits<uint32_t>::max());
    r.seconds(named.dial, o.dial_seconds, 0.0);
    r.seconds(named.hangup, o.hangup_seconds, 0.0);
    r.seconds(named.traffic, o.traffic_interval, 0.01);
    r.seconds(named.calls, o.calls_seconds, 0.01);
    r.seconds(named.ack, o.ack_seconds, 0.01);
    r.integer(named.version, o.version, 0, 65535);
    // The lower bound is 1 because 0 stands for "never" and is reached by leaving the option out.
    // The 0.01 minimum of --calls works the same way.
    r.integer(named.bad_magic, o.bad_magic_every, 1, std::numeric_limits<int>::max());
    r.codes(named.no_ack, o.no_ack);
    r.codes(named.refuse, o.refuse);
    // The seed is optional rather than 0 by default, so "--seed 0" is a real, repeatable seed and
    // differs from giving none.
    if (parser.isSet(named.seed)) {
        uint32_t seed = 0;
        r.integer(named.seed, seed, 0, std::numeric_limits<uint32_t>::max());
        o.seed = seed;
    }
    // Nothing read so far counts until this point: on an error the partly filled `o` is dropped.
    if (error.isEmpty()) error = r.error;
    if (!error.isEmpty()) return {std::nullopt, error + "\n", 2};
    o.fail_channel = parser.isSet(named.fail_channel);
    o.split = parser.isSet(named.split);
    o.silent_disconnect = parser.isSet(named.silent_disconnect);
    o.quiet = parser.isSet(named.quiet);
    return {std::move(o), {}, 0};
}
