#pragma once
// The main window: go online and offline, watch the traffic, the states and the incoming
// calls, and reach every other window through the menus and the tray icon. It owns the
// client socket, the refresh timer and the tray icon; what it asks of the rest of the
// client goes through Tfrm_qvr_env, so the window can be driven on its own in tests. Its
// handlers decide nothing themselves: the rules they forward to are Tmain_window_rules.

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/main_window_rules.h"
#include "core/main_window_view.h"
#include "core/status_view.h"
#include "platform/qt/desktop_shell.h"
#include "protocol/client_ports.h"
#include "settings/main_window_settings_view.h"
#include "windows/label_text.h"
#include "windows/minidisp_host.h"
#include "windows/shown_state.h"

class Tqt_client_socket;
// A panel with a lowered bevel that can be clicked (pn_statuscolor).
class Tclick_panel final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class Tfrm_qvrmain final : public QMainWindow,
                           public Tstatus_view,
                           public Ttraffic_view,
                           public Tmain_window_settings_view,
                           public Tminidisp_host,
                           public Tmain_window_view,
                           public Tdesktop_shell {
    Q_OBJECT
public:
    // Builds the window from its layout. The window frame is the desktop's; sizes and
    // positions that the settings store are outer ones, with the frame counted at its
    // nominal size, so they round-trip exactly whatever the desktop draws.
    // The calls list keeps at most this many entries, the newest.
    static constexpr int32_t max_calls = 10000;

    // The environment outlives the window.
    explicit Tfrm_qvrmain(Tfrm_qvr_env& env, QWidget* parent = nullptr);
    ~Tfrm_qvrmain() override;

    // Whether a notification area exists (decides whether minimizing leaves the taskbar).
    void set_tray_available(bool available);
    // The same, asked at each minimize; the icon stays set up meanwhile, so that a tray
    // host that starts later still gets it.
    void set_tray_probe(std::function<bool()> probe);

    Tqt_client_socket& tcp_sock() { return *tcp_sock_; }

    // --- Tstatus_view: the state machine's view operations ---
    void set_enabled(Tview_command command, bool enabled) override;
    bool is_enabled(Tview_command command) const;
    void set_client_text(std::string_view text) override;
    // A second line of the tray icon's tooltip (the month's use); empty: none.
    // The server status window was closed by its own frame: its menu item follows.
    void server_status_closed() {
        if (mn_server_status->isChecked()) mn_server_statusClick();
    }
    // A line for the user about the program's state, in the status bar's tooltip.
    void add_status_bar_note(const QString& note) {
        sb_main->setToolTip(sb_main->toolTip() + QLatin1Char('\n') + note);
    }
    // Client > "Usage history..." only while the history is recorded.
    void set_history_available(bool available) { mn_client_history->setEnabled(available); }

    // --- Tdesktop_shell ---
    void restore_main_window() override { mnsystray_restoreClick(); }
    void set_tray_picture(const QIcon& picture) override;
    void set_tray_month(const QString& text) override;
    void set_line_text(std::string_view text) override;
    void set_status_color(Trgb color) override;
    void set_refresh_timer(bool running) override;
    void set_isdn_channels_mark(bool checked) override;
    void set_autohangup_mark(bool checked) override;
    void set_auto_online_mark(bool checked) override;
    void set_reconnect_mark(bool checked) override;

    // --- Ttraffic_view: written by the traffic reports and incoming calls ---
    void set_label(Ttraffic_label label, std::string_view text) override;
    void set_bar(Ttraffic_bar bar, int32_t position) override;
    void set_online_time(std::string_view text) override;
    void append_call(std::string_view line) override;
    void select_call(int32_t index) override;
    int32_t call_count() const override;

    // --- Tmain_window_settings_view ---
    void set_window_geometry(int32_t top, int32_t left, int32_t height, int32_t width) override;
    void set_size_limits(int32_t min_height, int32_t max_height, int32_t min_width, int32_t max_width) override;
    void set_minidisp_checked(bool checked) override;
    void set_showisdn_checked(bool checked) override;
    void apply_minidisp_choice() override;

    // --- Tminidisp_host ---
    void mn_client_autohangupClick() override;

    // The status colour panel's colour and caption ("A" or empty), as shown.
    QColor pn_statuscolor_color() const;
    QString pn_statuscolor_caption() const { return pn_statuscolor->text(); }

    // --- Tmain_window_view ---
    // Outer size and position (frame at its nominal size), as stored in the settings.
    int32_t outer_width() const override;
    int32_t outer_height() const override;
    int32_t window_left() const override { return x(); }
    int32_t window_top() const override { return y(); }
    void layout_status_panels(int32_t panel1_width, int32_t panel2_width) override;
    void focus_rule() override;
    bool minidisp_checked() const override;
    bool showisdn_checked() const override;
    bool isdn_channels_checked() const override;
    void set_outer_size(int width, int height);

    // --- handlers ---
    void mn_file_exitClick();
    void frm_qvr_destroy();  // runs once; also from the destructor if nobody ran it
    void frm_qvr_resize();
    void bt_onlineClick();
    void bt_offlineClick();
    void do_refresh();
    void mn_auto_onlineClick();
    void pn_statuscolorClick();
    void mn_client_isdnchannelsClick();
    void mn_minidisplayClick();
    void mnsystray_minidispClick();
    void mn_client_showisdnClick();
    void mn_client_historyClick();
    void mn_client_reconnectClick();
    void mn_file_autostartClick();
    void show_autostart_mark();
    void mn_server_statusClick();
    void mn_server_shutdownClick();
    void mn_server_locationClick();
    void mn_file_configcltClick();
    void mn_aboutClick();
    void mnsystray_restoreClick();
    void bt_clearClick();
    void cb_callsChange();
    void ApplicationEvents1Minimize();
    void ApplicationEvents1Restore();
    void ApplicationEvents1Activate();
    void mn_server_connectClick();
    void mn_server_disconnectClick();

    // The controls, by their names (tests and the other windows read them).
    QPushButton* bt_online;
    QPushButton* bt_offline;
    Tclick_panel* pn_statuscolor;
    QGroupBox* gb_load;
    QLabel* lbs_down;
    QLabel* lbs_upload;
    QLabel* lb_down;
    QLabel* lb_up;
    QLabel* lb_downl;
    QLabel* lb_upl;
    QLabel* lb_tdown;
    QLabel* lb_tup;
    QProgressBar* pb_down;
    QProgressBar* pb_up;
    QComboBox* cb_calls;
    QPushButton* bt_clear;
    QFrame* Panel1;
    QLabel* Label5;
    QLabel* lb_calls;
    QWidget* sb_main;
    QLabel* sb_panel[3];

    QAction* mn_server_location;
    QAction* mn_file_configclt;
    QAction* mn_file_exit;
    QAction* mn_auto_online;
    QAction* mn_client_autohangup;
    QAction* mn_client_isdnchannels;
    QAction* mn_minidisplay;
    QAction* mn_client_showisdn;
    QAction* mn_client_history;
    QAction* mn_client_reconnect;
    QAction* mn_file_autostart;  // "Start at login" (an addition)
    QAction* mn_server_status;
    QAction* mn_server_shutdown;
    QAction* mn_server_connect;
    QAction* mn_server_disconnect;
    QAction* mn_about;

    QMenu* popup_systray;
    QAction* mnsystray_online;
    QAction* mnsystray_offline;
    QAction* mnsystray_minidisp;
    QAction* mnsystray_restore;
    QAction* mnsystray_exit;
    QSystemTrayIcon* systray_icon;

    QTimer* tmr_refresh;

signals:
    // Each text given to status bar panel 1 (the tests follow it).
    void client_text_changed(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;  // FormCloseQuery
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_controls(QWidget* client);
    void build_traffic_display();
    void build_status_bar(QWidget* client);
    void build_menus();
    void build_tray();
    void describe_controls();
    QString state_description() const;
    void wire_handlers();
    void update_tray_tooltip();
    void show_autohangup(bool on);
    QString tray_month_;  // the month's use under the states (the monthly budget); empty: none
    // The figures of the tooltip follow the reports at most once a second, and never on
    // the report's own path, which allocates nothing for repeated figures.
    QTimer tray_tip_later_;
    void tray_figures_changed();
    // The texts of the traffic labels (by Ttraffic_label) and of the online time.
    Tlabel_text figure_texts_[static_cast<int>(Ttraffic_label::lb_calls) + 1];
    Tlabel_text online_time_text_;
    QAction* command_action(Tview_command command) const;
    void set_panel_color(const QColor& color);
    QSize frame_allowance() const;

    Tfrm_qvr_env& env_;
    Tmain_window_rules rules_;
    std::unique_ptr<Tqt_client_socket> tcp_sock_;
    QWidget* client_ = nullptr;
    std::function<bool()> tray_available_ = [] { return false; };
    bool was_minimized_ = false;
    int panel_widths_[3] = {65, 160, 50};
};
