/*
 * Runs the simulator as a child process and speaks to it over a plain socket, both served by the
 * test's own event loop. The process side collects standard output into a log and takes the port
 * from its first line. The client side appends what it reads to a pending buffer, cuts packets
 * from it, acknowledges them and queues them for the waiting methods. Nothing is read or
 * acknowledged unless one of those waits is running.
 */
#include "tests/sim/sim_harness.h"

#include <QTest>
#include <csignal>
#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace simtest {

bool Tpacket::is_status(uint32_t client, uint32_t line, int32_t channels) const {
    const auto h = header();
    // An acknowledgement never counts, even with status in its header. The parameter `line` is
    // compared with the line's state; the line number must be 1.
    return command() != cmd_ack && h.has_status() != 0 && h.client_state() == client && h.line_no() == 1 &&
           h.line_state() == line && h.channels() == channels;
}

// --- the simulator process ---------------------------------------------------------------

Tsim_process::Tsim_process(const QStringList& arguments, int descriptor_limit) {
    // The slot runs only while events are processed, so log() can lag behind until a wait or
    // wait_exit() has drained the pipe.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                     [this] { log_ += process_.readAllStandardOutput(); });
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that crashes must not leave its simulator behind.
    process_.setChildProcessModifier([descriptor_limit] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (descriptor_limit > 0) {
            // Soft and hard limit are set alike, so an unprivileged simulator cannot raise its own
            // limit again.
            const rlimit limit{static_cast<rlim_t>(descriptor_limit), static_cast<rlim_t>(descriptor_limit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    // The caller's arguments come last, so that a --listen among them overrides the default one.
    process_.start(QStringLiteral(QVP3_SIM_PATH), QStringList{"--listen", "127.0.0.1:0"} + arguments);
    const QByteArray prefix = "listening on 127.0.0.1:";
    (void)QTest::qWaitFor([&] { return log_.contains('\n') || !running(); }, wait_ms);
    const QByteArray first = log_.left(log_.indexOf('\n'));
    if (first.startsWith(prefix)) port_ = static_cast<uint16_t>(first.mid(prefix.size()).toUInt());
}

Tsim_process::~Tsim_process() {
    if (running()) terminate();
}

void Tsim_process::pause(bool paused) {
    // A stopped process does not act on SIGTERM until it is continued; terminate() on a paused
    // simulator would wait out its limit and then kill it.
    if (running()) ::kill(static_cast<pid_t>(process_.processId()), paused ? SIGSTOP : SIGCONT);
}

int Tsim_process::wait_exit(int timeout_ms) {
    (void)QTest::qWaitFor([&] { return !running(); }, timeout_ms);
    // Both a timeout and a crash give -1; running() tells them apart, as terminate() does.
    if (running()) return -1;
    log_ += process_.readAllStandardOutput();
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

int Tsim_process::terminate() {
    process_.terminate();  // SIGTERM to this process's pid
    const int code = wait_exit();
    if (code == -1 && running()) {
        process_.kill();
        process_.waitForFinished(wait_ms);
    }
    return code;
}

// --- the raw client ------------------------------------------------------------------------

bool Traw_client::connect_to(uint16_t port) {
    socket_.connectToHost(QStringLiteral("127.0.0.1"), port);
    return QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, wait_ms);
}

void Traw_client::send(int32_t command, const std::function<void(qvp3::Tpayload_view<uint8_t>)>& fill,
                       uint16_t version) {
    Tqvp3 p;
    // Payload fields that `fill` leaves alone go out as zeros.
    std::memset(p.data(), 0, static_cast<size_t>(p.capacity()));
    p.fill_header();
    p.header().set_version(version);
    p.header().set_command(command);
    p.header().set_line_no(1);
    if (fill) fill(p.payload());
    // Only the command's own size is sent, not the buffer's full capacity.
    socket_.write(reinterpret_cast<const char*>(p.data()), Tqvp3_supp::size_of(command));
    socket_.flush();
}

void Traw_client::send_raw(const QByteArray& bytes) {
    socket_.write(bytes);
    socket_.flush();
}

void Traw_client::send_login(uint32_t encryption, std::string_view name, std::string_view password) {
    send(cmd_login, [&](auto p) {
        p.login().set_encryption(encryption);
        p.login().set_name(name);
        p.login().set_password(password);
    });
}

void Traw_client::pump() {
    const QByteArray data = socket_.readAll();
    if (data.isEmpty()) return;
    ++reads;
    pending_ += data;
    // The size depends on the command, so a full header is needed first. An incomplete packet
    // stays in pending_ for the next call.
    while (pending_.size() >= qvp3::header_size) {
        Tpacket p;
        std::memcpy(p.bytes.data(), pending_.constData(), qvp3::header_size);
        p.size = Tqvp3_supp::size_of(p.command());
        if (pending_.size() < p.size) break;
        std::memcpy(p.bytes.data(), pending_.constData(), static_cast<size_t>(p.size));
        pending_.remove(0, p.size);
        ++packets_read;
        // Acknowledging an acknowledgement is excluded, since two such peers would answer each
        // other forever. The answer goes out when the packet is cut, before a test takes it from
        // the queue.
        if (auto_ack && p.command() <= qvp3::last_acked_code && p.command() != cmd_ack) {
            const int32_t code = p.command();
            send(cmd_ack, [code](auto payload) { payload.ack().set_acked_command(code); });
        }
        ready_.push_back(p);
    }
}

std::optional<Tpacket> Traw_client::next(int timeout_ms) {
    (void)QTest::qWaitFor(
        [&] {
            pump();
            return !ready_.empty();
        },
        timeout_ms);
    if (ready_.empty()) return std::nullopt;
    Tpacket p = ready_.front();
    ready_.pop_front();
    return p;
}

std::optional<Tpacket> Traw_client::wait_for(const std::function<bool(const Tpacket&)>& match, int timeout_ms) {
    // One deadline covers the whole search, so a stream of other packets cannot prolong it.
    // Packets passed over do not return to the queue: a later wait will not find them, and the
    // order of waits matters.
    skipped.clear();
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        const auto p = next(static_cast<int>(deadline.remainingTime()));
        if (!p) break;
        if (match(*p)) return p;
        skipped.push_back(*p);
    }
    return std::nullopt;
}

std::optional<Tpacket> Traw_client::wait_for_command(int32_t command, int timeout_ms) {
    return wait_for([command](const Tpacket& p) { return p.command() == command; }, timeout_ms);
}

std::optional<Tpacket> Traw_client::wait_for_status(uint32_t client, uint32_t line, int32_t channels, int timeout_ms) {
    return wait_for([=](const Tpacket& p) { return p.is_status(client, line, channels); }, timeout_ms);
}

bool Traw_client::log_in(uint32_t encryption, std::string_view name, std::string_view password) {
    send(cmd_connect);
    if (!wait_for_command(cmd_login_request)) return false;
    send_login(encryption, name, password);
    // Client state 3 is enough whatever the line does, so a login while the line is up also
    // succeeds. A rejected login returns false only after the timeout.
    return wait_for([](const Tpacket& p) {
               return p.command() != cmd_ack && p.header().has_status() != 0 && p.header().client_state() == 3;
           })
        .has_value();
}

bool Traw_client::wait_closed(int timeout_ms) {
    return QTest::qWaitFor(
        [&] {
            // Reading goes on while waiting, so packets sent before the close are still queued for
            // next().
            pump();
            return socket_.state() == QAbstractSocket::UnconnectedState;
        },
        timeout_ms);
}

}  // namespace simtest
