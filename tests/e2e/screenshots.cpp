// qvt-screenshots OUTDIR: drives the real client against qvp3-sim (loopback) on the
// current X display and photographs the desktop at each stage with ImageMagick's
// `import`: disconnected, online with traffic, the tray menu, the login dialog.
// Not a test; run it under Xvfb with a tray host (see scripts/screenshots).

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "app/profile_writer.h"
#include "app/qvt_program.h"
#include "tests/sim/sim_harness.h"
#include "windows/Tfrm_passwddlg.h"

namespace {

QString out_dir;

// The wait runs the event loop, so timers and pending window events are handled before the
// picture; execute() then blocks until `import` ends. Capturing the root window takes in the tray
// and open popups too.
void shoot(const char* name) {
    QTest::qWait(400);  // let the X server paint
    const QString path = out_dir + "/" + name + ".png";
    QProcess::execute("import", {"-window", "root", path});
    std::printf("%s\n", path.toLocal8Bit().constData());
}

// With save_pwd the profile holds the password "demo"; without it the password is empty, which is
// how the second scene in main() gets its login dialog. Returns null if the profile can't be
// written. `dir` must outlive the returned program, whose folders lie inside it.
std::unique_ptr<Tqvt_program> start(const QTemporaryDir& dir, uint16_t port, bool save_pwd) {
    const std::filesystem::path base = dir.path().toStdString();
    Tprofile profile;
    profile.config_folder = base / "config";
    profile.data_folder = base / "data";
    profile.port = port;
    profile.user_name = "demo";
    profile.user_password = save_pwd ? "demo" : "";
    profile.save_pwd = save_pwd;
    profile.auto_minimize = false;
    if (!write_profile(profile)) return nullptr;
    auto program = std::make_unique<Tqvt_program>(
        Tqvt_options{.config_folder = profile.config_folder, .data_folder = profile.data_folder});
    program->main_window().show();
    return program;
}

// Keeps the event loop running for up to 8 seconds and returns false if the panel never shows
// exactly this text.
bool wait_text(Tfrm_qvrmain& w, const QString& text) {
    return QTest::qWaitFor([&] { return w.sb_panel[1]->text() == text; }, 8000);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    if (argc < 2) return 2;
    out_dir = QString::fromLocal8Bit(argv[1]);

    {
        // Destruction runs in reverse: the program goes first, then its folder, then the simulator
        // it talks to.
        simtest::Tsim_process sim({"--user", "demo:demo", "--login-type", "1", "--dial-seconds", "0.5",
                                   "--traffic-interval", "0.5", "--calls", "1"});
        QTemporaryDir dir;
        auto program = start(dir, sim.port(), true);
        if (!program) return 1;
        Tfrm_qvrmain& w = program->main_window();
        wait_text(w, "connected to server");
        w.mn_server_disconnect->trigger();
        shoot("main-disconnected");

        w.mn_server_connect->trigger();
        wait_text(w, "connected to server");
        w.bt_online->click();
        wait_text(w, "ONLINE");
        QTest::qWait(2500);  // a few traffic reports and a call
        shoot("main-online");

        const QRect icon = w.systray_icon->geometry();
        // popup() returns at once, unlike exec(), so the menu is still open when shoot() runs. A
        // tray that reports no valid icon geometry gets the fixed point (700, 20).
        w.popup_systray->popup(icon.isValid() ? icon.bottomLeft() : QPoint(700, 20));
        shoot("tray-menu");
        w.popup_systray->hide();
        w.bt_offline->click();
        wait_text(w, "connected to server");
    }
    {
        simtest::Tsim_process sim({"--user", "demo:demo", "--login-type", "1"});
        QTemporaryDir dir;
        bool shot = false;
        QTimer look;
        // A modal dialog may hold up the code that opened it, so a timer finds it and fills it in;
        // it must be running before start().
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* login = qobject_cast<Tfrm_passwddlg*>(QApplication::activeModalWidget());
            if (!login || shot) return;
            // Set before shoot(), whose 400 ms wait lets this 50 ms timer fire again and would
            // otherwise re-enter this branch.
            shot = true;
            QTest::keyClicks(login->ed_passwd, "demo");
            shoot("login-dialog");
            login->bt_ok->click();
        });
        look.start(50);
        auto program = start(dir, sim.port(), false);
        if (!program) return 1;
        wait_text(program->main_window(), "connected to server");
    }
    return 0;
}
