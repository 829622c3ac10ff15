#include "windows/frm_srvstatus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include "platform/qt/qt_ui.h"
#include "protocol/client_states.h"
#include "protocol/qvp3_command.h"
#include "windows/accessibility.h"
#include "windows/form_font.h"
#include "windows/minidisp_host.h"
#include "windows/named.h"

namespace {

// Without a connection or before the login a request cannot be sent, and every failed send
// is reported in a box: the ticks then ask nothing.
bool can_request(uint32_t client_state) { return client_state != cs_disconnected && client_state != cs_server_found; }

QLabel* make_text(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(at);
    label->adjustSize();
    label->setAttribute(Qt::WA_NoMousePropagation);  // a press on a text starts no drag
    return label;
}

// Takes name and drag behaviour from make_text, then replaces the size fitted to the "0" by the
// given rectangle. Nothing resizes the label later, so right alignment keeps the last digit in
// place as a number grows.
QLabel* make_value(QWidget* parent, const char* name, QRect geometry) {
    QLabel* label = make_text(parent, name, QStringLiteral("0"), geometry.topLeft());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(geometry);
    return label;
}

}  // namespace

Tfrm_srvstat::Tfrm_srvstat(QWidget* parent)
    // A tool window of the main window: no taskbar entry of its own, and it belongs to the
    // application when that is minimized.
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frm_srvstat"));
    // The parent may be a child widget, but minimizing happens to its top-level window, so that
    // one is watched. The application-wide filter below is needed to learn of dialogs this window
    // has no pointer to.
    if (parent) parent->window()->installEventFilter(this);
    qApp->installEventFilter(this);
    setWindowTitle(tr("Quorvel Server Status"));
    setFont(form_font());
    setFixedSize(260, 67);
    move(286, 125);
    build_layout();

    tmr_update = new QTimer(this);
    tmr_update->setObjectName(QStringLiteral("tmr_update"));
    tmr_update->setInterval(1000);
    connect(tmr_update, &QTimer::timeout, this, &Tfrm_srvstat::tmr_updateTimer);
}

void Tfrm_srvstat::build_layout() {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // The panel covers the whole window, so presses on the background land on it. rect() already
    // has its final size because the constructor fixes the size before calling build_layout.
    Panel1->setGeometry(rect());
    Panel1->installEventFilter(this);

    Bevel1 = new QFrame(Panel1);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::VLine | QFrame::Sunken);
    Bevel1->setGeometry(130, 4, 2, 59);
    Bevel1->setAttribute(Qt::WA_NoMousePropagation);

    make_text(Panel1, "Label1", tr("Clients:"), {8, 8});
    make_text(Panel1, "Label2", tr("registered:"), {18, 28});
    lb_regged = make_value(Panel1, "lb_regged", {80, 28, 44, 13});
    make_text(Panel1, "Label3", tr("online:"), {18, 44});
    lb_online = make_value(Panel1, "lb_online", {80, 44, 44, 13});
    make_text(Panel1, "Label4", tr("Connection:"), {140, 8});
    make_text(Panel1, "Label5", tr("status:"), {150, 28});
    lb_constatus = make_value(Panel1, "lb_constatus", {208, 28, 44, 13});
    make_text(Panel1, "Label6", tr("channels:"), {150, 44});
    lb_channels = make_value(Panel1, "lb_channels", {208, 44, 44, 13});

    mark_figure(lb_regged, tr("clients registered"), tr("Clients registered with the server"));
    mark_figure(lb_online, tr("clients online"), tr("Clients of the server that are online"));
    mark_figure(lb_constatus, tr("connection status"), tr("The line state as a number"));
    mark_figure(lb_channels, tr("channels"), tr("ISDN channels in use"));
}

void Tfrm_srvstat::set_status_shown(bool checked) {
    wanted = checked;
    show_as(checked && !owner_away());
    if (checked)
        tmr_update->start();
    else
        tmr_update->stop();
}

void Tfrm_srvstat::set_label(Tsrvstat_label label, std::string_view text) {
    QLabel* target = nullptr;
    switch (label) {
    case Tsrvstat_label::lb_regged: target = lb_regged; break;
    case Tsrvstat_label::lb_online: target = lb_online; break;
    case Tsrvstat_label::lb_constatus: target = lb_constatus; break;
    case Tsrvstat_label::lb_channels: target = lb_channels; break;
    }
    if (target) target->setText(to_qstring(text));
}

// A tick without a link, or in a state that can_request rules out, is skipped while the timer runs
// on, so requests resume by themselves once the state allows them.
void Tfrm_srvstat::tmr_updateTimer() {
    if (link && can_request(link->client_state())) link->enqueue(cmd_status_request);
}

void Tfrm_srvstat::move_begin(int32_t x, int32_t y) {
    moving = true;
    grab_x = x;
    grab_y = y;
}

// Coordinates are relative to the panel, which moves along. Grabbed at (20, 10) with the pointer
// now at (26, 7), a window at (286, 125) goes to x 292, then y 122. The pointer is then over (20,
// 10) again, so the grab point needs no update.
void Tfrm_srvstat::move_doing(int32_t x, int32_t y) {
    if (!moving) return;
    move(this->x() + (x - grab_x), this->y());
    move(this->x(), this->y() + (y - grab_y));
}

void Tfrm_srvstat::move_end() { moving = false; }

QPoint Tfrm_srvstat::pointer_in_panel(const QMouseEvent* mouse) const {
    // From the screen position: the window-relative one can lag behind a window that was
    // just moved, which would make the drag overshoot.
    return Panel1->mapFromGlobal(mouse->globalPosition().toPoint());
}

// Without a parent there is no owner to follow, and the mark alone decides the visibility.
bool Tfrm_srvstat::owner_away() const {
    const QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    return owner && (owner->isMinimized() || !owner->isVisible());
}

void Tfrm_srvstat::follow_owner() {
    const bool shown = wanted && !owner_away();
    if (shown != isVisible()) show_as(shown);
}

void Tfrm_srvstat::show_as(bool shown) {
    // The window manager iconifies this window with the main window, and a window mapped
    // again while it is marked minimized asks to start iconic: the manager then iconifies
    // the main window with it, the moment it was restored.
    if (shown && isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    setVisible(shown);
}

void Tfrm_srvstat::follow_dialogs() {
    // On top of other programs, but under the application's own dialogs and boxes.
    bool dialog_shown = false;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<const QDialog*>(w) && w->isVisible()) dialog_shown = true;
    // There is no native window before the first one is created, and then nothing to change. The
    // comparison is true when the hint is wrong: set while a dialog is up, or missing while none
    // is. The flag is changed on the QWindow because QWidget::setWindowFlags would hide the
    // window.
    if (QWindow* native = windowHandle();
        native && native->flags().testFlag(Qt::WindowStaysOnTopHint) == dialog_shown) {
        native->setFlag(Qt::WindowStaysOnTopHint, !dialog_shown);
        if (!dialog_shown && isVisible()) raise();
    }
}

void Tfrm_srvstat::closeEvent(QCloseEvent* event) {
    // Closed by the window manager: as unchecking "&Status..." (the requests stop too).
    event->ignore();
    emit close_requested();
}

bool Tfrm_srvstat::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (parentWidget() && watched == parentWidget()->window() &&
        (type == QEvent::WindowStateChange || type == QEvent::Show || type == QEvent::Hide)) {
        // Deferred to the event loop, so this window is not shown or hidden in the middle of the
        // owner's event delivery. With `this` as context, the call is dropped if the window is
        // destroyed first.
        QTimer::singleShot(0, this, &Tfrm_srvstat::follow_owner);
        return false;
    }
    if ((type == QEvent::Show || type == QEvent::Hide) && qobject_cast<QDialog*>(watched)) {
        // follow_dialogs looks through the top-level windows afresh instead of using this dialog,
        // which may be gone by then.
        QTimer::singleShot(0, this, &Tfrm_srvstat::follow_dialogs);
        return false;
    }
    // The application filter brings events of unrelated objects here too; they must pass on
    // unconsumed.
    if (watched != Panel1) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a quick pair arrives as a double click, not as a press; without this
    // case it could not start a drag.
    case QEvent::MouseButtonDblClick: {
        const QPoint at = pointer_in_panel(static_cast<QMouseEvent*>(event));
        move_begin(at.x(), at.y());
        return true;
    }
    case QEvent::MouseMove: {
        const QPoint at = pointer_in_panel(static_cast<QMouseEvent*>(event));
        move_doing(at.x(), at.y());
        return true;
    }
    case QEvent::MouseButtonRelease: move_end(); return true;
    default: return QWidget::eventFilter(watched, event);
    }
}
