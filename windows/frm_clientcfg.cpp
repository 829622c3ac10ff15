/*
 * Builds a fixed-layout dialog of three tab pages and two buttons, then adapts it to the real font
 * and translation. The settings object fills and reads the controls through the
 * Tclient_config_view methods, which map its enum values to widgets, so the widgets must exist
 * before to_dialog runs. Done calls from_dialog, which either succeeds and closes the dialog or
 * leaves it open. The password lives either in its field or in kept_password_, depending on the
 * radio buttons, and text() and set_text() hide that difference from the settings.
 */
#include "windows/frm_clientcfg.h"

#include <QKeyEvent>
#include <QTabBar>
#include <QTabWidget>

#include "platform/qt/qt_ui.h"
#include "settings/settings.h"
#include "windows/access_keys.h"
#include "windows/accessibility.h"
#include "windows/dialog_controls.h"
#include "windows/form_font.h"
#include "windows/named.h"
#include "windows/screen_fit.h"

namespace {

// The size before any fitting. fit_to_font adds the extra width to designed_width, so a change
// here also shifts the widened size.
constexpr int designed_width = 273;
constexpr int designed_height = 280;
constexpr int page_margin = 14;  // the tab control's frame plus a little air

QCheckBox* place_check(QWidget* parent, const QString& caption, QRect geometry, const QString& tooltip = {}) {
    auto* box = place(new QCheckBox(caption, parent), geometry);
    if (!tooltip.isEmpty()) box->setToolTip(tooltip);
    return box;
}

// The value edits of the automatic hangup page: the check boxes beside them are left out
// of the keyboard order.
QCheckBox* place_skipped_check(QWidget* parent, const QString& caption, QRect geometry) {
    QCheckBox* box = place_check(parent, caption, geometry);
    // ClickFocus takes the box out of the Tab chain, while a mouse click can still focus it.
    box->setFocusPolicy(Qt::ClickFocus);
    return box;
}

}  // namespace

// The order of the steps matters: the pages are built first, fit_to_font measures their captions,
// describe_controls copies their tooltips, and the settings come last. The minimum sizes set while
// fitting are then already in force when a stored size arrives through set_geometry.
Tfrm_clientconfig::Tfrm_clientconfig(Tsettings& settings, QWidget* parent)
    : QDialog(parent, dialog_frame_flags), settings(settings) {
    setObjectName(QStringLiteral("frm_clientconfig"));
    setWindowTitle(tr("Client configuration"));
    setFont(form_font());
    resize(designed_width, designed_height);

    // Created in the keyboard order: "&Cancel", "Do&ne", then the pages.
    bt_cancel = place(new QPushButton(tr("&Cancel"), this), {186, 224, 75, 25});
    bt_done = place(new QPushButton(tr("Do&ne"), this), {102, 224, 75, 25});
    bt_done->setDefault(true);
    connect(bt_cancel, &QPushButton::clicked, this, &Tfrm_clientconfig::bt_cancelClick);
    connect(bt_done, &QPushButton::clicked, this, &Tfrm_clientconfig::bt_doneClick);

    // The tab control ends at y 217, 7 pixels above the buttons at 224. fit_to_font keeps that
    // distance when it makes the control higher.
    pc_client_configs = place(new QTabWidget(this), {0, 4, 265, 213});
    pc_client_configs->tabBar()->setAttribute(Qt::WA_Hover);
    build_basics_page();
    build_autohangup_page();
    build_user_page();
    // The second tab is in front when the dialog opens, not the first one added.
    pc_client_configs->setCurrentWidget(tb_autohangup);
    fit_to_font();
    describe_controls();
    name_each({{bt_cancel, "bt_cancel"},
               {bt_done, "bt_done"},
               {pc_client_configs, "pc_client_configs"},
               {tb_client_basics, "tb_client_basics"},
               {tb_autohangup, "tb_autohangup"},
               {TabSheet1, "TabSheet1"},
               {ed_maxtput, "ed_maxtput"},
               {maxtput_label, "maxtput_label"},
               {chk_online_on_startup, "chk_online_on_startup"},
               {chk_isdn_channels, "chk_isdn_channels"},
               {chk_minimize, "chk_minimize"},
               {chk_save_pos_exit, "chk_save_pos_exit"},
               {chk_auto_minimize, "chk_auto_minimize"},
               {chk_mdstayontop, "chk_mdstayontop"},
               {chk_main_resizbl, "chk_main_resizbl"},
               {chk_time, "chk_time"},
               {ed_time, "ed_time"},
               {minutes_label, "minutes_label"},
               {chk_down, "chk_down"},
               {ed_down, "ed_down"},
               {down_unit_label, "down_unit_label"},
               {chk_up, "chk_up"},
               {ed_up, "ed_up"},
               {up_unit_label, "up_unit_label"},
               {ed_interval, "ed_interval"},
               {interval_label, "interval_label"},
               {ed_name, "ed_name"},
               {name_label, "name_label"},
               {ed_passwd, "ed_passwd"},
               {passwd_label, "passwd_label"},
               {rb_pwd_save, "rb_pwd_save"},
               {rb_pwd_ask, "rb_pwd_ask"}});

    // This calls back into the dialog through the view methods, so each widget they reach must
    // have been created by now.
    settings.to_dialog(*this);      // FormCreate
    install_access_key_rule(this);  // a page's "&upload", "&Name:", "&Ask..." over tabs and Done
}

// Creation order is the Tab order, and here it differs from the order on screen: chk_isdn_channels
// at y 85 is created before chk_minimize at y 67. Sorting these lines by position would change the
// keyboard order.
void Tfrm_clientconfig::build_basics_page() {
    tb_client_basics = new QWidget;
    pc_client_configs->addTab(tb_client_basics, tr("&easy usage"));
    QWidget* page = tb_client_basics;
    ed_maxtput = place_edit(page, {132, 13, 65, 21});
    maxtput_label = place_label(page, tr("Maximum &throughput:"), {20, 16}, ed_maxtput);
    chk_online_on_startup = place_check(page, tr("go &online on startup"), {20, 49, 177, 17});
    chk_isdn_channels = place_check(page, tr("always use &2 ISDN channels"), {20, 85, 177, 17},
                                    tr("tell the server that we're using the connection too when another client "
                                       "established the connection"));
    chk_minimize = place_check(page, tr("&minimize on startup"), {20, 67, 133, 17});
    chk_save_pos_exit = place_check(page, tr("&save positions on exit"), {20, 103, 177, 17});
    chk_auto_minimize = place_check(page, tr("minimize on Mini&Disp popup"), {20, 121, 165, 17},
                                    tr("minimize mainwindow when the MiniDisplay gets shown"));
    chk_mdstayontop = place_check(page, tr("MiniDisp stays on to&p of other windows"), {20, 139, 213, 17});
    chk_main_resizbl = place_check(page, tr("main window is &resizeable"), {20, 157, 181, 17});
}

// Four rows, 32 pixels apart, with each label or box 3 pixels below the top of its edit to line up
// with the text. The unit labels get no buddy, as they only follow a value; "&intervals" has one,
// so its access key leads to ed_interval.
void Tfrm_clientconfig::build_autohangup_page() {
    tb_autohangup = new QWidget;
    pc_client_configs->addTab(tb_autohangup, tr("&autohangup"));
    QWidget* page = tb_autohangup;
    chk_time = place_skipped_check(page, tr("&time"), {20, 34, 73, 17});
    ed_time = place_edit(page, {100, 31, 81, 21});
    minutes_label = place_label(page, tr("minutes"), {188, 34});
    chk_down = place_skipped_check(page, tr("&download"), {20, 66, 73, 17});
    ed_down = place_edit(page, {100, 63, 81, 21});
    down_unit_label = place_label(page, tr("Bytes/s"), {188, 66});
    chk_up = place_skipped_check(page, tr("&upload"), {20, 98, 73, 17});
    ed_up = place_edit(page, {100, 95, 81, 21});
    up_unit_label = place_label(page, tr("Bytes/s"), {188, 98});
    ed_interval = place_edit(page, {100, 127, 41, 21});
    ed_interval->setToolTip(tr("one interval is about 3 seconds"));
    interval_label = place_label(page, tr("&intervals"), {39, 130}, ed_interval);
}

void Tfrm_clientconfig::build_user_page() {
    TabSheet1 = new QWidget;
    pc_client_configs->addTab(TabSheet1, tr("&user"));
    QWidget* page = TabSheet1;
    ed_name = place_edit(page, {76, 28, 121, 21});
    set_typing_limit(ed_name, 16);
    name_label = place_label(page, tr("&Name:"), {16, 32}, ed_name);
    ed_passwd = place_edit(page, {76, 60, 121, 21});
    set_typing_limit(ed_passwd, 16);
    ed_passwd->setEchoMode(QLineEdit::Password);
    // setStyle does not take ownership of a style. Making the dialog its parent keeps it alive
    // while the field uses it and frees it with the dialog.
    auto* asterisks = new Tasterisk_style;
    asterisks->setParent(this);
    ed_passwd->setStyle(asterisks);
    passwd_label = place_label(page, tr("&Password:"), {16, 64}, ed_passwd);
    rb_pwd_save = place(new QRadioButton(tr("&Save password in the settings file"), page), {16, 100, 225, 17});
    rb_pwd_ask = place(new QRadioButton(tr("&Ask password before connecting to server"), page), {16, 124, 225, 17});
    // Checked before the signals are connected, so no handler runs yet; the explicit
    // update_passwd_enabled() below brings the field into the matching disabled state.
    rb_pwd_ask->setChecked(true);
    connect(rb_pwd_save, &QRadioButton::toggled, this, &Tfrm_clientconfig::rb_pwd_saveClick);
    connect(rb_pwd_ask, &QRadioButton::toggled, this, &Tfrm_clientconfig::rb_pwd_askClick);
    update_passwd_enabled();
}

// What a screen reader says beyond the controls' own texts and their buddy labels.
void Tfrm_clientconfig::describe_controls() {
    set_accessible(bt_done, {}, tr("Checks and keeps the settings, then closes the dialog"));
    set_accessible(bt_cancel, {}, tr("Closes the dialog without keeping the changes"));
    set_accessible(pc_client_configs, tr("settings pages"), tr("Basic use, automatic hangup and the user"));
    set_accessible(ed_maxtput, {}, tr("Full scale of the traffic bars, in bytes per second"));
    set_accessible(chk_online_on_startup, {}, tr("Goes online after the first login"));
    // Reuses the tooltip set in build_basics_page, which therefore has to run first.
    set_accessible(chk_isdn_channels, {}, chk_isdn_channels->toolTip());
    set_accessible(chk_minimize, {}, tr("Starts with the main window minimized"));
    set_accessible(chk_save_pos_exit, {}, tr("Keeps the windows' positions and sizes at exit"));
    set_accessible(chk_auto_minimize, {}, chk_auto_minimize->toolTip());
    set_accessible(chk_mdstayontop, {}, tr("Keeps the mini display above other windows"));
    set_accessible(chk_main_resizbl, {}, tr("Lets the main window be resized"));
    set_accessible(chk_time, {}, tr("Hangs up when the line has been online longer than the time limit"));
    // No label is tied to this edit, so it needs a name of its own here; the unit serves as its
    // description. The same holds for the two rate limits.
    set_accessible(ed_time, tr("time limit"), tr("minutes"));
    set_accessible(chk_down, {}, tr("Hangs up when the download rate stays below its limit"));
    set_accessible(ed_down, tr("download limit"), tr("bytes per second"));
    set_accessible(chk_up, {}, tr("Hangs up when the upload rate stays below its limit"));
    set_accessible(ed_up, tr("upload limit"), tr("bytes per second"));
    set_accessible(ed_interval, {}, tr("Reports below a limit before hanging up; one interval is about 3 seconds"));
    set_accessible(ed_name, {}, tr("The user name for the server's login"));
    set_accessible(ed_passwd, {}, tr("The password for the server's login"));
    set_accessible(rb_pwd_save, {}, tr("Stores the password, protected, in the settings file"));
    set_accessible(rb_pwd_ask, {}, tr("Asks for the password at each login"));
}

// Works on heights first, then on widths. Wrapped captions push rows down and may raise the tab
// control; after that the buttons and columns are widened, and only then is the rightmost content
// measured. The room for a caption is 265 - 14 = 251 pixels at the designed size.
void Tfrm_clientconfig::fit_to_font() {
    // A caption that would reach past the stored width goes onto a second line rather
    // than widen the dialog: the dialog keeps the size it is given.
    const int room = pc_client_configs->width() - page_margin;
    for (QWidget* page : {tb_client_basics, tb_autohangup, TabSheet1})
        for (QWidget* control : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            // Edits carry no caption to fit and keep their designed size.
            if (qobject_cast<QLineEdit*>(control)) continue;
            fit_caption(control);
            if (auto* button = qobject_cast<QAbstractButton*>(control))
                if (const int grown = wrap_caption(button, room)) move_rows_below(page, button, grown);
        }
    // Pages grown by a second line take the room below the tab control, above and
    // below the buttons; only what does not fit there makes the dialog higher.
    int overflow = 0;
    // The page height is worked out from the tab bar's size hint because the pages are not laid
    // out before the dialog is shown. With a 24 pixel tab bar it is 213 - 24 - 6 = 183, so content
    // ending at 190 gives an overflow of 190 + 4 - 183 = 11.
    const int page_height = pc_client_configs->height() - pc_client_configs->tabBar()->sizeHint().height() - 6;
    for (QWidget* page : {tb_client_basics, tb_autohangup, TabSheet1})
        overflow = std::max(overflow, content_bottom(page) + 4 - page_height);
    if (overflow > 0) {
        pc_client_configs->resize(pc_client_configs->width(), pc_client_configs->height() + overflow);
        for (QPushButton* button : {bt_done, bt_cancel})
            button->move(button->x(), button->y() + overflow);
        // An overflow of up to 24 pixels is absorbed by the free strip below the buttons: with 11
        // the bottom is 235 + 25 + 7 = 267, within 280. With 30 it is 286, and the dialog grows to
        // that height.
        const int bottom = bt_done->y() + bt_done->height() + 7;
        if (bottom > height()) {
            setMinimumHeight(bottom);
            resize(width(), bottom);
        }
    }
    // "Do&ne" and "&Cancel" keep their right edge and grow leftwards for a longer caption.
    int right = bt_cancel->x() + bt_cancel->width();
    // Cancel goes first because Done is placed from its left edge. At the designed widths nothing
    // moves: 261 - 75 - 9 = 177, which is Done's right edge already. If Cancel needs 90 pixels, it
    // starts at 171 and Done ends at 162.
    for (QPushButton* button : {bt_cancel, bt_done}) {
        const int width = std::max(button->width(), button->sizeHint().width());
        button->setGeometry(right - width, button->y(), width, button->height());
        right -= width + 9;
    }
    // Done before the pages are measured below, since shifting a column can move the right end of
    // the content.
    clear_column({maxtput_label}, {ed_maxtput});
    clear_column({chk_time, chk_down, chk_up, interval_label},
                 {ed_time, ed_down, ed_up, ed_interval, minutes_label, down_unit_label, up_unit_label});
    clear_column({name_label, passwd_label}, {ed_name, ed_passwd});

    // Widen the pages, and with them the dialog, where the captions need it.
    int needed = 0;
    for (QWidget* page : {tb_client_basics, tb_autohangup, TabSheet1})
        needed = std::max(needed, content_right(page));
    // Content reaching to 270 needs 270 + 14 - 265 = 19 more pixels: the tab control becomes 284
    // wide and the dialog 292. The buttons move by the same amount and so keep their distance from
    // the right edge.
    const int extra = std::max(0, needed + page_margin - pc_client_configs->width());
    if (extra == 0) return;
    pc_client_configs->resize(pc_client_configs->width() + extra, pc_client_configs->height());
    for (QPushButton* button : {bt_done, bt_cancel})
        button->move(button->x() + extra, button->y());
    // The minimum keeps a narrower stored width from cutting the captions off again.
    setMinimumWidth(designed_width + extra);
    resize(designed_width + extra, height());
}

// Moves the password between the field and kept_password_ so that it is in one of them at a time.
// Switching from save to ask stores the text, empties the field and disables it; switching back
// restores it.
void Tfrm_clientconfig::update_passwd_enabled() {
    const bool on = rb_pwd_save->isChecked();
    // One switch makes both radio buttons emit toggled, so this runs twice. Without the early
    // return the second run under "ask" would overwrite kept_password_ with the text of the field
    // just emptied.
    if (on == ed_passwd->isEnabled()) return;
    if (on) {
        set_kept_text(ed_passwd, kept_password_);
        kept_password_.clear();
    } else {
        kept_password_ = ed_passwd->text();
        ed_passwd->clear();
    }
    ed_passwd->setEnabled(on);
}

// Caption and spoken description change together so that they name the same place; the access key
// stays "S" in both wordings.
void Tfrm_clientconfig::set_password_place(bool keyring) {
    rb_pwd_save->setText(keyring ? tr("&Save password in the keyring") : tr("&Save password in the settings file"));
    set_accessible(rb_pwd_save, {},
                   keyring ? tr("Stores the password in the session's keyring")
                           : tr("Stores the password, protected, in the settings file"));
}

void Tfrm_clientconfig::bt_doneClick() {
    // Reset before each attempt, because from_dialog may call focus(), which sets it. A value left
    // from an earlier attempt would suppress the selection below.
    rejected_field_focused = false;
    if (settings.from_dialog(*this)) {
        accept();
        return;
    }
    // The maximum throughput is rejected without a focus move: when the focus is already
    // in that field, its text is selected all the same.
    if (!rejected_field_focused && focusWidget() == ed_maxtput) ed_maxtput->selectAll();
}

void Tfrm_clientconfig::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    keep_normal_state(this, event);
}

void Tfrm_clientconfig::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject the dialog on Escape, so the key goes no further once swallow_escape
    // has taken it. Other keys, such as Enter for the default button, still reach the base class.
    if (!swallow_escape(event)) QDialog::keyPressEvent(event);
}

// The switch has no default, so a compiler can warn about an enumerator without a case. The return
// after it only serves values outside the enum.
QLineEdit* Tfrm_clientconfig::edit(Tclientcfg_edit which) const {
    switch (which) {
    case Tclientcfg_edit::ed_maxtput: return ed_maxtput;
    case Tclientcfg_edit::ed_time: return ed_time;
    case Tclientcfg_edit::ed_down: return ed_down;
    case Tclientcfg_edit::ed_up: return ed_up;
    case Tclientcfg_edit::ed_interval: return ed_interval;
    case Tclientcfg_edit::ed_name: return ed_name;
    case Tclientcfg_edit::ed_passwd: return ed_passwd;
    }
    return ed_maxtput;
}

QCheckBox* Tfrm_clientconfig::check_box(Tclientcfg_check which) const {
    switch (which) {
    case Tclientcfg_check::chk_online_on_startup: return chk_online_on_startup;
    case Tclientcfg_check::chk_minimize: return chk_minimize;
    case Tclientcfg_check::chk_isdn_channels: return chk_isdn_channels;
    case Tclientcfg_check::chk_save_pos_exit: return chk_save_pos_exit;
    case Tclientcfg_check::chk_auto_minimize: return chk_auto_minimize;
    case Tclientcfg_check::chk_mdstayontop: return chk_mdstayontop;
    case Tclientcfg_check::chk_main_resizbl: return chk_main_resizbl;
    case Tclientcfg_check::chk_time: return chk_time;
    case Tclientcfg_check::chk_down: return chk_down;
    case Tclientcfg_check::chk_up: return chk_up;
    }
    return chk_time;
}

// The password is returned under "ask" as well, taken from kept_password_. Whether it is to be
// saved has to be learned from selected().
std::string Tfrm_clientconfig::text(Tclientcfg_edit which) const {
    // A disabled field holds nothing but what the program put there meanwhile.
    if (which == Tclientcfg_edit::ed_passwd && !ed_passwd->isEnabled() && ed_passwd->text().isEmpty())
        return to_std_string(kept_password_);
    return to_std_string(edit(which)->text());
}

// While the field is disabled the password goes to kept_password_ instead. The settings may
// therefore call set_text and select in either order: text set under "ask" appears in the field
// once "save" is selected.
void Tfrm_clientconfig::set_text(Tclientcfg_edit which, std::string_view text) {
    if (which == Tclientcfg_edit::ed_passwd && !ed_passwd->isEnabled()) {
        kept_password_ = to_qstring(text);
        return;
    }
    set_kept_text(edit(which), to_qstring(text));
}

bool Tfrm_clientconfig::checked(Tclientcfg_check which) const { return check_box(which)->isChecked(); }

void Tfrm_clientconfig::set_checked(Tclientcfg_check which, bool on) { check_box(which)->setChecked(on); }

bool Tfrm_clientconfig::selected(Tclientcfg_radio button) const {
    return (button == Tclientcfg_radio::rb_pwd_save ? rb_pwd_save : rb_pwd_ask)->isChecked();
}

void Tfrm_clientconfig::select(Tclientcfg_radio button) {
    (button == Tclientcfg_radio::rb_pwd_save ? rb_pwd_save : rb_pwd_ask)->setChecked(true);
    // setChecked emits nothing when the button is already checked, so the field is brought into
    // step here; if the signal has done it, this returns at once.
    update_passwd_enabled();
}

void Tfrm_clientconfig::focus(Tclientcfg_edit which) {
    // A rejected field on a page that is not in front: that page comes first.
    QLineEdit* target = edit(which);
    // isAncestorOf finds the page holding the field, so a field moved to another page needs no
    // change here.
    for (int i = 0; i < pc_client_configs->count(); ++i)
        if (pc_client_configs->widget(i)->isAncestorOf(target)) pc_client_configs->setCurrentIndex(i);
    focus_rejected(target);
    // Tells bt_doneClick that the rejection has already chosen a field.
    rejected_field_focused = true;
}

// Tgeometry is filled in the order top, left, height, width. This also hides QWidget::geometry(),
// so a caller wanting the QRect has to name the base class.
Tgeometry Tfrm_clientconfig::geometry() const { return {y(), x(), height(), width()}; }

void Tfrm_clientconfig::set_geometry(const Tgeometry& g) {
    resize(g.width, g.height);
    // Position and size as stored go to reachable, together with the centred position as the
    // alternative.
    move(reachable({g.left, g.top, g.width, g.height}, centred_on_screen({g.width, g.height})));
}

// from_dialog has already succeeded when this returns true; Cancel and closing the frame both give
// false.
bool run_client_config_dialog(Tsettings& settings, QWidget* parent) {
    Tfrm_clientconfig dialog(settings, parent);
    return dialog.exec() == QDialog::Accepted;
}
