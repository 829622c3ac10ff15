// qvt: the client's executable. Everything it does is in Tqvt_program; this shell sets up
// the application object, the exit signals and the platform choice.

#include <QApplication>
#include <QDBusConnection>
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
#include "desktop/desktop.h"
#include "desktop/instance.h"
#include "platform/qt/qt_ui.h"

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

}  // namespace

int main(int argc, char** argv) {
    const QStringList arguments = arguments_of(argc, argv);
    const Tcommand_line_verdict early = parse_command_line(arguments);
    if (answers_before_application(early)) {
        print_verdict(early);
        return early.exit_code();
    }
    // The usage history is read without a window, a display or the instance lock.
    if (early.kind == Tcommand_line_verdict::Tkind::run && early.options.usage)
        return run_usage_command(early.options.since, early.options.csv, early.options.month, early.options.which_month,
                                 argc, argv);
    if (const auto command = remote_command(arguments)) return run_remote_command(*command, argc, argv);
    // Held until the settings are written at the end of the run.
    const Tinstance_lock instance(runtime_folder(), instance_name());
    if (!instance.primary()) return raise_running_instance(instance, argc, argv);
    if (!instance.problem().isEmpty())
        std::fprintf(stderr, "qvt: %s; running without the one-instance lock.\n",
                     instance.problem().toLocal8Bit().constData());

    prefer_xwayland();
    Tqvt_application application(argc, argv);
    // The window system has taken its own options (-platform, -display...) by now.
    const Tcommand_line_verdict command_line = parse_command_line(QCoreApplication::arguments());
    if (command_line.kind != Tcommand_line_verdict::Tkind::run) {
        print_verdict(command_line);
        return command_line.exit_code();
    }
    QApplication::setApplicationName(QStringLiteral("qvt"));
    QApplication::setOrganizationName(QStringLiteral("quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("qvt"));
    QApplication::setWindowIcon(qvt_program_icon());
    install_translations(QLocale(), &application);
    // The tray icon keeps the program alive while its windows are hidden; the program
    // ends through Exit or by closing the main window.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        Tdesktop desktop(QDBusConnection::sessionBus());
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
        options.events = &desktop;
        options.budget_notice = [&desktop](const Tbudget_notice& notice) { show_budget_notice(desktop, notice); };
        Tqvt_program program(options);
        wire_budget(desktop, program);
        desktop.attach(program.main_window());
        running = &program;
        if (exit_pending) QTimer::singleShot(0, &program.main_window(), [&program] { program.on_exit_signal(); });
        program.run();
    } catch (const std::exception& e) {
        Tqvt_application::show_exception(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
