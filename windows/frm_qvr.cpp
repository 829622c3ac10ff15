/*
 * Builds the main window of an ISDN client, with its menus, traffic display, status bar and tray
 * icon, and connects them to the rest of the program. User input goes from a widget or action to a
 * handler, which passes it to rules_ or env_ or updates a mark here first. Figures and states come
 * back through the set_ methods, which write the controls and keep the tray's tool tip up to date.
 * The check marks of the menu items hold the switch states that other methods read. Construction
 * order matters: controls come before the code that wires, describes or resizes them.
 */
#include "windows/frm_qvr.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <array>
#include <tuple>

#include "core/status.h"
#include "platform/qt/qt_client_socket.h"
#include "platform/qt/qt_ui.h"
#include "platform/shown_text.h"
#include "protocol/format.h"
#include "windows/access_keys.h"
#include "windows/accessibility.h"
#include "windows/bar_level.h"
#include "windows/form_font.h"
#include "windows/screen_fit.h"

namespace {

// The frame the stored outer sizes count: 4-pixel borders and a 19-pixel caption, with a
// 19-pixel menu bar inside; a taller menu bar here is taken from that allowance.
constexpr int nominal_frame_width = 8;
// Two 4-pixel borders and the 19-pixel caption: 4 + 4 + 19 = 27. The menu bar is not in this sum.
constexpr int nominal_frame_height = 27;
constexpr int nominal_menu_height = 19;
// The outer width less the frame: 333 - 8 = 325.
constexpr int client_width = 325;   // 333 outer
// The outer height less frame and menu bar: 210 - 27 - 19 = 164. The status bar takes the lowest
// 19 of these pixels.
constexpr int client_height = 164;  // 210 outer, below the menu bar
constexpr int status_bar_height = 19;

// A width of zero or less, as in the default, makes the label as wide as its text in the parent's
// font, so the parent needs its final font before this call. The height is 13 pixels in either
// case.
QLabel* label_at(QWidget* parent, const QString& text, int left, int top, int width = -1,
                 Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(align);
    const int w = width > 0 ? width : label->sizeHint().width();
    label->setGeometry(left, top, w, 13);
    return label;
}

// Right-aligned in 80 pixels, so that the last digit stays beside the unit label while the number
// grows to the left.
QLabel* value_label(QWidget* parent, const char* name, int left, int top) {
    QLabel* label = label_at(parent, QStringLiteral("0"), left, top, 80, Qt::AlignRight | Qt::AlignVCenter);
    label->setObjectName(QLatin1String(name));
    // A fixed size: a new text then asks the parent for no layout pass (an event per
    // label and report otherwise).
    label->setFixedSize(label->size());
    return label;
}

// The range of 0 to 100 makes a position a percentage; set_bar writes it later through
// set_bar_level.
QProgressBar* bar_at(QWidget* parent, const char* name, int left, int top) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setGeometry(left, top, 104, 9);
    return bar;
}

QPushButton* button_at(QWidget* parent, const char* name, const QString& caption, QRect geometry) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setAutoDefault(true);  // a focused button takes Enter itself
    return button;
}

// The menu owns the returned action, so the form's pointers to its items must not be deleted by
// hand.
QAction* menu_item(QMenu* menu, const char* name, const QString& caption, bool checkable = false) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    action->setCheckable(checkable);
    return action;
}

}  // namespace

// The signal goes out at the press, without waiting for a release, and before the label's own
// handling of the event.
void Tclick_panel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
    QLabel::mousePressEvent(event);
}

// rules_ receives a reference to this form while none of its controls has been created yet; they
// appear step by step in the body below.
Tfrm_qvrmain::Tfrm_qvrmain(Tfrm_qvr_env& env, QWidget* parent)
    : QMainWindow(parent), env_(env), rules_(*this, env), tcp_sock_(std::make_unique<Tqt_client_socket>()) {
    setObjectName(QStringLiteral("frm_qvrmain"));
    setWindowTitle(tr("QVT - ISDN"));
    setWindowIcon(qvt_program_icon());
    // The title bar: system menu and minimize box, no maximize box. Without the customize
    // hint Qt gives the window manager its default decorations, maximize included.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Set before any control is made: the children inherit it, and label_at measures texts with
    // it.
    setFont(form_font());

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client_area"));
    setCentralWidget(client_);
    client_->installEventFilter(this);
    // The order of these steps counts. build_traffic_display puts its labels into gb_load, which
    // build_controls creates, and wire_handlers further down connects buttons, actions, timer and
    // tray icon, so all of them must exist by then.
    build_controls(client_);
    build_traffic_display();
    build_status_bar(client_);
    build_menus();
    build_tray();
    describe_controls();

    // Only prepared here, with a period of one minute (60000 ms). It starts when set_refresh_timer
    // is called with true.
    tmr_refresh = new QTimer(this);
    tmr_refresh->setObjectName(QStringLiteral("tmr_refresh"));
    tmr_refresh->setInterval(60000);

    wire_handlers();
    install_access_key_rule(this);  // "&Clear"/"&Client", "o&ffline"/"&File": the menus win
    move(395, 273);
    // Comes after the menus are built, because the allowance for the frame depends on the height
    // the menu bar asks for.
    set_outer_size(333, 210);
    // The taskbar entry: on this desktop a visible window keeps its own; it leaves the
    // taskbar when minimized with a tray to come back from (see changeEvent).
}

Tfrm_qvrmain::~Tfrm_qvrmain() {
    // The rules do their closing work while the controls and the socket still exist. The socket
    // then loses its event receiver before the form's members are destroyed.
    frm_qvr_destroy();
    tcp_sock_->set_events(nullptr);
}

// Positions are relative to the client area, below the menu bar. Both line buttons start disabled
// and are switched through set_enabled.
void Tfrm_qvrmain::build_controls(QWidget* client) {
    bt_online = button_at(client, "bt_online", tr("&online"), {8, 8, 57, 25});
    // Qt gives a default button the Enter key only inside dialogs; in this main window
    // keyPressEvent does that work.
    bt_online->setDefault(true);
    bt_online->setEnabled(false);
    bt_offline = button_at(client, "bt_offline", tr("o&ffline"), {8, 40, 57, 25});
    bt_offline->setEnabled(false);

    pn_statuscolor = new Tclick_panel(client);
    pn_statuscolor->setObjectName(QStringLiteral("pn_statuscolor"));
    pn_statuscolor->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pn_statuscolor->setAlignment(Qt::AlignCenter);
    // Without this the panel would not paint the palette's window colour, which is how
    // set_panel_color shows the state.
    pn_statuscolor->setAutoFillBackground(true);
    pn_statuscolor->setGeometry(8, 72, 57, 17);
    set_panel_color(QColor(192, 192, 192));

    // Also the parent of the rates, totals and bars, which build_traffic_display adds afterwards.
    gb_load = new QGroupBox(client);
    gb_load->setObjectName(QStringLiteral("gb_load"));
    gb_load->setGeometry(75, 3, 246, 86);

    cb_calls = new QComboBox(client);
    cb_calls->setObjectName(QStringLiteral("cb_calls"));
    cb_calls->setEditable(false);
    cb_calls->setGeometry(8, 96, 313, 21);

    bt_clear = button_at(client, "bt_clear", tr("&Clear"), {8, 124, 57, 17});

    Panel1 = new QFrame(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(240, 124, 81, 17);
    Label5 = label_at(Panel1, tr("calls:"), 3, 2);
    Label5->setObjectName(QStringLiteral("Label5"));
    lb_calls = label_at(Panel1, QStringLiteral("0"), 33, 2, 43, Qt::AlignRight | Qt::AlignVCenter);
    lb_calls->setObjectName(QStringLiteral("lb_calls"));

    // Each call links one pair, so the chain must be built from front to back: online, offline,
    // calls, clear.
    setTabOrder(bt_online, bt_offline);
    setTabOrder(bt_offline, cb_calls);
    setTabOrder(cb_calls, bt_clear);
}

void Tfrm_qvrmain::build_traffic_display() {
    lbs_down = label_at(gb_load, tr("download"), 6, 9);
    lbs_down->setObjectName(QStringLiteral("lbs_down"));
    lbs_upload = label_at(gb_load, tr("upload"), 132, 9);
    lbs_upload->setObjectName(QStringLiteral("lbs_upload"));

    lb_down = value_label(gb_load, "lb_down", 7, 23);
    lb_up = value_label(gb_load, "lb_up", 133, 23);
    pb_down = bar_at(gb_load, "pb_down", 7, 38);
    pb_up = bar_at(gb_load, "pb_up", 133, 38);
    lb_downl = value_label(gb_load, "lb_downl", 7, 52);
    lb_upl = value_label(gb_load, "lb_upl", 133, 52);
    lb_tdown = value_label(gb_load, "lb_tdown", 7, 67);
    lb_tup = value_label(gb_load, "lb_tup", 133, 67);
    // The units have no names of their own: each is named after the value it follows.
    for (auto [top, down, up] : {std::tuple{23, "lb_down_unit", "lb_up_unit"}, {52, "lb_downl_unit", "lb_upl_unit"}}) {
        // Units stand 7 pixels right of their value: the left column ends at 7 + 80 = 87 and its
        // unit starts at 94, the right one ends at 133 + 80 = 213 and its unit starts at 220.
        label_at(gb_load, tr("B/s"), 94, top)->setObjectName(QLatin1String(down));
        label_at(gb_load, tr("B/s"), 220, top)->setObjectName(QLatin1String(up));
    }
    label_at(gb_load, tr("KB"), 94, 67)->setObjectName(QStringLiteral("lb_tdown_unit"));
    label_at(gb_load, tr("KB"), 220, 67)->setObjectName(QStringLiteral("lb_tup_unit"));
}

void Tfrm_qvrmain::build_status_bar(QWidget* client) {
    sb_main = new QWidget(client);
    sb_main->setObjectName(QStringLiteral("sb_main"));
    sb_main->setToolTip(tr("online time   -   client status   -   line status"));
    // The same state as the tray tool tip shows while there is no status object: disconnected and
    // closed.
    const QString texts[3] = {QStringLiteral("0:00:00"), tr("disconnected"), tr("closed")};
    for (int i = 0; i < 3; ++i) {
        sb_panel[i] = new QLabel(texts[i], sb_main);
        sb_panel[i]->setObjectName(QStringLiteral("sb_main_panel%1").arg(i));
        sb_panel[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        sb_panel[i]->setIndent(2);
    }
    sb_panel[0]->setAlignment(Qt::AlignCenter);
    // With the layout height this is a top of 164 - 19 = 145. Later heights are followed in
    // eventFilter.
    sb_main->setGeometry(0, client_height - status_bar_height, client_width, status_bar_height);
    // Hands the stored widths back to the method that stores them. They are passed by value, so
    // writing them again changes nothing, and the panels get their first places.
    layout_status_panels(panel_widths_[1], panel_widths_[2]);
}

void Tfrm_qvrmain::build_menus() {
    menuBar()->setObjectName(QStringLiteral("mn_main"));
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName(QStringLiteral("mn_file"));
    mn_server_location = menu_item(file, "mn_server_location", tr("&Server locations..."));
    mn_file_configclt = menu_item(file, "mn_file_configclt", tr("&Configure client..."));
    mn_file_configclt->setShortcut(QKeySequence(Qt::Key_F2));
    // An addition: its mark is the autostart entry, read each time the menu opens (the
    // command line or the desktop's own settings may have changed it meanwhile).
    mn_file_autostart = menu_item(file, "mn_file_autostart", tr("Start at &login"), true);
    connect(file, &QMenu::aboutToShow, this, &Tfrm_qvrmain::show_autostart_mark);
    file->addSeparator();
    mn_file_exit = menu_item(file, "mn_file_exit", tr("E&xit"));

    QMenu* client = menuBar()->addMenu(tr("&Client"));
    client->setObjectName(QStringLiteral("mn_client"));
    // For checkable items the mark itself is the stored state: handlers work out the new value
    // from isChecked, so a mark set wrongly reverses the next click.
    mn_auto_online = menu_item(client, "mn_auto_online", tr("Automatic &online"), true);
    mn_client_autohangup = menu_item(client, "mn_client_autohangup", tr("&Automatic hangup"), true);
    mn_client_autohangup->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    mn_client_isdnchannels = menu_item(client, "mn_client_isdnchannels", tr("&2 ISDN channels"), true);
    // Starts disabled, like the status, shutdown and disconnect items; set_enabled reaches all
    // four through command_action.
    mn_client_isdnchannels->setEnabled(false);
    client->addSeparator();
    mn_minidisplay = menu_item(client, "mn_minidisplay", tr("&Mini Display"), true);
    mn_client_showisdn = menu_item(client, "mn_client_showisdn", tr("Popup message on incoming &ISDN calls"), true);
    mn_client_reconnect = menu_item(client, "mn_client_reconnect", tr("&Reconnect automatically"), true);
    mn_client_history = menu_item(client, "mn_client_history", tr("Usage &history..."));

    QMenu* server = menuBar()->addMenu(tr("&Server"));
    server->setObjectName(QStringLiteral("mn_server"));
    mn_server_status = menu_item(server, "mn_server_status", tr("&Status..."), true);
    mn_server_status->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    mn_server_status->setEnabled(false);
    mn_server_shutdown = menu_item(server, "mn_server_shutdown", tr("S&hutdown"));
    mn_server_shutdown->setEnabled(false);
    server->addSeparator();
    mn_server_connect = menu_item(server, "mn_server_connect", tr("&Connect"));
    mn_server_disconnect = menu_item(server, "mn_server_disconnect", tr("&Disconnect"));
    mn_server_disconnect->setEnabled(false);

    // An action directly in the menu bar, without a menu below it, so one click runs it.
    mn_about = menuBar()->addAction(tr("&About"));
    mn_about->setObjectName(QStringLiteral("mn_about"));
    // The shortcuts work while any control of the window has the focus.
    for (QAction* action : {mn_file_configclt, mn_client_autohangup, mn_server_status})
        action->setShortcutContext(Qt::WindowShortcut);
}

void Tfrm_qvrmain::build_tray() {
    popup_systray = new QMenu(this);
    popup_systray->setObjectName(QStringLiteral("popup_systray"));
    // Set explicitly, because a popup menu is a window of its own and does not inherit the form's
    // font.
    popup_systray->setFont(form_font());
    mnsystray_online = menu_item(popup_systray, "mnsystray_online", tr("&Online"));
    mnsystray_offline = menu_item(popup_systray, "mnsystray_offline", tr("O&ffline"));
    popup_systray->addSeparator();
    mnsystray_minidisp = menu_item(popup_systray, "mnsystray_minidisp", tr("&MiniDisp"), true);
    popup_systray->addSeparator();
    mnsystray_restore = menu_item(popup_systray, "mnsystray_restore", tr("&Restore"));
    popup_systray->addSeparator();
    mnsystray_exit = menu_item(popup_systray, "mnsystray_exit", tr("E&xit"));

    systray_icon = new QSystemTrayIcon(qvt_program_icon(), this);
    systray_icon->setObjectName(QStringLiteral("systray_icon"));
    // The tray icon does not take ownership of the menu; the form, as parent, does.
    systray_icon->setContextMenu(popup_systray);
    // Needs the icon created above. The icon stays hidden until set_tray_available or
    // set_tray_probe shows it.
    update_tray_tooltip();
}

// What a screen reader says beyond the controls' own texts.
void Tfrm_qvrmain::describe_controls() {
    set_accessible(bt_online, {}, tr("Asks the server to dial and take this client online"));
    set_accessible(bt_offline, {}, tr("Asks the server to take this client offline"));
    // Both callbacks work on the live form: the description is put together from the present texts
    // and mark when asked for, and the action runs the same handler as a mouse press on the panel.
    mark_state_panel(
        pn_statuscolor, tr("state colour, automatic hangup switch"), [this] { return state_description(); },
        [this] { pn_statuscolorClick(); });
    set_accessible(gb_load, tr("traffic"), tr("Rates and totals of the line in both directions"));
    mark_figure(lb_down, tr("download rate"), tr("bytes per second"));
    mark_figure(lb_downl, tr("second download rate"), tr("bytes per second"));
    mark_figure(lb_tdown, tr("downloaded"), tr("kilobytes"));
    mark_figure(lb_up, tr("upload rate"), tr("bytes per second"));
    mark_figure(lb_upl, tr("second upload rate"), tr("bytes per second"));
    mark_figure(lb_tup, tr("uploaded"), tr("kilobytes"));
    set_accessible(pb_down, tr("download load"), tr("The download rate against the maximum throughput"));
    set_accessible(pb_up, tr("upload load"), tr("The upload rate against the maximum throughput"));
    set_accessible(cb_calls, tr("incoming calls"), tr("The incoming ISDN calls, the newest last"));
    set_accessible(bt_clear, {}, tr("Empties the list of incoming calls"));
    mark_figure(lb_calls, tr("calls"), tr("The number of incoming calls in the list"));
    set_accessible(sb_main, tr("status bar"), sb_main->toolTip());
    mark_figure(sb_panel[0], tr("online time"), tr("hours, minutes and seconds"));
    mark_figure(sb_panel[1], tr("client status"), {});
    mark_figure(sb_panel[2], tr("line status"), {});
}

QString Tfrm_qvrmain::state_description() const {
    // The leading colons select the free function. Without them the member of the same name, which
    // takes no arguments, would hide it.
    return ::state_description(sb_panel[1]->text(), sb_panel[2]->text(), mn_client_autohangup->isChecked());
}

void Tfrm_qvrmain::wire_handlers() {
    connect(bt_online, &QPushButton::clicked, this, &Tfrm_qvrmain::bt_onlineClick);
    connect(bt_offline, &QPushButton::clicked, this, &Tfrm_qvrmain::bt_offlineClick);
    connect(pn_statuscolor, &Tclick_panel::clicked, this, &Tfrm_qvrmain::pn_statuscolorClick);
    connect(bt_clear, &QPushButton::clicked, this, &Tfrm_qvrmain::bt_clearClick);
    // This signal reports a choice by the user only. Calls added or selected by the program do not
    // raise it, so they do not move the keyboard focus.
    connect(cb_calls, &QComboBox::activated, this, &Tfrm_qvrmain::cb_callsChange);
    connect(tmr_refresh, &QTimer::timeout, this, &Tfrm_qvrmain::do_refresh);

    // Checkable items: Qt flips the mark before "triggered"; the handlers toggle it
    // themselves, so the automatic flip is undone first.
    const auto toggle_handler = [this](QAction* action, void (Tfrm_qvrmain::*handler)()) {
        // Example with the mark off: a click makes Qt set it on, the lambda sets it off again, and
        // the handler then turns off into on. Without the middle step the handler would turn it
        // back off and the click would seem lost. setChecked does not raise "triggered", so this
        // does not run in a circle.
        connect(action, &QAction::triggered, this, [this, action, handler] {
            if (action->isCheckable()) action->setChecked(!action->isChecked());
            (this->*handler)();
        });
    };
    toggle_handler(mn_server_location, &Tfrm_qvrmain::mn_server_locationClick);
    toggle_handler(mn_file_configclt, &Tfrm_qvrmain::mn_file_configcltClick);
    toggle_handler(mn_file_exit, &Tfrm_qvrmain::mn_file_exitClick);
    toggle_handler(mn_auto_online, &Tfrm_qvrmain::mn_auto_onlineClick);
    toggle_handler(mn_client_autohangup, &Tfrm_qvrmain::mn_client_autohangupClick);
    toggle_handler(mn_client_isdnchannels, &Tfrm_qvrmain::mn_client_isdnchannelsClick);
    toggle_handler(mn_minidisplay, &Tfrm_qvrmain::mn_minidisplayClick);
    toggle_handler(mn_client_showisdn, &Tfrm_qvrmain::mn_client_showisdnClick);
    toggle_handler(mn_client_history, &Tfrm_qvrmain::mn_client_historyClick);
    toggle_handler(mn_client_reconnect, &Tfrm_qvrmain::mn_client_reconnectClick);
    toggle_handler(mn_file_autostart, &Tfrm_qvrmain::mn_file_autostartClick);
    toggle_handler(mn_server_status, &Tfrm_qvrmain::mn_server_statusClick);
    toggle_handler(mn_server_shutdown, &Tfrm_qvrmain::mn_server_shutdownClick);
    toggle_handler(mn_server_connect, &Tfrm_qvrmain::mn_server_connectClick);
    toggle_handler(mn_server_disconnect, &Tfrm_qvrmain::mn_server_disconnectClick);
    toggle_handler(mn_about, &Tfrm_qvrmain::mn_aboutClick);
    // The tray items run the button handlers directly, not through a click on the button, so the
    // enabled state of the two buttons has no effect here.
    toggle_handler(mnsystray_online, &Tfrm_qvrmain::bt_onlineClick);
    toggle_handler(mnsystray_offline, &Tfrm_qvrmain::bt_offlineClick);
    toggle_handler(mnsystray_minidisp, &Tfrm_qvrmain::mnsystray_minidispClick);
    toggle_handler(mnsystray_restore, &Tfrm_qvrmain::mnsystray_restoreClick);
    toggle_handler(mnsystray_exit, &Tfrm_qvrmain::mn_file_exitClick);

    tray_tip_later_.setSingleShot(true);
    // Changes of the figures within one second are gathered into one tool tip update; see
    // tray_figures_changed.
    tray_tip_later_.setInterval(1000);
    connect(&tray_tip_later_, &QTimer::timeout, this, &Tfrm_qvrmain::update_tray_tooltip);
    connect(systray_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // One click restores, as many desktops' tray icons do; a double click too.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) mnsystray_restoreClick();
    });
    // The application object outlives this form. Naming the form as context makes Qt drop the
    // connection when the form is destroyed, so the lambda cannot run on a dead object.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive) ApplicationEvents1Activate();
    });
}

void Tfrm_qvrmain::set_tray_available(bool available) {
    // Replaces the probe by a fixed answer, captured by value, so later minimizing follows what
    // was passed here.
    tray_available_ = [available] { return available; };
    systray_icon->setVisible(available);
}

void Tfrm_qvrmain::set_tray_probe(std::function<bool()> probe) {
    // The probe is asked anew at each minimizing, so a tray that comes or goes is noticed. It must
    // hold a callable function: changeEvent calls it without a test, and an empty std::function
    // throws.
    tray_available_ = std::move(probe);
    // Shown without asking the probe: Qt keeps a visible icon waiting and adds it once a tray
    // appears.
    systray_icon->setVisible(true);
}

// --- geometry ---

QSize Tfrm_qvrmain::frame_allowance() const {
    // Keeps the client area at its height whatever the menu bar needs. With a menu bar of 24
    // pixels the allowance is 27 - (24 - 19) = 22, so an outer height of 210 gives 188 inside, and
    // 188 - 24 leaves the same 164 as a 19-pixel menu bar does.
    const int menu = menuBar()->sizeHint().height();
    return {nominal_frame_width, nominal_frame_height - (menu - nominal_menu_height)};
}

// The reverse of set_outer_size, as long as that did not have to raise a size to 1. Both must use
// the same allowance, or a size would drift with each storing and restoring.
int32_t Tfrm_qvrmain::outer_width() const { return width() + frame_allowance().width(); }
int32_t Tfrm_qvrmain::outer_height() const { return height() + frame_allowance().height(); }

void Tfrm_qvrmain::set_outer_size(int width, int height) {
    const QSize frame = frame_allowance();
    // A stored size smaller than the frame would give zero or less; it becomes 1 pixel instead.
    resize(std::max(1, width - frame.width()), std::max(1, height - frame.height()));
}

// The arguments come as top, left, height, width, while QRect and set_outer_size take the
// horizontal value first. All are plain integers, so a swapped pair would compile without a word.
void Tfrm_qvrmain::set_window_geometry(int32_t top, int32_t left, int32_t height, int32_t width) {
    move(reachable({left, top, width, height}, {395, 273}));  // the layout's place
    set_outer_size(width, height);
}

void Tfrm_qvrmain::set_size_limits(int32_t min_height, int32_t max_height, int32_t min_width, int32_t max_width) {
    const QSize frame = frame_allowance();
    // Zero or a negative limit means none: 0 for a minimum, QWIDGETSIZE_MAX for a maximum. A
    // minimum width of 333 becomes 333 - 8 = 325. Subtracting the frame from an unset limit would
    // turn it into a real limit of 1 pixel.
    const auto inner = [](int32_t outer, int allowance, int none) {
        return outer > 0 ? std::max(1, outer - allowance) : none;
    };
    setMinimumSize(inner(min_width, frame.width(), 0), inner(min_height, frame.height(), 0));
    setMaximumSize(inner(max_width, frame.width(), QWIDGETSIZE_MAX),
                   inner(max_height, frame.height(), QWIDGETSIZE_MAX));
}

// Stores the widths of the second and third panel and places all three from left to right. The
// first panel's width is used as it stands. A width of 0 hides its panel, so a panel can be
// dropped without removing its label, which still takes new texts.
void Tfrm_qvrmain::layout_status_panels(int32_t panel1_width, int32_t panel2_width) {
    panel_widths_[1] = panel1_width;
    panel_widths_[2] = panel2_width;
    int left = 0;
    for (int i = 0; i < 3; ++i) {
        // Fixed, as the traffic labels: panel 0 takes every report's online time.
        sb_panel[i]->setFixedSize(panel_widths_[i], status_bar_height - 1);
        // One pixel down, with a height one less than the bar's, so the panels end exactly at its
        // lower edge: 1 + 18 = 19.
        sb_panel[i]->move(left, 1);
        sb_panel[i]->setVisible(panel_widths_[i] > 0);
        // The next panel starts where this one ends; a hidden panel of width 0 leaves no gap.
        left += panel_widths_[i];
    }
}

void Tfrm_qvrmain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    frm_qvr_resize();
}

bool Tfrm_qvrmain::eventFilter(QObject* watched, QEvent* event) {
    // The status bar stays at the bottom edge of the client area with its fixed height.
    if (watched == client_ && event->type() == QEvent::Resize)
        sb_main->setGeometry(0, client_->height() - status_bar_height, client_->width(), status_bar_height);
    // Passed on, not consumed: the client area must still handle its own resize. The filter
    // watches that widget because its height is what remains below the menu bar, and it already
    // has its new size when the event arrives.
    return QMainWindow::eventFilter(watched, event);
}

void Tfrm_qvrmain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Each showing applies the resize rule again, even if the size has not changed since the last
    // one.
    frm_qvr_resize();
}

void Tfrm_qvrmain::frm_qvr_resize() { rules_.frm_qvr_resize(); }

void Tfrm_qvrmain::focus_rule() {
    // Prefers the online button, then the offline one. With both disabled the focus stays where it
    // is.
    if (bt_online->isEnabled())
        bt_online->setFocus();
    else if (bt_offline->isEnabled())
        bt_offline->setFocus();
}

// --- view operations ---

QAction* Tfrm_qvrmain::command_action(Tview_command command) const {
    // There is no default branch, so a compiler can warn when a new command is added to the
    // enumeration and forgotten here.
    switch (command) {
    case Tview_command::mn_server_location: return mn_server_location;
    case Tview_command::mn_client_isdnchannels: return mn_client_isdnchannels;
    case Tview_command::mn_server_status: return mn_server_status;
    case Tview_command::mn_server_shutdown: return mn_server_shutdown;
    case Tview_command::mn_server_connect: return mn_server_connect;
    case Tview_command::mn_server_disconnect: return mn_server_disconnect;
    // The two buttons are not actions. set_enabled and is_enabled deal with them before they ask
    // for an action.
    case Tview_command::bt_online:
    case Tview_command::bt_offline: return nullptr;
    }
    return nullptr;
}

void Tfrm_qvrmain::set_enabled(Tview_command command, bool enabled) {
    if (command == Tview_command::bt_online)
        bt_online->setEnabled(enabled);
    else if (command == Tview_command::bt_offline)
        bt_offline->setEnabled(enabled);
    else if (QAction* action = command_action(command))
        action->setEnabled(enabled);
}

bool Tfrm_qvrmain::is_enabled(Tview_command command) const {
    if (command == Tview_command::bt_online) return bt_online->isEnabled();
    if (command == Tview_command::bt_offline) return bt_offline->isEnabled();
    const QAction* action = command_action(command);
    // A command without an action counts as disabled.
    return action && action->isEnabled();
}

void Tfrm_qvrmain::set_client_text(std::string_view text) {
    sb_panel[1]->setText(shown_text(text));
    // The tool tip takes its text from the status object, not from the panel just written, so it
    // shows the new text only if the status already holds it.
    update_tray_tooltip();
    // Sent with the text as displayed, and also when it equals the previous one; receivers must
    // cope with repeats.
    emit client_text_changed(sb_panel[1]->text());
}

void Tfrm_qvrmain::set_line_text(std::string_view text) {
    sb_panel[2]->setText(shown_text(text));
    update_tray_tooltip();
}

void Tfrm_qvrmain::tray_figures_changed() {
    // A running timer is left alone. Changes at 0, 300 and 900 ms give one update at 1000 ms with
    // the figures valid then. Restarting at each change would postpone the update for as long as
    // reports come faster than once a second.
    if (!tray_tip_later_.isActive()) tray_tip_later_.start();
}

void Tfrm_qvrmain::update_tray_tooltip() {
    // What the state machine holds, as the bus tells it; before it exists, the start-up view.
    const Tstatus* status = env_.status();
    const Ttraffic_figures figures = status ? status->traffic() : Ttraffic_figures{};
    // Filled with zeros and later read as text up to the first zero, so the formatted time has to
    // leave room for that end mark.
    std::array<char, 14> online{};
    format_hms(figures.online_secs, online);
    // Both texts go into one arg call, which replaces the places in a single pass. With two
    // chained calls a "%2" inside the first text would be taken for the second place.
    QString tip = tr("QVT - %1, line %2")
                      .arg(shown_text(status ? std::string_view(status->client_text()) : "disconnected"),
                           shown_text(status ? std::string_view(status->line_text()) : "closed"));
    tip += QLatin1Char('\n') +
           tr("online %1, download %2 B/s, upload %3 B/s")
               .arg(QLatin1String(online.data()), QString::number(figures.down_rate), QString::number(figures.up_rate));
    // The month line is optional; an empty text leaves the tool tip at two lines.
    if (!tray_month_.isEmpty()) tip += QLatin1Char('\n') + tray_month_;
    systray_icon->setToolTip(tip);
}

void Tfrm_qvrmain::set_tray_picture(const QIcon& picture) { systray_icon->setIcon(picture); }

void Tfrm_qvrmain::set_tray_month(const QString& text) {
    // An unchanged text does not rebuild the tool tip.
    if (text == tray_month_) return;
    tray_month_ = text;
    update_tray_tooltip();
}

void Tfrm_qvrmain::set_status_color(Trgb color) { set_panel_color(shown_color(color)); }

// Lightness is the mean of the largest and smallest colour part. The starting grey (192, 192, 192)
// has 192 and gets black text; a dark blue (0, 0, 128) has 64, below the limit of 110, and gets
// white.
void Tfrm_qvrmain::set_panel_color(const QColor& color) {
    QPalette palette = pn_statuscolor->palette();
    palette.setColor(QPalette::Window, color);
    // The caption ("A") must stay legible on every state colour.
    palette.setColor(QPalette::WindowText, color.lightness() < 110 ? Qt::white : Qt::black);
    pn_statuscolor->setPalette(palette);
}

// The palette is the one place where the colour is kept, so this returns what the panel really
// shows.
QColor Tfrm_qvrmain::pn_statuscolor_color() const { return pn_statuscolor->palette().color(QPalette::Window); }

// Stopping drops the elapsed part of the minute: after a stop and a start, the next refresh comes
// a full 60 seconds later.
void Tfrm_qvrmain::set_refresh_timer(bool running) {
    // A running timer keeps its phase: restarting it at every line change in client state
    // 3 would push cmd_refresh out for as long as the line keeps changing.
    if (!running)
        tmr_refresh->stop();
    else if (!tmr_refresh->isActive())
        tmr_refresh->start();
}

// Setting a mark from the program does not raise "triggered", so the menu handler does not run and
// no command goes out. The same holds for the other mark setters.
void Tfrm_qvrmain::set_isdn_channels_mark(bool checked) { mn_client_isdnchannels->setChecked(checked); }
bool Tfrm_qvrmain::isdn_channels_checked() const { return mn_client_isdnchannels->isChecked(); }
void Tfrm_qvrmain::set_auto_online_mark(bool checked) { mn_auto_online->setChecked(checked); }
void Tfrm_qvrmain::set_reconnect_mark(bool checked) { mn_client_reconnect->setChecked(checked); }

void Tfrm_qvrmain::set_label(Ttraffic_label label, std::string_view text) {
    // Stays null for a value outside the enumeration; nothing is written then.
    QLabel* target = nullptr;
    switch (label) {
    case Ttraffic_label::lb_down: target = lb_down; break;
    case Ttraffic_label::lb_downl: target = lb_downl; break;
    case Ttraffic_label::lb_tdown: target = lb_tdown; break;
    case Ttraffic_label::lb_up: target = lb_up; break;
    case Ttraffic_label::lb_upl: target = lb_upl; break;
    case Ttraffic_label::lb_tup: target = lb_tup; break;
    case Ttraffic_label::lb_calls: target = lb_calls; break;
    }
    // Most reports repeat most figures: only a changed one is written and set.
    if (target && figure_texts_[static_cast<int>(label)].show(*target, text) && (target == lb_down || target == lb_up))
        tray_figures_changed();
}

void Tfrm_qvrmain::set_bar(Ttraffic_bar bar, int32_t position) {
    set_bar_level(*(bar == Ttraffic_bar::pb_down ? pb_down : pb_up), position);
}

void Tfrm_qvrmain::set_online_time(std::string_view text) {
    // The time is part of the tool tip too. It goes through the delayed update, so a new time does
    // not rebuild the tip at once.
    if (online_time_text_.show(*sb_panel[0], text)) tray_figures_changed();
}

void Tfrm_qvrmain::append_call(std::string_view line) {
    // The server decides how many calls come; the list keeps the newest ones only.
    if (cb_calls->count() >= max_calls) cb_calls->removeItem(0);
    // Once the list is full, each new call pushes out the oldest and moves the others down by one
    // index. The newest is therefore at call_count() - 1, and an index remembered from before the
    // call may mean another entry.
    cb_calls->addItem(to_qstring(line));
}
void Tfrm_qvrmain::select_call(int32_t index) { cb_calls->setCurrentIndex(index); }
int32_t Tfrm_qvrmain::call_count() const { return cb_calls->count(); }

// --- settings view ---

void Tfrm_qvrmain::set_minidisp_checked(bool checked) {
    // The window menu and the tray menu show the same switch, so both marks change together.
    // minidisp_checked reads this first one only.
    mn_minidisplay->setChecked(checked);
    mnsystray_minidisp->setChecked(checked);
}

bool Tfrm_qvrmain::minidisp_checked() const { return mn_minidisplay->isChecked(); }

void Tfrm_qvrmain::set_showisdn_checked(bool checked) { mn_client_showisdn->setChecked(checked); }
bool Tfrm_qvrmain::showisdn_checked() const { return mn_client_showisdn->isChecked(); }

void Tfrm_qvrmain::apply_minidisp_choice() { rules_.apply_minidisp_choice(); }

// --- handlers ---

void Tfrm_qvrmain::mn_file_exitClick() { env_.exit_asked(); }

void Tfrm_qvrmain::closeEvent(QCloseEvent* event) {
    // FormCloseQuery: closing is always allowed, and closing the main window ends the
    // program even while other windows of ours are open.
    event->accept();
    env_.exit_asked();
}

void Tfrm_qvrmain::frm_qvr_destroy() { rules_.frm_qvr_destroy(); }

void Tfrm_qvrmain::bt_onlineClick() { rules_.bt_onlineClick(); }

void Tfrm_qvrmain::bt_offlineClick() { rules_.bt_offlineClick(); }

void Tfrm_qvrmain::do_refresh() { rules_.do_refresh(); }

void Tfrm_qvrmain::mn_auto_onlineClick() {
    // The automatic flip has been undone before this handler runs, so this is the one real change.
    // The environment then gets the new value, not a request to toggle.
    mn_auto_online->setChecked(!mn_auto_online->isChecked());
    env_.auto_online_switched(mn_auto_online->isChecked());
}

void Tfrm_qvrmain::mn_client_autohangupClick() {
    // Worked out before the call below, which can change the mark. From off, on is true; the state
    // machine sets the mark through set_autohangup_mark, and the second call finds it already
    // equal and does nothing. Reading the mark again after the call would give the opposite value.
    const bool on = !mn_client_autohangup->isChecked();
    // The state machine first: it shows the switch back here, and the mini display reads it
    // there.
    env_.autohangup_switched(on);
    set_autohangup_mark(on);  // shown without one too
}

void Tfrm_qvrmain::set_autohangup_mark(bool checked) {
    // The check ends the round trip: when the state is reported back unchanged, the caption and
    // the mini display are not updated a second time.
    if (mn_client_autohangup->isChecked() != checked) show_autohangup(checked);
}

void Tfrm_qvrmain::show_autohangup(bool on) {
    mn_client_autohangup->setChecked(on);
    pn_statuscolor->setText(on ? QStringLiteral("A") : QString());
    // Comes last, after the mark and the caption have their new values, so that whatever reads
    // them during the update finds the new state.
    env_.minidisp_sync_autohangup_mark();
}

// The panel is no menu action, so there is no automatic flip to undo and the handler can be called
// directly.
void Tfrm_qvrmain::pn_statuscolorClick() { mn_client_autohangupClick(); }

void Tfrm_qvrmain::mn_client_isdnchannelsClick() { rules_.mn_client_isdnchannelsClick(); }

void Tfrm_qvrmain::mn_minidisplayClick() { rules_.mn_minidisplayClick(); }

void Tfrm_qvrmain::mnsystray_minidispClick() { mn_minidisplayClick(); }

void Tfrm_qvrmain::mn_client_showisdnClick() { rules_.mn_client_showisdnClick(); }

void Tfrm_qvrmain::mn_server_statusClick() {
    // The mark changes first, and its new value then tells whether the status view is to be shown
    // or hidden.
    mn_server_status->setChecked(!mn_server_status->isChecked());
    env_.show_server_status(mn_server_status->isChecked());
}

void Tfrm_qvrmain::mn_server_shutdownClick() { rules_.mn_server_shutdownClick(); }

void Tfrm_qvrmain::mn_server_locationClick() { env_.run_server_locations(); }

void Tfrm_qvrmain::mn_file_configcltClick() { env_.run_client_config(); }

void Tfrm_qvrmain::mn_aboutClick() { env_.run_about(); }

void Tfrm_qvrmain::mnsystray_restoreClick() { env_.app().restore(); }

void Tfrm_qvrmain::bt_clearClick() {
    cb_calls->clear();
    lb_calls->setText(QStringLiteral("0"));
    // The click may have put the focus on the clear button; it goes back to a line button so that
    // Enter acts on the line again.
    focus_rule();
}

void Tfrm_qvrmain::cb_callsChange() { focus_rule(); }

void Tfrm_qvrmain::ApplicationEvents1Minimize() { rules_.ApplicationEvents1Minimize(); }

void Tfrm_qvrmain::ApplicationEvents1Restore() { rules_.ApplicationEvents1Restore(); }

void Tfrm_qvrmain::ApplicationEvents1Activate() { rules_.ApplicationEvents1Activate(); }

void Tfrm_qvrmain::mn_server_connectClick() { env_.server_connect(); }

void Tfrm_qvrmain::mn_client_historyClick() { env_.run_usage_history(); }

void Tfrm_qvrmain::show_autostart_mark() {
    // Three cases: no value hides the item, since there is no entry to speak of, while true and
    // false show it with or without its mark.
    const std::optional<bool> enabled = env_.autostart_enabled();
    mn_file_autostart->setVisible(enabled.has_value());
    mn_file_autostart->setChecked(enabled.value_or(false));
}

void Tfrm_qvrmain::mn_file_autostartClick() {
    // A failed change has shown why; the mark shows what the entry says either way.
    env_.set_autostart(!mn_file_autostart->isChecked());
    // Unlike the other switches the mark is not flipped here. It is read back from the entry, so
    // after a failed change it stays as it was.
    show_autostart_mark();
}

void Tfrm_qvrmain::mn_server_disconnectClick() { env_.server_disconnect(); }

void Tfrm_qvrmain::mn_client_reconnectClick() {
    mn_client_reconnect->setChecked(!mn_client_reconnect->isChecked());
    env_.reconnect_switched(mn_client_reconnect->isChecked());
}

void Tfrm_qvrmain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // The window has no maximized state. A window manager that offers maximize whatever
    // the hints say (openbox does for every resizable window) is undone at once.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        QTimer::singleShot(0, this,
                           [this] { setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen)); });
    const bool minimized = isMinimized();
    // State changes arrive for other reasons too, such as maximizing. Only a real step into or out
    // of the minimized state goes on from here.
    if (minimized == was_minimized_) return;
    // Recorded before the handlers below run: if one of them causes another state change event,
    // that event is compared with the new state and the step is not handled twice.
    was_minimized_ = minimized;
    if (minimized) {
        ApplicationEvents1Minimize();
        // Minimized, the program leaves the taskbar for the tray; without a tray it stays.
        if (tray_available_())
            QTimer::singleShot(0, this, [this] {
                // Hiding waits for the next turn of the event loop, after this state change is
                // finished. The window may have been restored by then, hence the second look;
                // hiding it without one could make a window vanish that the user just brought
                // back.
                if (isMinimized()) hide();
            });
    } else {
        ApplicationEvents1Restore();
    }
}

void Tfrm_qvrmain::keyPressEvent(QKeyEvent* event) {
    // The default button: Enter presses "&online" unless a button with the focus took it.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the number pad carries the keypad modifier, which is masked out so that both Enter
    // keys count. With Shift, Ctrl or Alt held, or with the button disabled, the key takes the
    // normal way below.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && bt_online->isEnabled()) {
        // Goes through the button, so the same clicked signal and handler run as for a mouse
        // click.
        bt_online->click();
        return;
    }
    QMainWindow::keyPressEvent(event);
}
