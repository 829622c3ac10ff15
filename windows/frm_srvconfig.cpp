#include "windows/frm_srvconfig.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QShowEvent>

#include "platform/qt/qt_ui.h"
#include "settings/server_settings.h"
#include "windows/accessibility.h"
#include "windows/dialog_controls.h"
#include "windows/form_font.h"
#include "windows/named.h"
#include "windows/screen_fit.h"

Tfrm_server::Tfrm_server(Tserver_settings& settings, QWidget* parent)
    : QDialog(parent, dialog_frame_flags), settings(settings) {
    setObjectName(QStringLiteral("frm_server"));
    setWindowTitle(tr("Server related configuration"));
    setFont(form_font());
    resize(436, 209);

    GroupBox1 = place(new QGroupBox(tr("Server location"), this), {8, 8, 413, 137});
    rb_ip = place(new QRadioButton(tr("&IP:"), GroupBox1), {10, 50, 80, 17});
    ed_ip = place_edit(GroupBox1, {96, 48, 121, 21});
    rb_hostname = place(new QRadioButton(tr("&Hostname:"), GroupBox1), {10, 78, 80, 17});
    ed_hostname = place_edit(GroupBox1, {96, 76, 121, 21});
    ed_port = place_edit(GroupBox1, {96, 104, 65, 21});
    ed_port->setText(QStringLiteral("16007"));
    Label1 = place_label(GroupBox1, tr("&Port:"), {28, 106}, ed_port);
    Bevel1 = new QFrame(GroupBox1);
    Bevel1->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    // The layout's line runs from 12 to 130; here the group box's frame starts lower,
    // below its title, and the line stays within the frame.
    Bevel1->setGeometry(234, 22, 2, 108);
    for (QWidget* control :
         {static_cast<QWidget*>(rb_ip), static_cast<QWidget*>(rb_hostname), static_cast<QWidget*>(Label1)})
        fit_caption(control);
    clear_column({rb_ip, rb_hostname, Label1}, {ed_ip, ed_hostname, ed_port});

    radio_group = new QButtonGroup(this);  // checking one unchecks the other
    radio_group->addButton(rb_ip);
    radio_group->addButton(rb_hostname);
    rb_ip->setChecked(true);
    ed_hostname->setEnabled(false);
    connect(rb_ip, &QRadioButton::clicked, this, &Tfrm_server::rb_ipClick);
    connect(rb_hostname, &QRadioButton::clicked, this, &Tfrm_server::rb_hostnameClick);

    bt_done = place(new QPushButton(tr("Do&ne"), this), {258, 152, 75, 25});
    bt_done->setDefault(true);
    bt_cancel = place(new QPushButton(tr("&Cancel"), this), {346, 152, 75, 25});
    bt_cancel->setEnabled(false);
    // A longer caption grows its button leftwards; the right edge stays.
    int right = bt_cancel->x() + bt_cancel->width();
    for (QPushButton* button : {bt_cancel, bt_done}) {
        const int width = std::max(button->width(), button->sizeHint().width());
        button->setGeometry(right - width, button->y(), width, button->height());
        right -= width + 13;
    }
    connect(bt_done, &QPushButton::clicked, this, &Tfrm_server::bt_doneClick);
    name_each({{GroupBox1, "GroupBox1"},
               {rb_ip, "rb_ip"},
               {ed_ip, "ed_ip"},
               {rb_hostname, "rb_hostname"},
               {ed_hostname, "ed_hostname"},
               {Label1, "Label1"},
               {ed_port, "ed_port"},
               {Bevel1, "Bevel1"},
               {bt_done, "bt_done"},
               {bt_cancel, "bt_cancel"},
               {radio_group, "radio_group"}});

    set_accessible(rb_ip, {}, tr("The server is given by its IPv4 address"));
    set_accessible(ed_ip, tr("IP address"), tr("The server's IPv4 address"));
    set_accessible(rb_hostname, {}, tr("The server is given by its host name"));
    set_accessible(ed_hostname, tr("host name"), tr("The server's host name"));
    set_accessible(ed_port, {}, tr("The server's TCP port, 16007 unless the server says otherwise"));
    set_accessible(bt_done, {}, tr("Keeps the server location and closes the dialog"));
    set_accessible(bt_cancel, {}, tr("Closes the dialog without keeping the changes"));
}

void Tfrm_server::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    keep_normal_state(this, event);
}

void Tfrm_server::keyPressEvent(QKeyEvent* event) {
    if (!swallow_escape(event)) QDialog::keyPressEvent(event);
}

void Tfrm_server::setVisible(bool visible) {
    // Filled, and placed, while still hidden: a window placed once it is on screen, before
    // the window manager has framed it, is taken to stand where its frame was asked to be
    // and ends up one title bar higher each time.
    if (visible && !isVisible()) frm_server_show();
    QDialog::setVisible(visible);
}

void Tfrm_server::frm_server_show() {
    settings.to_dialog(*this);
    // Whatever the stored switches say, only the chosen way of addressing is editable.
    ed_ip->setEnabled(rb_ip->isChecked());
    ed_hostname->setEnabled(rb_hostname->isChecked());
}

void Tfrm_server::rb_ipClick() {
    ed_ip->setEnabled(true);
    ed_hostname->setEnabled(false);
    ed_ip->setFocus(Qt::OtherFocusReason);
}

void Tfrm_server::rb_hostnameClick() {
    ed_ip->setEnabled(false);
    ed_hostname->setEnabled(true);
    ed_hostname->setFocus(Qt::OtherFocusReason);
}

void Tfrm_server::bt_doneClick() {
    if (settings.from_dialog(*this)) accept();
}

QLineEdit* Tfrm_server::edit(Tsrvcfg_edit which) const {
    switch (which) {
    case Tsrvcfg_edit::ed_ip: return ed_ip;
    case Tsrvcfg_edit::ed_hostname: return ed_hostname;
    case Tsrvcfg_edit::ed_port: return ed_port;
    }
    return ed_port;
}

std::string Tfrm_server::text(Tsrvcfg_edit which) const { return to_std_string(edit(which)->text()); }

void Tfrm_server::set_text(Tsrvcfg_edit which, std::string_view text) { edit(which)->setText(to_qstring(text)); }

void Tfrm_server::set_enabled(Tsrvcfg_edit which, bool enabled) { edit(which)->setEnabled(enabled); }

void Tfrm_server::focus(Tsrvcfg_edit which) {
    QLineEdit* field = edit(which);
    focus_rejected(field);
    mark_rejected(field);
}

bool Tfrm_server::selected(Tsrvcfg_radio button) const {
    return (button == Tsrvcfg_radio::rb_ip ? rb_ip : rb_hostname)->isChecked();
}

void Tfrm_server::set_selected(Tsrvcfg_radio button, bool on) {
    QRadioButton* target = button == Tsrvcfg_radio::rb_ip ? rb_ip : rb_hostname;
    // Settings with neither switch on leave both buttons unchecked, which an exclusive
    // group would not allow.
    radio_group->setExclusive(on);
    target->setChecked(on);
    radio_group->setExclusive(true);
}

Tgeometry Tfrm_server::geometry() const { return {y(), x(), height(), width()}; }

void Tfrm_server::set_geometry(const Tgeometry& g) {
    resize(g.width, g.height);
    move(reachable({g.left, g.top, g.width, g.height}, centred_on_screen({g.width, g.height})));
}

bool run_server_locations(Tserver_settings& settings, Tclient_socket& socket, QWidget* parent,
                          const std::function<void()>& before_apply) {
    Tfrm_server dialog(settings, parent);
    while (dialog.exec() == QDialog::Accepted) {
        // Done has validated the values; take them once more, then apply them. A refusal
        // (shown by the settings) brings the dialog back, refilled with what was typed.
        if (!settings.from_dialog(dialog)) continue;
        if (before_apply) before_apply();
        if (settings.apply_to_socket(socket)) return true;
    }
    return false;
}
