#pragma once
// Bytes on the wire for the tests: compared as bytes, but printed packet by packet with the
// header and payload fields decoded, so that a failing comparison says which packet and
// which field differ instead of showing two long byte lists.

#include <cstdint>
#include <iomanip>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/qvp3.h"

namespace qvp3_test {

// A byte vector in all but how GoogleTest prints it.
struct Twire : std::vector<uint8_t> {
    using std::vector<uint8_t>::vector;
    Twire() = default;
    Twire(std::vector<uint8_t> bytes) : std::vector<uint8_t>(std::move(bytes)) {}
};

inline const char* command_name(int32_t code) {
    switch (code) {
    case cmd_login: return "cmd_login";
    case cmd_online: return "cmd_online";
    case cmd_offline: return "cmd_offline";
    case cmd_status_request: return "cmd_status_request";
    case cmd_shutdown: return "cmd_shutdown";
    case cmd_connect: return "cmd_connect";
    case cmd_connected: return "cmd_connected";
    case cmd_channel2_on: return "cmd_channel2_on";
    case cmd_channel2_off: return "cmd_channel2_off";
    case cmd_refresh: return "cmd_refresh";
    case cmd_auth_failed: return "cmd_auth_failed";
    case cmd_status_report: return "cmd_status_report";
    case cmd_login_request: return "cmd_login_request";
    case cmd_refused: return "cmd_refused";
    case cmd_channel_failed: return "cmd_channel_failed";
    case cmd_ack: return "cmd_ack";
    case cmd_disconnect: return "cmd_disconnect";
    case cmd_traffic: return "cmd_traffic";
    case cmd_terminated: return "cmd_terminated";
    case cmd_incoming_call: return "cmd_incoming_call";
    default: return "code";
    }
}

inline void print_code(int32_t code, std::ostream& out) { out << command_name(code) << "(" << code << ")"; }

inline void print_hex(std::span<const uint8_t> bytes, std::ostream& out) {
    const auto flags = out.flags();
    for (size_t i = 0; i < bytes.size(); ++i)
        out << (i ? " " : "") << std::hex << std::setw(2) << std::setfill('0') << int(bytes[i]);
    out.flags(flags);
}

// The fields of the payload that the command's layout gives; the others as bytes.
inline void print_payload(int32_t code, std::span<const uint8_t> packet, std::ostream& out) {
    const qvp3::Tpayload_view<const uint8_t> p(packet.data());
    switch (code) {
    case cmd_ack:
        out << " acked ";
        print_code(p.ack().acked_command(), out);
        return;
    case cmd_login:
        // The password's length only: a test's output is no place for one, even a fake.
        out << " encryption " << p.login().encryption() << " name \"" << p.login().name() << "\" password of "
            << p.login().password().size() << " characters";
        return;
    case cmd_login_request: out << " encryption " << p.login_request().encryption(); break;
    case cmd_status_report:
        out << " registered " << p.status_report().clients_registered() << " online "
            << p.status_report().clients_online();
        return;
    case cmd_traffic: {
        const auto t = p.traffic();
        out << " down " << t.down_rate() << "/" << t.down_rate_l() << " " << t.down_bytes() << " bytes, up "
            << t.up_rate() << "/" << t.up_rate_l() << " " << t.up_bytes() << " bytes, " << t.online_secs() << " s";
        return;
    }
    case cmd_incoming_call: {
        const auto c = p.call();
        out << " \"" << c.text_0() << "\" \"" << c.text_20() << "\" \"" << c.text_40() << "\" \"" << c.text_49()
            << "\" \"" << c.text_53() << "\" \"" << c.text_57() << "\"";
        return;
    }
    default: break;
    }
    if (packet.size() > size_t(qvp3::payload_offset)) {
        out << " payload ";
        print_hex(packet.subspan(qvp3::payload_offset), out);
    }
}

// One line per packet; what does not start a whole packet is shown as bytes.
inline std::string describe(std::span<const uint8_t> bytes) {
    std::ostringstream out;
    size_t at = 0;
    while (at < bytes.size()) {
        const auto rest = bytes.subspan(at);
        out << "\n  @" << at << " ";
        if (rest.size() < size_t(qvp3::header_size)) {
            out << "a part of a header: ";
            print_hex(rest, out);
            break;
        }
        const qvp3::Theader_view<const uint8_t> h(rest.data());
        const size_t size = size_t(Tqvp3_supp::size_of(h.command()));
        if (h.magic() != qvp3::magic || h.version() != qvp3::version) {
            out << "no packet (magic " << std::hex << h.magic() << std::dec << ", version " << h.version() << "): ";
            print_hex(rest, out);
            break;
        }
        print_code(h.command(), out);
        out << " status " << h.has_status() << " client " << h.client_state() << " line " << h.line_no() << "/"
            << h.line_state() << " channels " << h.channels();
        if (rest.size() < size) {
            out << ", cut short at " << rest.size() << " of " << size << " bytes: ";
            print_hex(rest.subspan(qvp3::header_size), out);
            break;
        }
        print_payload(h.command(), rest.first(size), out);
        at += size;
    }
    return std::to_string(bytes.size()) + " bytes" + out.str();
}

// Found by GoogleTest through the argument's namespace.
inline void PrintTo(const Twire& wire, std::ostream* out) { *out << describe(wire); }

}  // namespace qvp3_test
