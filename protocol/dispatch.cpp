#include "protocol/dispatch.h"

#include <array>
#include <string>

#include "platform/shown_text.h"
#include "protocol/autohangup_monitor.h"
#include "protocol/format.h"
#include "settings/settings.h"

namespace {

constexpr std::string_view server_caption = QVT_TEXT("qvt", "QVR message");

std::string decimal(int64_t value) { return std::to_string(value); }

}  // namespace

Tdispatch::Tdispatch(const Tdispatch_links& links)
    : links_(links), login_(links.settings, links.queue, links.app, links.login_dialog) {}

void Tdispatch::dispatch(const Tqvp3& packet) {
    // The state machine's effects may run a nested event loop (automatic online); the
    // packet's bytes stay as they are meanwhile, since no second receive loop can start.
    take_status(packet);

    switch (packet.header().command()) {
    case cmd_auth_failed:
        if (links_.events) links_.events->server_refused(Tserver_refusal::login);
        links_.closer.close_connection();
        server_message(QVT_TEXT("qvt", "Authentication failed.\nCheck your username and password."));
        break;
    case cmd_status_report: status_report(packet); break;
    case cmd_login_request: login_.handle_request(packet.payload().login_request().encryption()); break;
    case cmd_refused:
        if (links_.events) links_.events->server_refused(Tserver_refusal::command);
        server_message(QVT_TEXT("qvt", "Server refused to execute your previous command."));
        links_.closer.close_connection();
        break;
    case cmd_channel_failed:
        // The connection stays up: reading must go on while the user reads this.
        links_.app.bring_to_front();
        links_.app.notice_box(QVT_TEXT("qvt", "ISDN channel operation failed."), server_caption);
        break;
    case cmd_disconnect: links_.closer.close_connection(); break;
    case cmd_traffic: traffic_report(packet); break;
    case cmd_terminated:
        links_.app.bring_to_front();
        server_message(QVT_TEXT("qvt", "Server was terminated cleanly right now!"));
        links_.closer.close_connection();
        break;
    case cmd_incoming_call: incoming_call(packet); break;
    default: break;  // only the header's status fields count
    }
}

void Tdispatch::take_status(const Tqvp3& packet) {
    const auto header = packet.header();
    if (header.has_status() == 0) return;
    links_.state.set_client_state(header.client_state());
    if (header.line_no() == links_.runtime.line_no) {
        links_.state.set_line_state(header.line_state());
        links_.state.set_channel_count(header.channels());
    }
}

void Tdispatch::status_report(const Tqvp3& packet) {
    const auto report = packet.payload().status_report();
    const auto header = packet.header();
    // The header's two fields are shown whatever has_status and line_no say.
    links_.server_status.set_label(Tsrvstat_label::lb_regged, decimal(report.clients_registered()));
    links_.server_status.set_label(Tsrvstat_label::lb_online, decimal(report.clients_online()));
    links_.server_status.set_label(Tsrvstat_label::lb_constatus, decimal(header.line_state()));
    links_.server_status.set_label(Tsrvstat_label::lb_channels, decimal(header.channels()));
}

void Tdispatch::traffic_report(const Tqvp3& packet) {
    const auto t = packet.payload().traffic();
    Ttraffic_view& view = links_.traffic;
    view.set_label(Ttraffic_label::lb_up, decimal(t.up_rate()));
    view.set_label(Ttraffic_label::lb_tup, decimal(t.up_bytes() / 1024));
    view.set_label(Ttraffic_label::lb_down, decimal(t.down_rate()));
    view.set_label(Ttraffic_label::lb_tdown, decimal(t.down_bytes() / 1024));
    std::array<char, 14> hms{};
    format_hms(t.online_secs(), hms);
    view.set_online_time(hms.data());
    view.set_label(Ttraffic_label::lb_upl, decimal(t.up_rate_l()));
    view.set_label(Ttraffic_label::lb_downl, decimal(t.down_rate_l()));
    view.set_bar(Ttraffic_bar::pb_down, bar_position(t.down_rate(), links_.settings.maxtput));
    view.set_bar(Ttraffic_bar::pb_up, bar_position(t.up_rate(), links_.settings.maxtput));
    const Ttraffic_figures figures{t.down_rate(), t.down_rate_l(), t.down_bytes(), t.up_rate(),
                                   t.up_rate_l(), t.up_bytes(),    t.online_secs()};
    links_.state.set_traffic(figures);
    // After the state took the figures: the mini display shows what the state holds.
    links_.minidisp.sync_values();
    if (links_.events) links_.events->traffic_report(figures);

    if (links_.state.autohangup_on()) {
        const Tautohangup_outcome outcome = evaluate_autohangup(figures, *links_.settings.autohangup, links_.runtime,
                                                                links_.state.client_state(), links_.queue);
        if (links_.events) links_.events->autohangup_evaluated(outcome);
    }
    // The monthly budget hangs up the same way, on its own switch.
    if (links_.budget && links_.budget->hangup_due(figures, links_.state.client_state()))
        links_.queue.enqueue(cmd_offline, nullptr, 0, Tcommand_origin::provoked);  // asked again by each report
}

void Tdispatch::incoming_call(const Tqvp3& packet) {
    const auto c = packet.payload().call();
    std::string line;
    line.append(c.text_0()).append(" -> ").append(c.text_20()).append(": ");
    line.append(c.text_49()).append(" ").append(c.text_53()).append(" ");
    line.append(c.text_57()).append(" ").append(c.text_40());

    links_.traffic.append_call(line);
    links_.traffic.select_call(links_.traffic.call_count() - 1);
    links_.traffic.set_label(Ttraffic_label::lb_calls, decimal(links_.traffic.call_count()));
    if (links_.events) links_.events->incoming_call(line);

    if (links_.settings.showisdn) {
        // Not modal: a box that held up the receive loop would hold up the traffic reports
        // and with them the automatic hangup, and the line would stay up at the user's cost.
        links_.app.bring_to_front();
        links_.app.notice_box(line, QVT_TEXT("qvt", "QVT, incoming isdn call"));
    }
}

void Tdispatch::server_message(std::string_view text) { links_.app.message_box(text, server_caption); }
