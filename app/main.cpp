// qvt: the client's executable. Everything it does is in Tqvt_program; this shell sets up
// the application object, the exit signals and the platform choice.

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/exit_signals.h"
#include "app/qvt_program.h"
#include "app/usage_command.h"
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
            show_exception(QStringLiteral("An unknown error occurred."));
        }
        return false;
    }

    static void show_exception(const QString& text) {
        QMessageBox::critical(nullptr, QStringLiteral("QVT - ISDN"), text);
    }
};

// A Wayland session lets no program place its own windows or keep them on top, which the
// mini display and the dialogs' stored positions need: run on XWayland when it is there,
// unless the user chose a platform.
void prefer_xwayland() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qgetenv("XDG_SESSION_TYPE") == "wayland";
    if (wayland && !qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "xcb");
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> status = run_usage_command(argc, argv)) return *status;
    prefer_xwayland();
    Tqvt_application application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qvt"));
    QApplication::setOrganizationName(QStringLiteral("quorvel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("qvt"));
    QApplication::setWindowIcon(qvt_program_icon());
    // The tray icon keeps the program alive while its windows are hidden; the program
    // ends through Exit or by closing the main window.
    QApplication::setQuitOnLastWindowClosed(false);
    try {
        Tqvt_program program;
        Texit_signals exit_on_signal([&program] { program.main_window().mn_file_exitClick(); });
        program.run();
    } catch (const std::exception& e) {
        Tqvt_application::show_exception(QString::fromLocal8Bit(e.what()));
    }
    return 0;
}
