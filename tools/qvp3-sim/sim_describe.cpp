/*
 * Turns a packet into one line of log text. sim_describe_packet joins the command's name, notes on
 * an unexpected magic or version, the payload fields of selected commands and the status fields.
 * The views read the caller's bytes in place, so the span must hold at least a whole header. Names
 * and call texts pass through quoted before they reach the line.
 */
#include "tools/qvp3-sim/sim_describe.h"

#include <string_view>

#include "protocol/qvp3.h"

namespace {

using Theader = qvp3::Theader_view<const uint8_t>;
using Tpayload = qvp3::Tpayload_view<const uint8_t>;

// Texts come from the peer: anything outside printable ASCII is shown as \xNN so that a
// hostile name cannot forge log lines or send terminal escapes.
QString quoted(std::string_view text) {
    QString out = QStringLiteral("\"");
    for (const char c : text) {
        // char may be signed, so a byte such as 0xE9 would be negative and fail to print as two
        // digits. A newline becomes \x0A; quotes and backslashes are escaped as well, so that the
        // closing quote and the escapes stay unambiguous.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '"' && c != '\\')
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x") + QString::number(u, 16).rightJustified(2, QLatin1Char('0')).toUpper();
    }
    return out + QLatin1Char('"');
}

QString status_fields(const Theader& h) {
    if (h.has_status() == 0) return {};
    // The line number is mentioned only when it differs from 1, the value the simulator itself
    // sends, so usual packets stay short.
    const QString line = h.line_no() == 1 ? QString() : QStringLiteral(" (line #%1)").arg(h.line_no());
    return QStringLiteral(" [client %1, line %2, %3 ch%4]")
        .arg(h.client_state())
        .arg(h.line_state())
        .arg(h.channels())
        .arg(line);
}

QString traffic_fields(const Tpayload& p) {
    const auto t = p.traffic();
    return QStringLiteral(" down=%1/%2 B/s total %3 up=%4/%5 B/s total %6 online %7s")
        .arg(t.down_rate())
        .arg(t.down_rate_l())
        .arg(t.down_bytes())
        .arg(t.up_rate())
        .arg(t.up_rate_l())
        .arg(t.up_bytes())
        .arg(t.online_secs());
}

QString call_fields(const Tpayload& p) {
    const auto c = p.call();
    // All six texts go into a single arg() call, which replaces the placeholders in one pass. With
    // chained calls, a "%2" inside a peer's text would be taken for a placeholder, as quoted
    // leaves percent signs alone.
    return QStringLiteral(" %1 -> %2: %3 %4 %5 %6")
        .arg(quoted(c.text_0()), quoted(c.text_20()), quoted(c.text_49()), quoted(c.text_53()), quoted(c.text_57()),
             quoted(c.text_40()));
}

// A command without a case here adds nothing, so its line shows just the name and the status
// fields. The login case gives the password's length and must never print its text.
QString payload_fields(int32_t command, const Tpayload& p) {
    switch (command) {
    case cmd_login: {
        const auto l = p.login();
        return QStringLiteral(" enc=%1 name=%2 password=<%3 chars>")
            .arg(l.encryption())
            .arg(quoted(l.name()))
            .arg(l.password().size());
    }
    case cmd_login_request: return QStringLiteral(" enc=%1").arg(p.login_request().encryption());
    case cmd_status_report:
        return QStringLiteral(" registered=%1 online=%2")
            .arg(p.status_report().clients_registered())
            .arg(p.status_report().clients_online());
    case cmd_ack: return QStringLiteral(" acked=") + sim_command_name(p.ack().acked_command());
    case cmd_traffic: return traffic_fields(p);
    case cmd_incoming_call: return call_fields(p);
    default: return {};
    }
}

}  // namespace

QString sim_command_name(int32_t command) {
    switch (command) {
    case cmd_login: return QStringLiteral("cmd_login");
    case cmd_online: return QStringLiteral("cmd_online");
    case cmd_offline: return QStringLiteral("cmd_offline");
    case cmd_status_request: return QStringLiteral("cmd_status_request");
    case cmd_shutdown: return QStringLiteral("cmd_shutdown");
    case cmd_connect: return QStringLiteral("cmd_connect");
    case cmd_connected: return QStringLiteral("cmd_connected");
    case cmd_channel2_on: return QStringLiteral("cmd_channel2_on");
    case cmd_channel2_off: return QStringLiteral("cmd_channel2_off");
    case cmd_refresh: return QStringLiteral("cmd_refresh");
    case cmd_auth_failed: return QStringLiteral("cmd_auth_failed");
    case 1002: return QStringLiteral("header_1002");
    case cmd_status_report: return QStringLiteral("cmd_status_report");
    case 1004: return QStringLiteral("header_1004");
    case cmd_login_request: return QStringLiteral("cmd_login_request");
    case cmd_refused: return QStringLiteral("cmd_refused");
    case cmd_channel_failed: return QStringLiteral("cmd_channel_failed");
    case cmd_ack: return QStringLiteral("cmd_ack");
    case cmd_disconnect: return QStringLiteral("cmd_disconnect");
    case cmd_traffic: return QStringLiteral("cmd_traffic");
    case cmd_terminated: return QStringLiteral("cmd_terminated");
    case cmd_incoming_call: return QStringLiteral("cmd_incoming_call");
    default: return QStringLiteral("code_%1").arg(command);
    }
}

QString sim_describe_packet(std::span<const uint8_t> packet) {
    const Theader h(packet.data());
    QString out = sim_command_name(h.command());
    // Padded to eight hex digits, so a magic of 0x1F reads 0x0000001f.
    if (h.magic() != qvp3::magic) out += QStringLiteral(" (magic 0x%1)").arg(h.magic(), 8, 16, QLatin1Char('0'));
    if (h.version() != qvp3::version) out += QStringLiteral(" (version %1)").arg(h.version());
    // The payload is read only when the span covers the full size for this command; a shorter one
    // would be read past its end. Such a packet is still described by its header.
    if (packet.size() >= static_cast<size_t>(Tqvp3_supp::size_of(h.command())))
        out += payload_fields(h.command(), Tpayload(packet.data()));
    return out + status_fields(h);
}
