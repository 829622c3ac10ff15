#include "app/qvt_program.h"

#include <QApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "core/globals.h"
#include "desktop/autostart.h"
#include "history/usage_queries.h"
#include "history/usage_recorder.h"
#include "platform/keyring/secret_service_keyring.h"
#include "platform/module_entry.h"
#include "platform/qt/qt_client_socket.h"
#include "platform/store/data_protection_module.h"
#include "platform/store/toml_key_store.h"
#include "windows/Minidisp_support.h"
#include "windows/Tfrm_passwddlg.h"
#include "windows/frm_about.h"
#include "windows/frm_clientcfg.h"
#include "windows/frm_exitwait.h"
#include "windows/frm_srvconfig.h"
#include "windows/frm_srvstatus.h"

Tfrm_qvrmain* frm_qvrmain = nullptr;
Tfrm_srvstat* frm_srvstat = nullptr;

namespace {

// Calls `then` in the pass of the event loop after the watched widget's first paint, once.
class Tfirst_paint_watch final : public QObject {
public:
    Tfirst_paint_watch(QWidget* watched, std::function<void()> then) : QObject(watched), then_(std::move(then)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, then_);
        }
        return false;
    }

private:
    std::function<void()> then_;
    bool painted_ = false;
};

// The exit's wait window, built when a wait begins: an exit with no connection to end
// shows none and pays for none.
class Texit_wait final : public Tdisconnect_wait_view {
public:
    Texit_wait(QString server, std::function<void()> end_wait)
        : server_(std::move(server)), end_wait_(std::move(end_wait)) {}

    void wait_started(int32_t total_seconds) override { window().wait_started(total_seconds); }
    void wait_progress(int32_t elapsed_seconds) override { window().wait_progress(elapsed_seconds); }
    void wait_finished() override {
        if (window_) window_->wait_finished();
    }

private:
    Tfrm_exitwait& window() {
        if (!window_) window_ = std::make_unique<Tfrm_exitwait>(server_, end_wait_);
        return *window_;
    }

    QString server_;
    std::function<void()> end_wait_;
    std::unique_ptr<Tfrm_exitwait> window_;
};

// The keyring module beside the file that holds this code: the windows' module, both in the
// build tree and once installed.
QString keyring_module_beside_us() {
    return QFile::decodeName(
        module_beside(reinterpret_cast<void*>(&keyring_module_beside_us), "qvt-keyring.so").c_str());
}

// The password protection's module beside the file that holds this code, as the keyring's.
std::string protection_module_beside_us() {
    return module_beside(reinterpret_cast<void*>(&protection_module_beside_us), "qvt-sodium.so").string();
}

}  // namespace

// The login's dialog: created for one login, shown modally, released.
class Tqt_login_dialog final : public Tlogin_dialog {
public:
    void run_modal(Tsettings& settings) override {
        Tfrm_passwddlg dialog(settings.user_name, settings.user_password);
        if (settings.saved_password_lost())
            dialog.show_note(QCoreApplication::translate("Tqvt_program", "The saved password could not be read."));
        dialog.exec();
    }
};

// --- the mini display's surroundings ---

uint32_t Tminidisp_glue::client_state() const {
    return g_status ? g_status->client_state() : uint32_t{cs_disconnected};
}

const Tstatus* Tminidisp_glue::status() const { return g_status; }

void Tminidisp_glue::enqueue(int32_t command) {
    if (g_globals) g_globals->queue().enqueue(command);
}

void Tminidisp_glue::enqueue_asked(int32_t command) {
    if (g_globals) g_globals->commands().ask(command);
}

int32_t Tminidisp_glue::minidisp_top() const { return g_settings ? g_settings->minidisp_top : 20; }
int32_t Tminidisp_glue::minidisp_left() const { return g_settings ? g_settings->minidisp_left : 0; }

void Tminidisp_glue::store_minidisp_position(int32_t left, int32_t top) {
    if (!g_settings) return;
    g_settings->minidisp_left = left;
    g_settings->minidisp_top = top;
}

bool Tminidisp_glue::auto_minimize() const { return g_settings && g_settings->auto_minimize; }

Truntime& Tminidisp_glue::runtime() {
    // The mini display is shown only by the state machine and the main window, both of
    // which run after the runtime record exists; the fallback keeps a stray call harmless.
    static Truntime detached;
    return g_runtime ? *g_runtime : detached;
}

// --- start-up and teardown ---

Tqvt_program::Tqvt_program(Tqvt_options options) : options_(std::move(options)) {
    const std::filesystem::path data_folder = options_.data_folder.empty() ? default_data_folder()
                                                                           : options_.data_folder;
    const std::filesystem::path config_folder = options_.config_folder.empty() ? default_config_folder()
                                                                               : options_.config_folder;
    protection_ = std::make_unique<Tmodule_data_protection>(data_folder, options_.protection_module.empty()
                                                                             ? protection_module_beside_us()
                                                                             : options_.protection_module);
    keyring_ = std::make_unique<Tsecret_service_keyring>(options_.keyring_module.isEmpty() ? keyring_module_beside_us()
                                                                                           : options_.keyring_module,
                                                         options_.keyring_limit);
    login_dialog_ = std::make_unique<Tqt_login_dialog>();

    frm_qvrmain_ = std::make_unique<Tfrm_qvrmain>(*this);
    app_.set_main_window(frm_qvrmain_.get());
    if (QGuiApplication::platformName() == QLatin1String("xcb") || QSystemTrayIcon::isSystemTrayAvailable()) {
        // Asked at each use: a panel started after the program brings its tray along.
        const auto tray_now = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
        frm_qvrmain_->set_tray_probe(tray_now);
        app_.set_tray_probe(tray_now);
    } else {
        // Elsewhere (native Wayland) Qt picks its tray at start, and without a tray host
        // on the bus then its fallback is the X11 one, which cannot work there and says
        // so on standard error: no tray icon for this run.
        frm_qvrmain_->set_tray_available(false);
        app_.set_tray_available(false);
    }
    frm_qvrmain = frm_qvrmain_.get();

    frm_srvstat_ = std::make_unique<Tfrm_srvstat>(frm_qvrmain_.get());
    QObject::connect(frm_srvstat_.get(), &Tfrm_srvstat::close_requested, frm_qvrmain_.get(),
                     [this] { frm_qvrmain_->server_status_closed(); });
    glue_ = std::make_unique<Tminidisp_glue>(*frm_qvrmain_, app_);
    frm_srvstat_->set_link(glue_.get());
    frm_srvstat = frm_srvstat_.get();

    // The usage history watches from the first state on; whether it records is a setting,
    // known once the settings exist.
    history_ = std::make_unique<Tusage_recorder>(usage_file_in(data_folder));
    // The month's recorded use, read through a connection of its own (the writer has its
    // own thread); without a history only this run's sessions count.
    budget_ = std::make_unique<Tbudget_monitor>(
        wall_clock_,
        [this](Tmonth month, bool with_open) {
            return history_->recorded_month_use(month_range(month), with_open).value_or(Tuse{});
        },
        [this](const Tbudget_notice& notice) { budget_told(notice); });
    budget_->set_notice_memory([this](Tmonth month) { return history_->budget_notices(month); },
                               [this](Tmonth month, const std::string& notice) {
                                   history_->note_budget_notice(month, notice);
                               });
    events_.add(history_.get());
    // Before the desktop integration, so that what it shows of the month includes the report.
    events_.add(budget_.get());
    events_.add(options_.events);

    Tfrm_qvrmain& window = *frm_qvrmain_;
    globals_ = std::make_unique<Tglobals>(Tglobals_env{
        .socket = window.tcp_sock(),
        .clock = clock_,
        .app = app_,
        .protection = *protection_,
        .open_key_store = [config_folder] { return std::make_unique<Ttoml_key_store>(config_folder); },
        .status_view = window,
        .traffic_view = window,
        .settings_view = window,
        .server_status_view = *frm_srvstat_,
        .login_dialog = *login_dialog_,
        .make_minidisp = [this] { return std::make_unique<TMinidispSupport>(*glue_); },
        .disconnect_wait_seconds = options_.disconnect_wait_seconds,
        .events = &events_,
        .budget = budget_.get(),
        .keyring = keyring_.get(),
        .watches = options_.core_watches,
    });
    if (g_settings && g_settings->store_key) budget_->set_budget(Tbudget_settings::load(*g_settings->store_key));
    start_usage_history();

    if (g_settings && g_settings->minimize_on_startup) app_.hide_taskbar_window();
}

void Tqvt_program::start_usage_history() {
    const bool wanted = !g_settings || g_settings->extras.usage_history;
    frm_qvrmain_->set_history_available(wanted);
    history_wanted_ = wanted;
    // The writer thread, with the file's opening, starts after the first paint.
    watch_first_paint();
    if (!wanted) return;
    // Reported once, where the user looks for the program's state: the status bar's tooltip
    // (and the usage window, which names it again), and for a start from a terminal there.
    // The month's recorded use is read once the writer has the file open and up to date.
    QObject::connect(history_.get(), &Tusage_recorder::opened, frm_qvrmain_.get(), [this] { budget_->reload(); });
    QObject::connect(history_.get(), &Tusage_recorder::failed, frm_qvrmain_.get(), [this](const QString& message) {
        frm_qvrmain_->add_status_bar_note(message);
        std::fprintf(stderr, "qvt: %s\n", message.toLocal8Bit().constData());
    });
}

void Tqvt_program::watch_first_paint() {
    // A paint of the main window is its first frame on its way to the screen; what follows
    // it runs in the next pass of the event loop, after the frame is out. A window that is
    // not shown (minimized to the tray) gets there by the timer.
    auto* watch = new Tfirst_paint_watch(frm_qvrmain_.get(), [this] { after_first_paint(); });
    QTimer::singleShot(1000, watch, [this] { after_first_paint(); });
}

void Tqvt_program::after_first_paint() {
    if (first_paint_done_ || exiting_) return;
    first_paint_done_ = true;
    if (history_wanted_) history_->start();
    if (options_.after_first_paint) options_.after_first_paint();
}

Tqvt_program::~Tqvt_program() {
    // An open session ends as the program's exit, before the exit's disconnect ends it.
    history_->program_exiting();
    delete usage_window_.data();
    exiting_ = true;
    frm_qvrmain_->frm_qvr_destroy();
    if (options_.after_core) options_.after_core();
    frm_srvstat = nullptr;
    frm_qvrmain = nullptr;
    if (options_.windows_end_with_process && options_.windows_end_with_process()) {
        // Left to the process's end: taking down each window's widgets and native window
        // would only cost the exit its time.
        (void)frm_srvstat_.release();
        (void)frm_qvrmain_.release();
    } else {
        frm_srvstat_.reset();
        frm_qvrmain_.reset();
    }
}

int Tqvt_program::run() {
    if (options_.start_minimized)
        frm_qvrmain_->showMinimized();  // to the tray when there is one (the window's minimize rule)
    else
        frm_qvrmain_->show();
    QApplication::exec();
    return 0;
}

// --- what the main window asks of the client ---

void Tqvt_program::enqueue(int32_t command) {
    if (g_globals) g_globals->queue().enqueue(command);
}

void Tqvt_program::enqueue_asked(int32_t command) {
    if (g_globals) g_globals->commands().ask(command);
}

Tsettings* Tqvt_program::settings() { return g_settings; }
Truntime* Tqvt_program::runtime() { return g_runtime; }
const Tstatus* Tqvt_program::status() const { return g_status; }
uint32_t Tqvt_program::line_state() const { return g_status ? g_status->line_state() : ls_closed; }

void Tqvt_program::minidisp_show() {
    if (g_minidisp) g_minidisp->show();
}

void Tqvt_program::minidisp_hide() {
    if (g_minidisp) g_minidisp->hide();
}

void Tqvt_program::minidisp_sync_autohangup_mark() {
    if (g_minidisp) g_minidisp->sync_autohangup_mark();
}

void Tqvt_program::autohangup_switched(bool on) {
    if (g_status) g_status->set_autohangup(on);
}

void Tqvt_program::auto_online_switched(bool on) {
    if (g_status) g_status->set_auto_online(on);
}

void Tqvt_program::reconnect_switched(bool on) {
    if (g_status) g_status->set_reconnect(on);
}

void Tqvt_program::server_connect() {
    if (g_globals) g_globals->commands().connect();
}

void Tqvt_program::server_disconnect() {
    if (!g_globals) return;
    if (!exiting_) {
        g_globals->commands().disconnect();
        return;
    }
    // Asked for by a signal, the exit may be cut short (the session ends, or SIGKILL
    // follows): what the user set must not wait for the server.
    if (signalled_ && g_settings) g_settings->save_all();
    // The exit's wait: every other window is gone or going, so this one shows what the
    // program still does and lets the user stop it.
    Texit_wait wait_window(frm_qvrmain_->tcp_sock().server_name(), [] {
        if (g_globals) g_globals->connection().end_wait();
    });
    g_globals->commands().disconnect(&wait_window);
}

void Tqvt_program::exit_asked() {
    if (g_globals) {
        g_globals->commands().exit();
        return;
    }
    // Once the composition root has gone (the teardown's last step) nothing is shown any
    // more: only the event loop is left to end.
    QCoreApplication::quit();
}

void Tqvt_program::on_exit_signal() {
    signalled_ = true;
    app_.set_unattended();
    // A box open now ("connection warning" after a wait that ran out, above all) would
    // hold the exit until someone presses OK; during a disconnect wait (the exit's, or
    // one of "&Disconnect") the signal ends the wait at once. The exit then goes on as
    // from File > Exit; in the teardown it is under way already.
    app_.close_boxes();
    if (g_globals) g_globals->connection().end_wait();
    if (keyring_wait_) keyring_wait_->quit();
    if (!exiting_) {
        exit_asked();
    } else if (QWidget* dialog = QApplication::activeModalWidget()) {
        // In the teardown no event loop ends with the program's: a dialog that a packet
        // read in the wait opened (the login's) is closed too.
        dialog->close();
    }
}

void Tqvt_program::show_server_status(bool shown) { frm_srvstat_->set_status_shown(shown); }

void Tqvt_program::run_client_config() {
    if (!g_settings || client_config_waiting_) return;
    // The dialog shows the saved password: it opens once the keyring's read has answered.
    client_config_waiting_ = true;
    g_settings->with_saved_password([this] {
        client_config_waiting_ = false;
        if (!g_settings || exiting_) return;
        Tfrm_clientconfig dialog(*g_settings, frm_qvrmain_.get());
        dialog.exec();
    });
}

void Tqvt_program::run_server_locations() {
    if (!g_settings) return;
    ::run_server_locations(*g_settings->server_settings, frm_qvrmain_->tcp_sock(), frm_qvrmain_.get(), [] {
        if (g_globals) g_globals->connection().end_attempt();
    });
}

void Tqvt_program::run_about() { show_about_box(frm_qvrmain_.get()); }

QWidget* Tqvt_program::usage_window() { return usage_window_; }

void Tqvt_program::budget_told(const Tbudget_notice& notice) {
    // The session's end is the budget's, as the automatic hangup's is its own.
    if (notice.kind == Tbudget_notice::Tkind::hangup) history_->budget_hangup_asked();
    if (options_.budget_notice) options_.budget_notice(notice);
}

bool Tqvt_program::set_budget(const Tbudget& budget) {
    budget_->set_budget(budget);
    if (budget_changed_) budget_changed_();
    return g_settings && g_settings->store_key && Tbudget_settings::save(*g_settings->store_key, budget);
}

void Tqvt_program::run_usage_history() {
    if (!usage_window_) {
        if (!options_.open_usage_window) return;
        Tusage_window_request request{
            .file = history_->file(),
            .recorder = history_.get(),
            .now_ms = [] { return QDateTime::currentMSecsSinceEpoch(); },
            .parent = frm_qvrmain_.get(),
            .budget = [this] { return budget_->budget(); },
            .month_use = [this] { return budget_->month_use(); },
            .set_budget = [this](const Tbudget& b) { return set_budget(b); },
        };
        // Its place is kept beside the other windows' (usage_top...), under the same
        // save_pos, but written when it closes: it is an addition with values of its own.
        Tkey_store* key = g_settings ? g_settings->store_key.get() : nullptr;
        if (key) {
            const auto value = [key](const char* name) { return key->read_integer(name).value_or(0); };
            request.place = QRect(value("usage_left"), value("usage_top"), value("usage_width"), value("usage_height"));
            request.keep_place = [](const QRect& place) {
                if (!g_settings || !g_settings->store_key || !g_settings->save_pos) return;
                Tkey_store& k = *g_settings->store_key;
                k.begin_changes();
                k.write_integer("usage_top", place.top());
                k.write_integer("usage_left", place.left());
                k.write_integer("usage_height", place.height());
                k.write_integer("usage_width", place.width());
                k.end_changes();
            };
        }
        QString problem;
        usage_window_ = options_.open_usage_window(request, problem);
        if (!usage_window_) {
            app_.message_box(QCoreApplication::translate("Tqvt_program", "The usage history cannot be shown: %1.")
                                 .arg(problem)
                                 .toStdString(),
                             QCoreApplication::translate("Tqvt_program", "Usage history").toStdString());
            return;
        }
    }
    usage_window_->show();
    usage_window_->raise();
    usage_window_->activateWindow();
}

std::optional<bool> Tqvt_program::autostart_enabled() {
    if (options_.program.isEmpty()) return std::nullopt;
    return ::autostart_enabled();
}

bool Tqvt_program::set_autostart(bool on) {
    if (const auto problem = ::set_autostart(on, options_.program)) {
        app_.message_box(QCoreApplication::translate("Tqvt_program", "%1 cannot be %2: %3.")
                             .arg(autostart_file(),
                                  on ? QCoreApplication::translate("Tqvt_program", "written")
                                     : QCoreApplication::translate("Tqvt_program", "removed"),
                                  *problem)
                             .toStdString(),
                         QCoreApplication::translate("Tqvt_program", "Start at login").toStdString());
        return false;
    }
    return true;
}

void Tqvt_program::settle_keyring() {
    if (!g_settings) return;
    // The file first (a new password sealed there), then the keyring, whose answers move it.
    g_settings->save();
    if (g_settings->keyring_changes_pending() > 0) {
        QEventLoop loop;
        const QDeadlineTimer deadline(keyring_->limit());
        QTimer check;
        check.callOnTimeout(&loop, [&] {
            if (!g_settings || g_settings->keyring_changes_pending() == 0 || deadline.hasExpired()) loop.quit();
        });
        check.start(5);
        keyring_wait_ = &loop;  // a second exit signal ends it, as it ends the server's wait
        loop.exec();
        keyring_wait_ = nullptr;
    }
    keyring_->close();
}

void Tqvt_program::destroy_globals() {
    settle_keyring();
    globals_.reset();
}
