#pragma once
// The start-up routine and what it wires together: the two windows that live for the
// whole run, the composition root with the platform objects it is given, and the
// teardown in its fixed order. main() is a thin shell over this; the end-to-end tests
// run the same object in their own process.

#include <QPointer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/usage_window_entry.h"
#include "history/budget_monitor.h"
#include "history/usage_recorder.h"
#include "platform/qt/qt_app_services.h"
#include "platform/qt/steady_clock.h"
#include "protocol/client_events_fanout.h"
#include "windows/frm_qvr.h"
#include "windows/minidisp_host.h"

class Tglobals;
class Tcore_watch;
class Tclient_events;
class Tfrm_srvstat;
class Tmodule_data_protection;
class QEventLoop;
class Tsecret_service_keyring;
class Tqt_login_dialog;
class Tusage_recorder;

struct Tqvt_options {
    // Where the settings file and the password key live; empty: the XDG defaults.
    std::filesystem::path config_folder;
    std::filesystem::path data_folder;
    // How long "&Disconnect" and the exit wait for the server to end the connection.
    int32_t disconnect_wait_seconds = 60;
    // Told what the client does (the desktop integration); must outlive the program.
    Tclient_events* events = nullptr;
    // Handed the composition root once it is built and told before it goes (the desktop
    // integration); each must outlive the program or end before it.
    std::vector<Tcore_watch*> core_watches = {};
    // `qvt --minimized` (the autostart entry): the main window starts minimized, this run only.
    bool start_minimized = false;
    // The program file the autostart entry starts; empty: File > "Start at login" is not offered.
    QString program = {};
    // Told the monthly budget's notices (the desktop integration); empty: nobody.
    std::function<void(const Tbudget_notice&)> budget_notice = {};
    // Run once the main window has been painted for the first time (or a second after the
    // start when it is not shown): what the first window does not need starts there.
    std::function<void()> after_first_paint = {};
    // Run at exit once the composition root is gone (the server left, the settings
    // written): what outside sees of the program can go while the rest comes down.
    std::function<void()> after_core = {};
    // Asked at exit after that: true when the process ends without the application's
    // teardown, so that the (hidden) windows are left to it; the window system takes them
    // away with the connection.
    std::function<bool()> windows_end_with_process = {};
    // Builds the usage history's window, the first time it opens (the program loads its
    // module here); nullptr with `problem` set when it cannot. Empty: the menu item opens nothing.
    std::function<QWidget*(const Tusage_window_request& request, QString& problem)> open_usage_window = {};
    // The keyring module's file; empty: qvt-keyring.so beside the module (or program) that
    // holds this code.
    QString keyring_module = {};
    // The password protection's module (libsodium); empty: qvt-sodium.so beside the module
    // (or program) that holds this code.
    std::string protection_module = {};
    // How long a keyring call may take, and the exit's wait for the keyring's answers in all.
    std::chrono::milliseconds keyring_limit = std::chrono::milliseconds(3000);
};

// What the mini display and the server status window reach through the process-wide
// variables, looked up at each use.
class Tminidisp_glue final : public Tminidisp_env {
public:
    Tminidisp_glue(Tminidisp_host& host, Tapp_services& app) : host_(host), app_(app) {}
    uint32_t client_state() const override;
    void enqueue(int32_t command) override;
    void enqueue_asked(int32_t command) override;
    Tminidisp_host* main_window() override { return &host_; }
    const Tstatus* status() const override;
    int32_t minidisp_top() const override;
    int32_t minidisp_left() const override;
    void store_minidisp_position(int32_t left, int32_t top) override;
    bool auto_minimize() const override;
    Truntime& runtime() override;
    Tapp_services& app() override { return app_; }

private:
    Tminidisp_host& host_;
    Tapp_services& app_;
};

class Tqvt_program final : public Tfrm_qvr_env {
public:
    // Start-up steps 3 to 6: the main window, the server status window, the composition
    // root (which opens the socket), and the taskbar entry for starting minimized.
    explicit Tqvt_program(Tqvt_options options = {});
    // Runs the main window's destroy handler (disconnect, then the composition root goes),
    // then releases the windows.
    ~Tqvt_program();
    Tqvt_program(const Tqvt_program&) = delete;
    Tqvt_program& operator=(const Tqvt_program&) = delete;

    // Step 7: shows the main window and runs the event loop until the program ends.
    int run();

    // SIGTERM, SIGINT and SIGHUP: exit like File > Exit, but unattended: no box waits for
    // an answer (the open ones close), and the settings are written before the wait for
    // the server. A signal ends any disconnect wait at once, so a second one ends the
    // exit's. Also while the teardown waits, so the signals stay wired until it is over.
    void on_exit_signal();

    Tfrm_qvrmain& main_window() { return *frm_qvrmain_; }
    Tfrm_srvstat& server_status_window() { return *frm_srvstat_; }
    Tqt_app_services& app_services() { return app_; }
    bool globals_alive() const { return globals_ != nullptr; }
    // The usage history's recorder; nullptr when the setting `usage_history` is off.
    Tusage_recorder* usage_recorder() { return history_.get(); }
    QWidget* usage_window();
    // The monthly budget: the month's use and what counts it.
    Tbudget_monitor& budget_monitor() { return *budget_; }
    // Takes a budget the user confirmed: in use at once, and written to the settings file.
    // False when the write failed (the budget is still used for this run).
    bool set_budget(const Tbudget& budget);
    // Told after a new budget is in use (the tray and the bus show the month again).
    void on_budget_changed(std::function<void()> told) { budget_changed_ = std::move(told); }

    // --- Tfrm_qvr_env ---
    void enqueue(int32_t command) override;
    void enqueue_asked(int32_t command) override;
    Tsettings* settings() override;
    Truntime* runtime() override;
    const Tstatus* status() const override;
    uint32_t line_state() const override;
    Tapp_services& app() override { return app_; }
    void minidisp_show() override;
    void minidisp_hide() override;
    void minidisp_sync_autohangup_mark() override;
    void autohangup_switched(bool on) override;
    void auto_online_switched(bool on) override;
    void reconnect_switched(bool on) override;
    void server_connect() override;
    void server_disconnect() override;
    void show_server_status(bool shown) override;
    void run_client_config() override;
    void run_server_locations() override;
    void run_about() override;
    void run_usage_history() override;
    std::optional<bool> autostart_enabled() override;
    bool set_autostart(bool on) override;
    void exit_asked() override;
    void destroy_globals() override;

private:
    void start_usage_history();
    void watch_first_paint();
    // The history's writer thread and options_.after_first_paint, once.
    void after_first_paint();
    void budget_told(const Tbudget_notice& notice);
    // The exit's keyring work: the settings saved, then at most the keyring's limit for
    // the keyring's answers, then the keyring closed (a prompt still shown dismissed).
    void settle_keyring();

    Tqvt_options options_;
    Tqt_app_services app_;
    Tsteady_clock clock_;
    std::unique_ptr<Tmodule_data_protection> protection_;
    std::unique_ptr<Tsecret_service_keyring> keyring_;
    std::unique_ptr<Tqt_login_dialog> login_dialog_;
    std::unique_ptr<Tfrm_qvrmain> frm_qvrmain_;
    std::unique_ptr<Tfrm_srvstat> frm_srvstat_;
    std::unique_ptr<Tminidisp_glue> glue_;
    // Outlive the composition root, which tells them until it goes.
    std::unique_ptr<Tusage_recorder> history_;
    Tsystem_wall_clock wall_clock_;
    std::unique_ptr<Tbudget_monitor> budget_;
    std::function<void()> budget_changed_;
    Tclient_events_fanout events_;
    QPointer<QWidget> usage_window_;
    std::unique_ptr<Tglobals> globals_;
    bool exiting_ = false;  // the teardown has begun
    bool history_wanted_ = false;
    bool first_paint_done_ = false;
    bool signalled_ = false;              // an exit signal came
    bool client_config_waiting_ = false;  // for the saved password, before the dialog opens
    QEventLoop* keyring_wait_ = nullptr;  // the exit's wait for the keyring, while it runs
};
