#include "windows/Tfrm_passwddlg.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "platform/qt/qt_ui.h"
#include "windows/accessibility.h"
#include "windows/dialog_controls.h"
#include "windows/form_font.h"

Tfrm_passwddlg::Tfrm_passwddlg(std::string& user_name, std::string& user_password, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      user_name_(user_name),
      user_password_(user_password) {
    setObjectName(QStringLiteral("frm_passwddlg"));
    setWindowTitle(tr("QV user accounting"));
    setFont(form_font());

    // The layout's label widths (31 and 49) fit the original face; the desktop's
    // sans-serif is wider, so each label may grow up to the edit fields at 68. A longer
    // translation moves the fields right and widens the dialog by as much.
    Label6 = new QLabel(tr("&Name:"), this);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label7 = new QLabel(tr("&Password:"), this);
    Label7->setObjectName(QStringLiteral("Label7"));
    const int widest = std::max(Label6->sizeHint().width(), Label7->sizeHint().width());
    const int shift = std::max(0, widest - 58);
    setFixedSize(196 + shift, 114);
    Label6->setGeometry(8, 12, std::clamp(Label6->sizeHint().width(), 31, 58 + shift), 13);
    Label7->setGeometry(8, 44, std::clamp(Label7->sizeHint().width(), 49, 58 + shift), 13);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel1->setGeometry(8, 73, 181 + shift, 2);

    ed_name = new QLineEdit(this);
    ed_name->setObjectName(QStringLiteral("ed_name"));
    ed_name->setGeometry(68 + shift, 8, 121, 21);
    set_typing_limit(ed_name, 16);
    ed_passwd = new QLineEdit(this);
    ed_passwd->setObjectName(QStringLiteral("ed_passwd"));
    ed_passwd->setGeometry(68 + shift, 40, 121, 21);
    set_typing_limit(ed_passwd, 16);
    ed_passwd->setEchoMode(QLineEdit::Password);
    ed_passwd->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // '*'
    Label6->setBuddy(ed_name);
    Label7->setBuddy(ed_passwd);

    bt_ok = new QPushButton(tr("&OK"), this);
    bt_ok->setObjectName(QStringLiteral("bt_ok"));
    bt_ok->setGeometry(63 + shift / 2, 85, 70, 21);
    bt_ok->setDefault(true);
    connect(bt_ok, &QPushButton::clicked, this, &Tfrm_passwddlg::bt_okClick);

    setTabOrder(ed_name, ed_passwd);
    setTabOrder(ed_passwd, bt_ok);
    set_accessible(ed_name, {}, tr("The user name for the server's login"));
    set_accessible(ed_passwd, {}, tr("The password for the server's login"));
    set_accessible(bt_ok, {}, tr("Logs in with this name and password"));

    // The caption is not cut in the title bar: a longer one widens the dialog, its
    // controls staying in the middle.
    const int extra = std::max(0, title_bar_width(this) - width());
    if (extra > 0) {
        for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            control->move(control->x() + extra / 2, control->y());
        setFixedSize(width() + extra, height());
    }

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void Tfrm_passwddlg::show_note(const QString& text) {
    if (!lb_note) {
        lb_note = new QLabel(this);
        lb_note->setObjectName(QStringLiteral("lb_note"));
        lb_note->setWordWrap(true);
        lb_note->setGeometry(Bevel1->x(), 112, Bevel1->width(), 28);
        const int grown = 32;
        setFixedSize(width(), height() + grown);
        move(pos() - QPoint(0, grown / 2));  // still centred
    }
    lb_note->setText(text);
}

void Tfrm_passwddlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void Tfrm_passwddlg::FormShow() {
    // A stored text longer than the 16 characters allowed for typing stays whole, since
    // set_kept_text raises the limit set in the constructor.
    set_kept_text(ed_passwd, to_qstring(user_password_));
    set_kept_text(ed_name, to_qstring(user_name_));
    // With a name already known the password comes next, selected so that typing replaces it.
    if (!user_name_.empty()) {
        ed_passwd->setFocus();
        ed_passwd->setSelection(0, 200);
    } else {
        ed_name->setFocus();
    }
}

void Tfrm_passwddlg::bt_okClick() {
    user_name_ = to_std_string(ed_name->text());
    user_password_ = to_std_string(ed_passwd->text());
    accept();
}
