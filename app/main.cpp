// qvt: the client's executable. Everything it does is in Tqvt_program; this shell sets up
// the application object, the exit signals and the platform choice.

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <exception>

#include "app/budget_glue.h"
#include "app/command_line.h"
#include "app/exit_signals.h"
#include "app/qvt_program.h"
#include "app/remote_control.h"
#include "app/translations.h"
#include "app/usage_command.h"
#include "desktop/autostart.h"
#include "desktop/desktop.h"
#include "desktop/instance.h"
#include "desktop/line_keeper.h"
#include "history/usage_recorder.h"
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

}  // namespace

int main(int argc, char** argv) {
    // Everything is read and checked first: nothing is asked of a running instance, and
    // nothing started, on a line that is partly wrong.
    const Tcommand_line_verdict command_line = parse_command_line(arguments_of(argc, argv));
    if (command_line.kind != Tcommand_line_verdict::Tkind::run) {
        print_verdict(command_line);
        return command_line.exit_code();
    }
    const Tqvt_command_line& options_given = command_line.options;
    using Tcommand = Tqvt_command_line::Tcommand;
    switch (options_given.command) {
    case Tcommand::usage:  // read without a window, a display or the instance lock
        return run_usage_command(options_given.since, options_given.csv, options_given.month, options_given.which_month,
                                 argc, argv);
    case Tcommand::online:
    case Tcommand::offline:
    case Tcommand::status:
    case Tcommand::show:
    case Tcommand::connect:
    case Tcommand::disconnect: {
        const char* requests[] = {"", "online", "offline", "status", "show", "connect", "disconnect"};
        Tremote_command command{requests[int(options_given.command)], options_given.json};
        if (options_given.wait) command.wait_seconds = options_given.wait_seconds;
        return run_remote_command(command, argc, argv);
    }
    case Tcommand::autostart:  // written or removed without a window or the instance lock
        return run_autostart_command(options_given.autostart, program_path(argv[0]));
    case Tcommand::start: break;
    }
    // Qt would end the process with its own words (and a core dump) where no window
    // system can be reached.
    if (!options_given.platform_chosen && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs("qvt: no display: set DISPLAY or WAYLAND_DISPLAY\n", stderr);
        return 1;
    }
    // Held until the settings are written at the end of the run.
    const Tinstance_lock instance(runtime_folder(), instance_name());
    if (!instance.primary()) return raise_running_instance(instance, argc, argv);
    if (!instance.problem().isEmpty())
        std::fprintf(stderr, "qvt: %s; running without the one-instance lock.\n",
                     instance.problem().toLocal8Bit().constData());

    prefer_xwayland();
    Tqvt_application application(argc, argv);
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
        // The login manager and the network service are on the system bus.
        Tline_keeper keeper(QDBusConnection::systemBus());
        Tclient_events_fanout watchers;
        watchers.add(&desktop);
        watchers.add(&keeper);
        const Tcontrol_server control(instance.socket_path(), [&desktop](const QByteArray& request, auto& after) {
            return desktop.answer(request, after);
        });
        if (!control.problem().isEmpty())
            std::fprintf(stderr, "qvt: %s; qvt --status and the other commands cannot reach this run.\n",
                         control.problem().toLocal8Bit().constData());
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
        options.start_minimized = options_given.minimized;
        options.program = program_path(argv[0]);
        options.budget_notice = [&desktop](const Tbudget_notice& notice) { show_budget_notice(desktop, notice); };
        options.after_first_paint = [&desktop] { desktop.publish(QDBusConnection::sessionBus()); };
        Tqvt_program program(options);
        wire_budget(desktop, program);
        desktop.attach(program.main_window());
        keeper.attach(program.main_window(), {.history_sleeping =
                                                  [&program](bool sleeping) {
                                                      if (Tusage_recorder* history = program.usage_recorder())
                                                          history->set_sleeping(sleeping);
                                                  },
                                              .notify = [&desktop](const Tnote& note) { desktop.show_note(note); }});
        desktop.set_line_keeper(&keeper);
        running = &program;
        if (exit_pending) QTimer::singleShot(0, &program.main_window(), [&program] { program.on_exit_signal(); });
        program.run();
    } catch (const std::exception& e) {
        Tqvt_application::show_exception(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
