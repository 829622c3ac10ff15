/*
 * A signal reaches on_signal_ in two steps: on_exit_signal writes to pipe_fds, then the event loop
 * wakes drain through the notifier. The pipe is process-wide because a signal handler is given no
 * object. One Texit_signals at a time can therefore use it.
 */
#include "app/exit_signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipe_fds[2] = {-1, -1};
constexpr int exit_signal_numbers[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void on_exit_signal(int) {
    // The interrupted code may still need errno, which write can change.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(pipe_fds[1], &byte, 1);  // full pipe: one is enough
    errno = saved;
}

}  // namespace

Texit_signals::Texit_signals(std::function<void()> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then the defaults stay
    notifier_ = std::make_unique<QSocketNotifier>(pipe_fds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &Texit_signals::drain);
    struct sigaction action {};
    action.sa_handler = on_exit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : exit_signal_numbers)
        ::sigaction(number, &action, nullptr);
}

Texit_signals::~Texit_signals() {
    // Back to the defaults first, so no handler writes into a closed pipe.
    for (int number : exit_signal_numbers)
        ::signal(number, SIG_DFL);
    notifier_.reset();
    for (int& fd : pipe_fds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void Texit_signals::drain() {
    char buffer[64];
    // The non-blocking read fails once the pipe is empty, which ends the loop; three signals
    // queued together give one callback.
    while (::read(pipe_fds[0], buffer, sizeof buffer) > 0) {}
    if (on_signal_) on_signal_();
}
