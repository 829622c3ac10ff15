// Capacity of qvp3-sim: a burst of connections, status exchanges per second with many
// clients logged in, and what happens when the simulator runs out of file descriptors.
// A plain program over POSIX sockets, so that the client side stays cheap next to the
// simulator. Usage: bench_sim_capacity [PATH-TO-QVP3-SIM] [--clients N] [--fd-limit N]
// [--seconds S]. Loopback only.

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "protocol/qvp3.h"

namespace {

using Tclock = std::chrono::steady_clock;

double seconds_since(Tclock::time_point t) { return std::chrono::duration<double>(Tclock::now() - t).count(); }

// --- the simulator process -------------------------------------------------------------

struct Tsim {
    // Stays -1 until the fork; the destructor kills and reaps only a positive pid.
    pid_t pid = -1;
    int out = -1;  // its standard output
    uint16_t port = 0;
    // All output read so far: start_sim takes the port from its first line, and descriptor_limit
    // later counts the refusals in it.
    std::string log;

    // Reads what the simulator has written so far (non-blocking).
    void drain() {
        char buf[65536];
        // Ends when the empty pipe gives -1 or the closed one gives 0. It relies on the O_NONBLOCK
        // that start_sim sets; on a blocking pipe the last read would hang.
        for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;)
            log.append(buf, static_cast<size_t>(n));
    }
    // User and system time used so far, from fields 14 and 15 of the process's stat line. They
    // count clock ticks: at 100 ticks a second, 250 and 50 give 3.0 s. Callers subtract two
    // readings to get the use over a stretch of time.
    double cpu_seconds() const {
        std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
        std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The second field is the program's name in parentheses and may itself hold spaces or a
        // ")". Splitting therefore starts after the last ")", at field 3.
        std::istringstream rest(all.substr(all.rfind(')') + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && rest >> field; ++i) {
            if (i == 14) utime = std::stoll(field);
            if (i == 15) stime = std::stoll(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    size_t open_descriptors() const {
        const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
        size_t n = 0;
        if (FILE* p = ::popen(("ls " + dir + " | wc -l").c_str(), "r")) {
            if (std::fscanf(p, "%zu", &n) != 1) n = 0;
            ::pclose(p);
        }
        return n;
    }
    // The object owns the process and the pipe. Waiting after the kill reaps the child, so no
    // zombie stays behind between two simulators.
    ~Tsim() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0) ::close(out);
    }
};

// Starts the simulator on 127.0.0.1 with a free port and at most `fd_limit` descriptors.
bool start_sim(Tsim& sim, const std::string& path, std::vector<std::string> args, rlim_t fd_limit) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return false;
    // The path goes first because it becomes the child's argv[0]; the caller's options follow the
    // listen address.
    args.insert(args.begin(), {path, "--listen", "127.0.0.1:0"});
    sim.pid = ::fork();
    // In the child: it dies with its parent, its standard output becomes the pipe, and the exit
    // with 127 is reached only if execv fails.
    if (sim.pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        // The hard limit is lowered together with the soft one, so that the simulator cannot
        // simply raise its own limit again.
        const rlimit limit{fd_limit, fd_limit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        // execv finds the end of the arguments by this null pointer. The others point into the
        // strings of args, which must stay unchanged until then.
        argv.push_back(nullptr);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    sim.out = pipe_fds[0];
    const Tclock::time_point start = Tclock::now();
    // Waits up to 5 s for one whole line, looking at the clock at least every 100 ms. A child that
    // ends early gives a read of 0 and stops the wait, which works only because the parent has
    // closed its own copy of the write end.
    while (sim.log.find('\n') == std::string::npos && seconds_since(start) < 5) {
        pollfd p{sim.out, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) {
            char buf[256];
            const ssize_t n = ::read(sim.out, buf, sizeof buf);
            if (n <= 0) break;
            sim.log.append(buf, static_cast<size_t>(n));
        }
    }
    ::fcntl(sim.out, F_SETFL, O_NONBLOCK);
    const std::string prefix = "listening on 127.0.0.1:";
    if (sim.log.rfind(prefix, 0) != 0) return false;
    sim.port = static_cast<uint16_t>(std::stoi(sim.log.substr(prefix.size())));
    return true;
}

// --- raw clients -------------------------------------------------------------------------

struct Tclient {
    // -1 once closed; pump passes over such a client.
    int fd = -1;
    bool connected = false;
    // Bytes received but not yet cut into packets.
    std::vector<uint8_t> in;
    // 0 until the login request arrives, 1 after it, 2 once logged in. descriptor_limit goes no
    // further than 1.
    int stage = 0;
    Tclock::time_point since;
    // Negative while unanswered, which keeps the client out of the percentiles.
    double answer_seconds = -1;
};

// Builds the packet in a zeroed buffer of the largest size, so fields that neither the header nor
// `fill` sets go out as zero. Only the size belonging to the command is sent.
void send_packet(Tclient& c, int32_t command, const std::function<void(qvp3::Tpayload_view<uint8_t>)>& fill = {}) {
    uint8_t p[Tqvp3_supp::max_packet_size()] = {};
    qvp3::Theader_view<uint8_t> h(p);
    h.set_magic(qvp3::magic);
    h.set_version(qvp3::version);
    h.set_command(command);
    h.set_line_no(1);
    if (fill) fill(qvp3::Tpayload_view<uint8_t>(p));
    [[maybe_unused]] const ssize_t n = ::send(c.fd, p, static_cast<size_t>(Tqvp3_supp::size_of(command)), MSG_NOSIGNAL);
}

void send_ack(Tclient& c, int32_t code) {
    send_packet(c, cmd_ack, [code](auto p) { p.ack().set_acked_command(code); });
}

// Opens n non-blocking connections at once.
std::vector<Tclient> open_clients(uint16_t port, size_t n) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<Tclient> clients(n);
    for (Tclient& c : clients) {
        // Non-blocking, so connect returns before the handshake is over and the whole burst starts
        // without waiting for any single client. pump finds out later how each attempt ended.
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        c.since = Tclock::now();
        ::connect(c.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    return clients;
}

void close_client(Tclient& c) {
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
}

// Runs until `done` or `seconds` pass: connects complete (`on_connect`), packets are cut
// from what arrives and handed to `on_packet` (server packets up to 2999 are acknowledged
// first, as a client does).
void pump(Tsim& sim, std::vector<Tclient>& clients, double seconds, const std::function<bool()>& done,
          const std::function<void(Tclient&)>& on_connect,
          const std::function<void(Tclient&, qvp3::Theader_view<const uint8_t>, const uint8_t*)>& on_packet) {
    // Both lists are rebuilt each round because clients connect and close in between. owners[i]
    // belongs to fds[i], and its pointers hold only as long as the callbacks do not resize
    // `clients`.
    std::vector<pollfd> fds;
    std::vector<Tclient*> owners;
    const Tclock::time_point start = Tclock::now();
    while (seconds_since(start) < seconds && !done()) {
        fds.clear();
        owners.clear();
        // The simulator's log too, so that a full pipe never holds it up.
        fds.push_back({sim.out, POLLIN, 0});
        // The log's slot has no client; the loop below skips it and drain reads it.
        owners.push_back(nullptr);
        for (Tclient& c : clients) {
            if (c.fd < 0) continue;
            // A pending connect reports its end as writable. Once connected, only input is of
            // interest: a socket that is nearly always writable would make every poll return at
            // once.
            fds.push_back({c.fd, static_cast<short>(c.connected ? POLLIN : POLLOUT), 0});
            owners.push_back(&c);
        }
        // The 50 ms limit brings the loop back to its time and `done` checks even when nothing
        // arrives.
        if (::poll(fds.data(), fds.size(), 50) <= 0) {
            sim.drain();
            continue;
        }
        for (size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0 || owners[i] == nullptr) continue;
            Tclient& c = *owners[i];
            if (!c.connected) {
                // Writable means only that the attempt is over; SO_ERROR tells whether it
                // succeeded.
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err != 0) {
                    close_client(c);
                    continue;
                }
                c.connected = true;
                on_connect(c);
                continue;
            }
            uint8_t buf[8192];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n <= 0) {
                // 0 is an orderly close by the simulator. EAGAIN and EINTR leave the connection as
                // it was, to be tried again in a later round.
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) close_client(c);
                continue;
            }
            c.in.insert(c.in.end(), buf, buf + n);
            size_t at = 0;
            // TCP keeps no packet borders, so a read may end inside a packet. If 100 bytes hold a
            // packet of 36 and the start of one of 72, the first is handed on and the other 64
            // bytes wait for the next read.
            while (c.in.size() - at >= static_cast<size_t>(qvp3::header_size)) {
                const qvp3::Theader_view<const uint8_t> h(c.in.data() + at);
                const auto size = static_cast<size_t>(Tqvp3_supp::size_of(h.command()));
                if (c.in.size() - at < size) break;
                // An acknowledgement is never acknowledged itself, or the two sides could go on
                // answering each other.
                if (h.command() <= qvp3::last_acked_code && h.command() != cmd_ack) send_ack(c, h.command());
                on_packet(c, h, c.in.data() + at);
                at += size;
            }
            // Erased once per read, after the loop, because the views given to on_packet point
            // into this buffer.
            c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(at));
        }
        sim.drain();
    }
}

// Sorts its own copy and takes the value at q times the count, at most the last one: of 1000
// values, 0.99 takes index 990 and 1.0 takes index 999.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// --- the measurements ------------------------------------------------------------------

struct Tsettings {
    std::string sim_path = QVP3_SIM_PATH;
    // Used by exchange_table only; descriptor_limit derives its number of clients from fd_limit.
    size_t clients = 1000;
    // Applies to the simulator in descriptor_limit; exchange_table gives its own a limit of 65536.
    rlim_t fd_limit = 1024;
    // Length of each exchange measurement; the other waits are fixed.
    double seconds = 3;
};

// A burst of connections, each sending cmd_connect once it is up: how long until the
// simulator answers each with its login request; then everyone logs in (type 4).
bool burst_and_log_in(Tsim& sim, std::vector<Tclient>& clients, bool report) {
    // Taken before the sockets are opened, so each answer time counts from the start of the whole
    // burst and not from the client's own connect.
    const Tclock::time_point burst = Tclock::now();
    // The vector passed in matters only for its size; its elements are replaced here.
    clients = open_clients(sim.port, clients.size());
    size_t logged_in = 0;
    pump(
        sim, clients, 30, [&] { return logged_in == clients.size(); }, [](Tclient& c) { send_packet(c, cmd_connect); },
        [&](Tclient& c, auto h, const uint8_t*) {
            // The stage lets a repeated login request neither overwrite the time nor cause a
            // second login.
            if (h.command() == cmd_login_request && c.stage == 0) {
                c.answer_seconds = seconds_since(burst);
                c.stage = 1;
                send_packet(c, cmd_login, [](auto p) { p.login().set_encryption(4); });
            } else if (c.stage == 1 && h.command() != cmd_ack && h.has_status() != 0 && h.client_state() == 3) {
                // Leaving stage 1 makes later status packets of this client count no more, so
                // logged_in can end the pump exactly at the number of clients.
                c.stage = 2;
                ++logged_in;
            }
        });
    std::vector<double> answers;
    size_t slow = 0;
    for (const Tclient& c : clients) {
        if (c.answer_seconds < 0) continue;
        answers.push_back(c.answer_seconds);
        if (c.answer_seconds > 1.0) ++slow;
    }
    if (report) {
        std::printf(
            "burst of %zu connections: %zu answered, %zu logged in; answer median %.1f ms, p99 %.1f ms, "
            "max %.1f ms; %zu later than 1 s\n",
            clients.size(), answers.size(), logged_in, 1000 * percentile(answers, 0.5),
            1000 * percentile(answers, 0.99), 1000 * percentile(answers, 1.0), slow);
    }
    return logged_in == clients.size();
}

// Every client keeps one cmd_status_request outstanding; an exchange is the request, its
// acknowledgement and the cmd_status_report (acknowledged in turn).
void exchanges(Tsim& sim, std::vector<Tclient>& clients, double seconds, const char* label) {
    // Expects clients that are already logged in. The first request of each starts its chain, and
    // every report counted sends the next one, so the load follows the simulator's own speed.
    long long count = 0;
    for (Tclient& c : clients)
        send_packet(c, cmd_status_request);
    // Only the difference to this reading is reported, which leaves out the start and the logins.
    const double cpu0 = sim.cpu_seconds();
    const Tclock::time_point start = Tclock::now();
    pump(
        sim, clients, seconds, [] { return false; }, [](Tclient&) {},
        [&](Tclient& c, auto h, const uint8_t*) {
            if (h.command() != cmd_status_report) return;
            ++count;
            send_packet(c, cmd_status_request);
        });
    const double wall = seconds_since(start);
    const double cpu = sim.cpu_seconds() - cpu0;
    // For example, 60000 exchanges in 3 s with 1.5 s of CPU print as 20000 a second, 50 % and 25
    // us each.
    std::printf("%-8s %zu clients: %9.0f status exchanges/s, simulator CPU %5.1f %%, %6.1f us CPU per exchange\n",
                label, clients.size(), static_cast<double>(count) / wall, 100 * cpu / wall,
                count > 0 ? 1e6 * cpu / static_cast<double>(count) : 0.0);
}

void exchange_table(const Tsettings& s) {
    // Each round has a fresh simulator, ended by its destructor before the next one starts. The
    // burst is reported for the quiet round only; comparing the two exchange lines shows the cost
    // of logging.
    for (const bool quiet : {true, false}) {
        Tsim sim;
        std::vector<std::string> args{"--login-type", "4"};
        if (quiet) args.push_back("--quiet");
        if (!start_sim(sim, s.sim_path, args, 65536)) {
            std::printf("cannot start %s\n", s.sim_path.c_str());
            return;
        }
        std::vector<Tclient> clients(s.clients);
        // The measurement goes on regardless, so its figures then come from fewer active clients
        // than the line states.
        if (!burst_and_log_in(sim, clients, quiet)) std::printf("(not every client logged in)\n");
        exchanges(sim, clients, s.seconds, quiet ? "--quiet" : "logging");
        for (Tclient& c : clients)
            close_client(c);
    }
}

// More clients than descriptors: how many the simulator holds, whether it spins while
// full, and whether it takes waiting clients once some leave.
void descriptor_limit(const Tsettings& s) {
    Tsim sim;
    if (!start_sim(sim, s.sim_path, {"--login-type", "4", "--quiet"}, s.fd_limit)) {
        std::printf("cannot start %s\n", s.sim_path.c_str());
        return;
    }
    // With the default limit of 1024 this opens 1224 connections.
    std::vector<Tclient> clients = open_clients(sim.port, static_cast<size_t>(s.fd_limit) + 200);
    size_t answered = 0;
    Tclock::time_point last_answer = Tclock::now();
    // Counts answers, not connections: the kernel can complete a handshake that the simulator has
    // not accepted, so only a login request proves that a client was taken.
    const auto on_packet = [&](Tclient& c, auto h, const uint8_t*) {
        if (h.command() == cmd_login_request && c.stage == 0) {
            c.stage = 1;
            ++answered;
            last_answer = Tclock::now();
        }
    };
    // Until nobody new has been answered for 4 s (a connection the backlog dropped comes back
    // with a SYN retransmission after 1, 3, 7 ... s).
    pump(
        sim, clients, 60, [&] { return seconds_since(last_answer) > 4; },
        [](Tclient& c) { send_packet(c, cmd_connect); }, on_packet);
    // Kept apart because `answered` goes on growing in the pumps below.
    const size_t held = answered;
    const double cpu0 = sim.cpu_seconds();
    const Tclock::time_point idle = Tclock::now();
    // Two seconds without new requests from the clients: a simulator that retries accept in a
    // tight loop would show here as high CPU use.
    pump(
        sim, clients, 2, [] { return false; }, [](Tclient&) {}, on_packet);
    const double cpu_full = 100 * (sim.cpu_seconds() - cpu0) / seconds_since(idle);
    const size_t descriptors = sim.open_descriptors();
    size_t left = 0;
    for (Tclient& c : clients) {
        // Only answered clients are closed, since they are the ones known to occupy a descriptor.
        // At most 20 leave, fewer if fewer were held.
        if (c.stage == 1 && left < 20) {
            close_client(c);
            ++left;
        }
    }
    // Ends early once as many were newly answered as have left: with 1000 held and 20 gone, at
    // 1020.
    pump(
        sim, clients, 3, [&] { return answered >= held + left; }, [](Tclient&) {}, on_packet);
    sim.drain();
    size_t lines = 0;
    // Stepping one character past each match keeps find from returning the same one for ever.
    for (size_t at = 0; (at = sim.log.find("cannot accept", at)) != std::string::npos; ++at)
        ++lines;
    std::printf(
        "descriptor limit %llu, %zu clients: %zu held (%zu descriptors open), simulator CPU while full "
        "%.1f %%; after %zu left, %zu waiting clients taken; %zu log line(s) saying it cannot accept\n",
        static_cast<unsigned long long>(s.fd_limit), clients.size(), held, descriptors, cpu_full, left, answered - held,
        lines);
    for (Tclient& c : clients)
        close_client(c);
}

}  // namespace

int main(int argc, char** argv) {
    Tsettings s;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option given last without its value matches no branch below and ends in the usage
        // text with status 2.
        const bool has_value = i + 1 < argc;
        if (a == "--clients" && has_value)
            s.clients = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--fd-limit" && has_value)
            s.fd_limit = std::strtoul(argv[++i], nullptr, 10);
        else if (a == "--seconds" && has_value)
            s.seconds = std::strtod(argv[++i], nullptr);
        else if (!a.empty() && a[0] != '-')
            s.sim_path = a;
        else {
            std::fprintf(stderr, "usage: %s [QVP3-SIM] [--clients N] [--fd-limit N] [--seconds S]\n", argv[0]);
            return 2;
        }
    }
    // The clients need descriptors of their own.
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    // A process may raise its soft limit up to the hard one without privileges. The simulators get
    // their own limits after the fork.
    own.rlim_cur = own.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &own);
    // An ignored signal stays ignored across fork and execv, so the simulators start with SIGPIPE
    // ignored too.
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("simulator: %s\n", s.sim_path.c_str());
    exchange_table(s);
    descriptor_limit(s);
    return 0;
}
