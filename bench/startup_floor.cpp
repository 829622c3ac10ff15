// The floors of bench_startup, built twice with Qt Widgets alone: FLOOR_WIDGETS builds the
// main window's widget tree (bench/floor_window.h) with its tray icon, otherwise one label
// in a window. Shown, they run until SIGTERM, which closes the window as a user would.

#include <QApplication>
#include <QLabel>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <unistd.h>

#ifdef FLOOR_WIDGETS
#include "bench/floor_window.h"
#endif

namespace {

int signal_pipe[2];

void on_term(int) {
    const char byte = 't';
    [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (::pipe(signal_pipe) != 0) return 1;
    std::signal(SIGTERM, on_term);
    QApplication app(argc, argv);
#ifdef FLOOR_WIDGETS
    Q_INIT_RESOURCE(qvt_icon);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/qvt/qvt.svg")));
    Tfloor_window window;
    window.tray->show();
#else
    QLabel window(QStringLiteral("floor"));
#endif
    QSocketNotifier term(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&term, &QSocketNotifier::activated, &window, [&] {
        term.setEnabled(false);
        window.close();
    });
    window.show();
    return QApplication::exec();
}
