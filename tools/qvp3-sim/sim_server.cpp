/*
 * Plays the server end of QVP3: accepts clients, answers their commands and simulates one line
 * shared by them all. Commands arrive through handle_command, which changes the calling client's
 * state or the line's. The line goes closed, dialing, established, closing and back to closed,
 * with single-shot timers ending the dialing and closing phases. Client states have to be updated
 * before a status is pushed, because each packet is built from the state at that moment. Log-out,
 * disconnect and going offline all pass through leave_line, which decides whether the line must
 * hang up.
 */
#include "tools/qvp3-sim/sim_server.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTcpSocket>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/qvp3-sim/sim_describe.h"

namespace {

// How long stop() waits for clients to take their last packets.
constexpr int stop_grace_ms = 2000;
// Room for a burst of connections before the kernel drops them (it caps the value at
// net.core.somaxconn); Qt's default of 50 made a burst wait for SYN retransmissions.
constexpr int listen_backlog = 4096;
// Out of descriptors with nobody leaving (something else may free one): try again this often.
constexpr int accept_retry_ms = 1000;

struct Tcaller {
    const char* number;
    const char* msn;
    const char* service;
};
// Sample calls that send_call goes through in order, starting over after the last entry.
constexpr std::array<Tcaller, 4> callers{{
    {"030 4455667", "4711", "TEL"},
    {"089 1234567", "4712", "FAX"},
    {"0171 9876543", "4711", "TEL"},
    {"unknown", "4713", "DAT"},
}};

}  // namespace

Tsim_server::Tsim_server(const Tsim_options& options, const Tsim_log& log, QObject* parent)
    : QObject(parent), options_(options), log_(log), traffic_(options.seed.value_or(std::random_device{}())) {
    // These four fire once per start. The traffic and calls timers are left repeating.
    for (QTimer* t : {&dial_timer_, &hangup_timer_, &stop_deadline_, &accept_retry_timer_})
        t->setSingleShot(true);
    connect(&dial_timer_, &QTimer::timeout, this, &Tsim_server::line_up);
    connect(&hangup_timer_, &QTimer::timeout, this, &Tsim_server::line_closed);
    connect(&traffic_timer_, &QTimer::timeout, this, &Tsim_server::send_traffic);
    connect(&calls_timer_, &QTimer::timeout, this, &Tsim_server::send_call);
    connect(&stop_deadline_, &QTimer::timeout, this, [this] {
        log_.line(0, "clients did not close in time; exiting");
        QCoreApplication::quit();
    });
    connect(&accept_retry_timer_, &QTimer::timeout, this, &Tsim_server::resume_accepting);
    server_.setListenBacklogSize(listen_backlog);
    // Only the interval is set here; line_up starts the timer and start_hangup stops it. The calls
    // timer below runs from construction on, whatever the line does.
    traffic_timer_.setInterval(milliseconds(options_.traffic_interval));
    if (options_.calls_seconds > 0) calls_timer_.start(milliseconds(options_.calls_seconds));
}

// Rounds to the nearest millisecond instead of cutting off: 0.0016 s gives 1.6 and so 2 ms. The
// result must fit an int, which limits a delay to about 2.1 million seconds.
int Tsim_server::milliseconds(double seconds) { return static_cast<int>(std::lround(seconds * 1000.0)); }

bool Tsim_server::listen(QString& error) {
    if (server_.listen(options_.listen_host, options_.listen_port)) {
        // The server only listens; accepting is done here, where a failed accept (no
        // descriptor free) can be seen and waited out. Qt's own accept hides that error and
        // keeps polling the socket, which then spins.
        server_.pauseAccepting();
        accept_notifier_ = std::make_unique<QSocketNotifier>(server_.socketDescriptor(), QSocketNotifier::Read);
        connect(accept_notifier_.get(), &QSocketNotifier::activated, this, &Tsim_server::accept_connections);
        return true;
    }
    error = QStringLiteral("cannot listen on %1:%2: %3")
                .arg(options_.listen_host.toString())
                .arg(options_.listen_port)
                .arg(server_.errorString());
    return false;
}

// IPv6 hosts get brackets so that the port stays distinguishable, as in [::1]:16007. The port is
// read from the socket, so listening on port 0 shows the one the system picked.
QString Tsim_server::address_text() const {
    const QHostAddress a = server_.serverAddress();
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? "[" + a.toString() + "]" : a.toString();
    return QStringLiteral("%1:%2").arg(host).arg(server_.serverPort());
}

void Tsim_server::accept_connections() {
    const int listener = static_cast<int>(server_.socketDescriptor());
    // Takes every waiting connection in one go, until accept4 reports an empty queue. The notifier
    // is checked on each round because pausing disables it and stop() destroys it.
    while (accept_notifier_ && accept_notifier_->isEnabled()) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // These errors concern an interrupted call or one connection that failed while queued;
            // the next one may still be good. Errors other than these and an empty queue lead to a
            // pause.
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            pause_accepting(errno);
            return;
        }
        if (stopping_) {
            ::close(fd);
            continue;
        }
        auto* socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(fd)) {
            delete socket;
            ::close(fd);
            continue;
        }
        // The server is the connection's parent, and the connection stays listed until
        // connection_closed removes it. Ids count up and are not reused after a client leaves.
        connections_.push_back(new Tsim_connection(next_id_++, socket, options_, log_, *this, this));
    }
}

void Tsim_server::pause_accepting(int error) {
    // The listening socket stays readable while connections wait, so with no descriptor to
    // take them the next poll would wake at once: wait for a client to leave instead.
    accept_notifier_->setEnabled(false);
    // The retry covers the case where the descriptor is freed by something other than a leaving
    // client, which would not call resume_accepting.
    accept_retry_timer_.start(accept_retry_ms);
    if (accept_pause_logged_) return;
    accept_pause_logged_ = true;
    Tsim_log::always(QStringLiteral("cannot accept at %1 clients (%2): new connections wait until one leaves")
                         .arg(connections_.size())
                         .arg(QString::fromLocal8Bit(std::strerror(error))));
}

// Reached from the retry timer and from each closed connection, so it does nothing unless
// accepting is really paused. If accept4 fails again, accept_connections pauses anew and the timer
// starts over.
void Tsim_server::resume_accepting() {
    if (!accept_notifier_ || accept_notifier_->isEnabled() || stopping_) return;
    accept_retry_timer_.stop();
    accept_notifier_->setEnabled(true);
    accept_connections();
}

// Ends the simulator: sends `farewell` to each client (0 sends none), lets queued bytes go out,
// and quits when the last connection has closed or the grace time is over. A second call has no
// effect.
void Tsim_server::stop(int32_t farewell) {
    if (stopping_) return;
    // Set before anything is closed, so that commands still arriving are dropped and
    // connection_closed does not resume accepting.
    stopping_ = true;
    // The notifier goes before the socket it watches, so it never polls a closed descriptor.
    accept_notifier_.reset();
    server_.close();
    for (QTimer* t : {&dial_timer_, &hangup_timer_, &traffic_timer_, &calls_timer_, &accept_retry_timer_})
        t->stop();
    if (connections_.isEmpty()) {
        QCoreApplication::quit();
        return;
    }
    stop_deadline_.start(stop_grace_ms);
    // Loops over a copy, since connection_closed removes entries from connections_ and would upset
    // the iteration if a close were reported during the loop.
    for (Tsim_connection* c : QList(connections_)) {
        if (farewell != 0) c->send(farewell, std::nullopt);
        c->close_after_flush();
    }
}

void Tsim_server::connection_closed(Tsim_connection& c) {
    // Must come first: if this client was the last on the line, the hangup starts here and the
    // remaining clients are told. deleteLater below keeps the object alive until control returns
    // to the event loop, for callers still using it.
    log_out(c);
    connections_.removeOne(&c);
    c.deleteLater();
    resume_accepting();  // its descriptor is free again
    if (stopping_ && connections_.isEmpty()) QCoreApplication::quit();
}

// --- commands -------------------------------------------------------------------------

void Tsim_server::handle_command(Tsim_connection& c, const Tqvp3& packet) {
    const int32_t command = packet.header().command();
    if (stopping_) return;
    // Connect, login and disconnect work without a login; the second switch is reached only by
    // logged-in clients.
    switch (command) {
    case cmd_connect:
        c.send(cmd_login_request, std::nullopt,
               [this](auto p) { p.login_request().set_encryption(options_.login_type); });
        return;
    case cmd_login: on_login(c, packet); return;
    case cmd_disconnect:
        // The client stays connected and keeps its login and its place on the line, as if the
        // command had not come.
        if (options_.silent_disconnect) {
            log_.line(c.id(), "    ignored (--silent-disconnect)");
            return;
        }
        log_out(c);
        c.close_after_flush();
        return;
    default: break;
    }
    if (!c.logged_in) {
        log_.line(c.id(), "    not logged in: ignored");
        return;
    }
    switch (command) {
    case cmd_online: on_online(c); return;
    case cmd_offline: on_offline(c); return;
    // The number is the channel count wanted for the whole line, not a change to it.
    case cmd_channel2_on: on_channel(c, 2); return;
    case cmd_channel2_off: on_channel(c, 1); return;
    case cmd_status_request: on_status_request(c); return;
    case cmd_refresh: push_status(c); return;
    case cmd_connected: return;
    case cmd_shutdown:
        log_.line(0, [&] { return QStringLiteral("shutdown requested by #%1").arg(c.id()); });
        // The client that asked gets the farewell too, as do clients that are not logged in.
        stop(cmd_terminated);
        return;
    default: log_.line(c.id(), "    not a client command: ignored"); return;
    }
}

// The packet must use the configured login type. Type 4 then passes without a look at name or
// password, type 1 needs a user with both equal, and other types are refused.
bool Tsim_server::credentials_good(const Tqvp3& packet) const {
    const auto login = packet.payload().login();
    if (login.encryption() != options_.login_type) return false;
    if (login.encryption() == 4) return true;
    if (login.encryption() != 1) return false;  // types the simulator cannot check
    for (const Tsim_user& u : options_.users) {
        if (login.name() == std::string_view(u.name.constData(), static_cast<size_t>(u.name.size())) &&
            login.password() == std::string_view(u.password.constData(), static_cast<size_t>(u.password.size())))
            return true;
    }
    return false;
}

// A rejected login also ends an earlier successful one on the same connection, which can hang up
// the line. The connection stays open, so the client may try again.
void Tsim_server::on_login(Tsim_connection& c, const Tqvp3& packet) {
    if (!credentials_good(packet)) {
        log_.line(c.id(), "    login rejected");
        log_out(c);
        c.send(cmd_auth_failed, std::nullopt);
        return;
    }
    log_.line(c.id(), "    logged in");
    // A repeated login keeps the present state: a client that is online stays online.
    if (!c.logged_in) c.client_state = cs_connected;
    c.logged_in = true;
    push_status(c);
}

void Tsim_server::on_online(Tsim_connection& c) {
    if (c.client_state == cs_online || c.client_state == cs_dialing) {
        push_status(c);
        return;
    }
    // The line is already up, so the client joins at once and nobody else needs to be told.
    if (line_state_ == ls_established) {
        c.client_state = cs_online;
        push_status(c);
        return;
    }
    // Closed, dialing or closing: this client waits for the line; a closing line redials.
    c.client_state = cs_dialing;
    // start_dialing sends the status to all logged-in clients, this one included, so only the
    // other branch sends it here. On a closing line the state cs_dialing is what makes line_closed
    // dial again.
    if (line_state_ == ls_closed)
        start_dialing();
    else
        push_status(c);
}

void Tsim_server::on_offline(Tsim_connection& c) {
    if (c.client_state != cs_online && c.client_state != cs_dialing) {
        push_status(c);
        return;
    }
    // With two clients online, the first to leave becomes cs_connected and the line stays up; the
    // second becomes cs_hanging_up and start_hangup reports it to everyone.
    leave_line(c, cs_hanging_up);
    // The last one has seen the hangup begin; anyone else simply leaves the line.
    if (c.client_state == cs_connected) push_status(c);
}

void Tsim_server::on_channel(Tsim_connection& c, int32_t channels) {
    // A second channel needs a line that is up and a client that is online on it; a client merely
    // logged in is refused.
    if (options_.fail_channel || line_state_ != ls_established || c.client_state != cs_online) {
        c.send(cmd_channel_failed, status_of(c));
        return;
    }
    if (channels_ == channels) {
        push_status(c);
        return;
    }
    // The channels belong to the shared line, so a change by one client is reported to all. A
    // request for the present count, answered above, concerns only the sender.
    channels_ = channels;
    push_status_to_all();
}

void Tsim_server::on_status_request(Tsim_connection& c) {
    // Counted in place: with many clients a list built per request costs more than the rest.
    qsizetype registered = 0, online = 0;
    for (const Tsim_connection* x : connections_) {
        if (!x->logged_in) continue;
        ++registered;
        if (x->client_state == cs_online) ++online;
    }
    // Clients still dialing count as registered but not online: with four logged in, one online
    // and one dialing, the report says 4 and 1.
    c.send(cmd_status_report, status_of(c), [&](auto p) {
        p.status_report().set_clients_registered(static_cast<uint16_t>(registered));
        p.status_report().set_clients_online(static_cast<uint16_t>(online));
    });
}

// --- the line ---------------------------------------------------------------------------

bool Tsim_server::anyone_on_line(const Tsim_connection* except) const {
    // A dialing client counts as well, so one still waiting keeps the line from being hung up.
    // Passing nullptr leaves nobody out.
    return std::any_of(connections_.begin(), connections_.end(), [except](const Tsim_connection* x) {
        return x != except && (x->client_state == cs_online || x->client_state == cs_dialing);
    });
}

void Tsim_server::leave_line(Tsim_connection& c, uint32_t state_if_last) {
    if (c.client_state != cs_online && c.client_state != cs_dialing) return;
    // Only the last user of a line that is dialing or up hangs it up; a line already
    // closing goes down anyway.
    const bool last = !anyone_on_line(&c) && (line_state_ == ls_dialing || line_state_ == ls_established);
    // Set before start_hangup, whose status packets already carry the new state.
    c.client_state = last ? state_if_last : cs_connected;
    if (last) start_hangup();
}

void Tsim_server::log_out(Tsim_connection& c) {
    // Cleared first so that a hangup started by leave_line sends this client no status. The state
    // is set again at the end because leave_line gives cs_connected when others remain, and does
    // nothing for a client not on the line.
    c.logged_in = false;
    leave_line(c, cs_server_found);
    c.client_state = cs_server_found;
}

// Records and logs the change but sends nothing; callers push the status once the client states
// fit the new line state.
void Tsim_server::set_line(uint32_t state, int32_t channels) {
    line_state_ = state;
    channels_ = channels;
    log_.line(0, [&] { return QStringLiteral("line state %1, %2 channel(s)").arg(state).arg(channels); });
}

// The client that wants the line must be in cs_dialing already, both for the status sent here and
// for line_up to find it.
void Tsim_server::start_dialing() {
    set_line(ls_dialing, 0);
    dial_timer_.start(milliseconds(options_.dial_seconds));
    push_status_to_all();
}

void Tsim_server::line_up() {
    set_line(ls_established, 1);
    // Everyone who asked while the line was dialing goes online together, before the status goes
    // out.
    for (Tsim_connection* c : connections_)
        if (c->client_state == cs_dialing) c->client_state = cs_online;
    // Online time and traffic figures begin anew with each call; the first report follows one full
    // interval later.
    online_clock_.start();
    traffic_.restart();
    traffic_timer_.start();
    push_status_to_all();
}

void Tsim_server::start_hangup() {
    // A hangup can come while still dialing; without this stop, line_up would later bring up a
    // line that is closing.
    dial_timer_.stop();
    traffic_timer_.stop();
    // The channel count is kept while closing and drops to 0 only in line_closed.
    set_line(ls_closing, channels_);
    hangup_timer_.start(milliseconds(options_.hangup_seconds));
    push_status_to_all();
}

void Tsim_server::line_closed() {
    set_line(ls_closed, 0);
    // Clients in cs_dialing are left alone: they asked for the line during the hangup and are
    // found by the check below.
    for (Tsim_connection* c : connections_)
        if (c->client_state == cs_hanging_up) c->client_state = cs_connected;
    if (anyone_on_line(nullptr))
        start_dialing();  // someone asked to go online while closing
    else
        push_status_to_all();
}

// --- reports ----------------------------------------------------------------------------

void Tsim_server::send_traffic() {
    // Whole seconds, rounded down: 5999 ms gives 5.
    const auto secs = static_cast<int32_t>(online_clock_.elapsed() / 1000);
    // Drawn once per tick, so all clients see the same figures; only the client state in the
    // header differs. Logged-in clients that are not online receive them too.
    const Ttraffic_figures r = traffic_.next(options_.traffic_interval, secs);
    for (Tsim_connection* c : logged_in()) {
        c->send(cmd_traffic, status_of(*c), [&r](auto p) {
            auto t = p.traffic();
            t.set_down_rate(r.down_rate);
            t.set_down_rate_l(r.down_rate_l);
            t.set_down_bytes(r.down_bytes);
            t.set_up_rate(r.up_rate);
            t.set_up_rate_l(r.up_rate_l);
            t.set_up_bytes(r.up_bytes);
            t.set_online_secs(r.online_secs);
        });
    }
}

void Tsim_server::send_call() {
    // The remainder picks the entry: counts 0 to 3 take the four callers in turn, and 4 begins
    // again with the first.
    const Tcaller& caller = callers[static_cast<size_t>(call_count_++) % callers.size()];
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray time = now.toString(QStringLiteral("HH:mm")).toLatin1();
    const QByteArray date = now.toString(QStringLiteral("dd.MM.yy")).toLatin1();
    const QByteArray channel = line_state_ == ls_established ? "B2" : "B1";
    for (Tsim_connection* c : logged_in()) {
        c->send(cmd_incoming_call, status_of(*c), [&](auto p) {
            auto call = p.call();
            call.set_text_0(caller.number);
            call.set_text_20(QByteArray("MSN ").append(caller.msn).toStdString());
            call.set_text_49(caller.service);
            call.set_text_53(channel.toStdString());
            call.set_text_57(time.toStdString());
            call.set_text_40(date.toStdString());
        });
    }
}

// Joins the client's own state with the line state and channel count that all clients share.
Tsim_status Tsim_server::status_of(const Tsim_connection& c) const { return {c.client_state, line_state_, channels_}; }

void Tsim_server::push_status(Tsim_connection& c) { c.send(1004, status_of(c)); }

void Tsim_server::push_status_to_all() {
    for (Tsim_connection* c : logged_in())
        push_status(*c);
}

// Returns a separate list, so sending to its members stays sound even if a connection is removed
// from connections_ meanwhile; the removed object itself lives on until the event loop runs.
QList<Tsim_connection*> Tsim_server::logged_in() const {
    QList<Tsim_connection*> out;
    for (Tsim_connection* c : connections_)
        if (c->logged_in) out.push_back(c);
    return out;
}
