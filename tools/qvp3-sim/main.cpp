// qvp3-sim: a QVP3 server simulator for demos and end-to-end tests. See --help.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "tools/qvp3-sim/sim_log.h"
#include "tools/qvp3-sim/sim_options.h"
#include "tools/qvp3-sim/sim_server.h"

namespace {

// Self-pipe: the handler only writes a byte; the event loop does the rest.
int signal_pipe[2] = {-1, -1};

extern "C" void on_signal(int) {
    // A signal handler may call only async-signal-safe functions: write() is one, while logging
    // and Qt calls are not.
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(signal_pipe[1], &byte, 1);
}

bool install_signal_handlers() {
    // The pair has to exist before the handlers are registered, or an early signal would write to
    // descriptor -1. on_signal writes to end 1 and the notifier in main reads end 0.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0) return false;
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &sa, nullptr) == 0 && ::sigaction(SIGTERM, &sa, nullptr) == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const Tsim_parse_result parsed = sim_parse_options(QCoreApplication::arguments());
    // Without options the program ends here: exit code 0 prints the message as it is to stdout,
    // while another code adds the program's name and uses stderr.
    if (!parsed.options) {
        const QString text = parsed.exit_code == 0 ? parsed.message : QStringLiteral("qvp3-sim: ") + parsed.message;
        std::fputs(text.toLocal8Bit().constData(), parsed.exit_code == 0 ? stdout : stderr);
        return parsed.exit_code;
    }
    const Tsim_options& options = *parsed.options;
    if (!install_signal_handlers()) {
        std::fputs("qvp3-sim: cannot install the signal handlers\n", stderr);
        return 1;
    }
    const Tsim_log log(options.quiet);
    Tsim_server server(options, log);
    QString error;
    if (!server.listen(error)) {
        std::fprintf(stderr, "qvp3-sim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    Tsim_log::always(QStringLiteral("listening on ") + server.address_text());

    // The rest of the signal's work runs here, in the event loop, where Qt calls are allowed. One
    // byte is read per activation; if several signals came in, the bytes left over activate the
    // notifier again.
    QSocketNotifier notifier(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &server, [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(signal_pipe[0], &byte, 1);
        log.line(0, "signal received: closing the clients");
        server.stop(cmd_disconnect);
    });
    return QCoreApplication::exec();
}
