// The windows of qvt, a module of their own: the launcher (main.cpp) answers the command
// line without them and loads this only to start the client, so that "qvt --status",
// "--usage" and "--help" load no widget, chart or keyring library.

#include "app/run_windows.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "app/budget_glue.h"
#include "app/command_line.h"
#include "app/exit_signals.h"
#include "app/qvt_program.h"
#include "app/translations.h"
#include "app/usage_window_entry.h"
#include "desktop/desktop.h"
#include "desktop/instance.h"
#include "desktop/line_keeper.h"
#include "history/usage_recorder.h"
#include "platform/module_entry.h"
#include "platform/qt/network.h"
#include "platform/qt/qt_ui.h"
#include "protocol/client_events_fanout.h"

namespace {

// An exception that reaches the event loop is shown, and the loop goes on.
class Tqvt_application final : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            show_exception(QString::fromLocal8Bit(e.what()));
        } catch (...) {
            show_exception(QCoreApplication::translate("Tqvt_application", "An unknown error occurred."));
        }
        return false;
    }

    static void show_exception(const QString& text) {
        QMessageBox::critical(nullptr, QCoreApplication::translate("Tqvt_application", "QVT - ISDN"), text);
    }
};

// A Wayland session lets no program place its own windows or keep them on top, which the
// mini display and the dialogs' stored positions need: run on XWayland when it is there,
// unless the user chose a platform.
void prefer_xwayland() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (wayland && !qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
}

// The running program's own file, for the autostart entry.
QString program_path(const char* argv0) {
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return self.isEmpty() ? QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath() : self;
}

// Once the run's own teardown is over, the settings are written, the server is left, the
// history is closed and the bus name, the control socket and the instance lock are let
// go: the application's teardown (its hidden windows, the X connection, the plugins, the
// heap) then changes nothing outside the process, and the process ends without it, unless
// something outside waits for it: a clipboard manager to take over what the program
// owns, a session manager to be told that the program leaves, or a sanitizer's leak check.
bool application_teardown_needed() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    if (!qEnvironmentVariableIsEmpty("SESSION_MANAGER")) return true;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard->ownsClipboard() || clipboard->ownsSelection();
}

// The usage window's module lies beside this one (the build folder, or the package's
// module folder); loaded once, the first time the window opens, and kept.
QWidget* open_usage_window(const Tusage_window_request& request, QString& problem) {
    static Topen_usage_window* open = nullptr;
    if (!open) {
        std::string why;
        open = module_entry_beside<Topen_usage_window>(reinterpret_cast<void*>(&qvt_run_windows), QVT_USAGE_MODULE,
                                                       "qvt_open_usage_window", why);
        if (!open) {
            problem = QString::fromLocal8Bit(why.c_str());
            return nullptr;
        }
    }
    return open(&request);
}

// The network module lies beside this one too; loaded once the main window is painted, for
// the client socket's held open, the control socket and the network service. Without it
// the program runs on without them and says why.
void load_network_module() {
    std::string why;
    if (auto* entry = module_entry_beside<Tnetwork_module_entry>(reinterpret_cast<void*>(&qvt_run_windows),
                                                                 QVT_NETWORK_MODULE, network_module_entry, why)) {
        Tnetwork_provider::program().provide(entry());
        return;
    }
    std::fprintf(stderr, "qvt: the network module could not be loaded (%s); the client cannot connect.\n", why.c_str());
    Tnetwork_provider::program().provide(nullptr, QString::fromLocal8Bit(why.c_str()));
}

}  // namespace

int qvt_run_windows(int argc, char** argv, Tinstance_lock* lock, const Tqvt_command_line* command_line) {
    const Tinstance_lock& instance = *lock;
    const Tqvt_command_line& options_given = *command_line;
    prefer_xwayland();
    auto owned_application = std::make_unique<Tqvt_application>(argc, argv);
    Tqvt_application& application = *owned_application;
    QApplication::setApplicationName(QStringLiteral("qvt"));
    QApplication::setOrganizationName(QStringLiteral("quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("qvt"));
    QApplication::setWindowIcon(qvt_program_icon());
    install_translations(QLocale(), &application);
    // The tray icon keeps the program alive while its windows are hidden; the program
    // ends through Exit or by closing the main window.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        // On the bus once the main window is on screen (options.after_first_paint).
        Tdesktop desktop{QDBusConnection(QString())};
        // The login manager and the network service (on the system bus) are watched once
        // the main window is on screen (options.after_first_paint).
        Tline_keeper keeper(QDBusConnection(QString()), false);
        Tclient_events_fanout watchers;
        watchers.add(&desktop);
        watchers.add(&keeper);
        // Listens once the main window is on screen (options.after_first_paint).
        Tcontrol_server control(instance.socket_path(), [&desktop](const QByteArray& request, auto& after) {
            return desktop.answer(request, after);
        });
        // Installed before the settings are read, and wired until the program's teardown,
        // with its wait for the server, is over. A signal that comes while a box of the
        // start-up waits closes that box and ends the program as soon as it has started.
        Tqvt_program* running = nullptr;
        bool exit_pending = false;
        Texit_signals exit_on_signal([&] {
            if (running) return running->on_exit_signal();
            exit_pending = true;
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
        });
        Tqvt_options options;
        options.events = &watchers;
        options.core_watches = {&desktop, &keeper};
        options.start_minimized = options_given.minimized;
        options.program = program_path(argv[0]);
        options.budget_notice = [&desktop](const Tbudget_notice& notice) { show_budget_notice(desktop, notice); };
        options.after_first_paint = [&desktop, &keeper, &control] {
            load_network_module();
            if (!control.listen())
                std::fprintf(stderr, "qvt: %s; qvt --status and the other commands cannot reach this run.\n",
                             control.problem().toLocal8Bit().constData());
            desktop.publish(QDBusConnection::sessionBus());
            keeper.watch_system(QDBusConnection::systemBus(), true);
        };
        options.after_core = [&desktop] { desktop.release_bus_name(); };
        options.windows_end_with_process = [] { return !application_teardown_needed(); };
        options.open_usage_window = open_usage_window;
        Tqvt_program program(options);
        wire_budget(desktop, program);
        desktop.attach(program.main_window());
        keeper.attach(program.main_window().tcp_sock(),
                      {.history_sleeping =
                           [&program](bool sleeping) {
                               if (Tusage_recorder* history = program.usage_recorder()) history->set_sleeping(sleeping);
                           },
                       .notify = [&desktop](const Tnote& note) { desktop.show_note(note); }});
        desktop.set_line_keeper(&keeper);
        running = &program;
        if (exit_pending) QTimer::singleShot(0, &program.main_window(), [&program] { program.on_exit_signal(); });
        program.run();
    } catch (const std::exception& e) {
        Tqvt_application::show_exception(QString::fromLocal8Bit(e.what()));
    }
    if (!application_teardown_needed()) {
        lock->release();
        std::fflush(nullptr);
        std::_Exit(0);
    }
    return 0;
}
