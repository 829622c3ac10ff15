#include "windows/frm_minidisp.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>

#include "core/status.h"
#include "platform/qt/qt_ui.h"
#include "protocol/client_states.h"
#include "protocol/qvp3_command.h"
#include "windows/accessibility.h"
#include "windows/form_font.h"
#include "windows/minidisp_host.h"
#include "windows/named.h"
#include "windows/screen_fit.h"
#include "windows/shown_state.h"

namespace {

constexpr int snap_band_low = 12;   // a dragged top strictly between these two
constexpr int snap_band_high = 24;  // snaps to snap_top
constexpr int snap_top = 18;

QFrame* make_panel(QWidget* parent, QFrame::Shadow shadow, QRect geometry) {
    auto* panel = new QFrame(parent);
    panel->setFrameStyle(QFrame::Panel | shadow);
    panel->setLineWidth(1);
    panel->setGeometry(geometry);
    return panel;
}

QLabel* make_text(QWidget* parent, const QString& text, QPoint at) {
    auto* label = new QLabel(text, parent);
    label->move(at);
    label->adjustSize();
    return label;
}

QLabel* make_value(QWidget* parent, const QString& text, QRect geometry) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setGeometry(geometry);
    // Fixed: a new text then asks the parent for no layout pass.
    label->setFixedSize(geometry.size());
    return label;
}

QProgressBar* make_bar(QWidget* parent, QRect geometry) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setGeometry(geometry);
    return bar;
}

// The pointer position relative to the control, from the pointer's screen position: the
// position the window system reports relative to the window can lag behind a window
// that was just moved, which would make a drag overshoot.
QPoint pointer_in(const QWidget* control, const QMouseEvent* mouse) {
    return control->mapFromGlobal(mouse->globalPosition().toPoint());
}

QLabel* make_lamp(QWidget* parent, QRect geometry, const QString& tooltip) {
    auto* lamp = new QLabel(parent);
    lamp->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lamp->setLineWidth(1);
    lamp->setGeometry(geometry);
    lamp->setAlignment(Qt::AlignCenter);
    lamp->setAutoFillBackground(true);
    lamp->setToolTip(tooltip);
    lamp->setMouseTracking(true);  // moves without a press store the position too
    return lamp;
}

}  // namespace

// Counts the window's running handlers, and frees a window whose hiding came while one
// of them was suspended in a nested event loop once the last of them has returned.
class Tfrm_minidisplay::Handler_scope {
public:
    explicit Handler_scope(Tfrm_minidisplay& w) : window(w) { ++window.handler_depth; }
    ~Handler_scope() {
        if (--window.handler_depth == 0 && window.release_pending) window.deleteLater();
    }
    Handler_scope(const Handler_scope&) = delete;
    Handler_scope& operator=(const Handler_scope&) = delete;

private:
    Tfrm_minidisplay& window;
};

Tfrm_minidisplay::Tfrm_minidisplay(Tminidisp_env& env)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      env(env),
      mover(std::make_unique<TMoveable>(*this)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("frm_minidisplay"));
    setWindowTitle(tr("Mini Display"));
    setFont(form_font());
    setFixedSize(258, 49);
    move(576, 113);  // layout position, kept when the stored one cannot be applied
    build_layout();
}

Tfrm_minidisplay::~Tfrm_minidisplay() = default;

void Tfrm_minidisplay::build_layout() {
    Panel1 = new QFrame(this);
    Panel1->setGeometry(rect());
    Panel1->setAutoFillBackground(true);
    QPalette aqua = Panel1->palette();
    aqua.setColor(QPalette::Window, QColor(0, 255, 255));
    Panel1->setPalette(aqua);

    Panel2 = make_panel(Panel1, QFrame::Raised, {2, 2, 255, 45});
    Panel2->setAutoFillBackground(true);
    QPalette face = Panel2->palette();
    face.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    Panel2->setPalette(face);

    lb_down = make_value(Panel2, QStringLiteral("0"), {5, 2, 60, 13});
    named(make_text(Panel2, tr("B/s"), {71, 2}), "Label1");
    lb_up = make_value(Panel2, QStringLiteral("0"), {98, 2, 60, 13});
    named(make_text(Panel2, tr("B/s"), {164, 2}), "Label4");
    pb_down = make_bar(Panel2, {5, 18, 84, 9});
    pb_up = make_bar(Panel2, {98, 18, 84, 9});
    lb_tdown = make_value(Panel2, QStringLiteral("0"), {5, 30, 60, 13});
    named(make_text(Panel2, tr("KB"), {71, 30}), "Label2");
    lb_tup = make_value(Panel2, QStringLiteral("0"), {98, 30, 60, 13});
    named(make_text(Panel2, tr("KB"), {164, 30}), "Label3");

    Panel3 = make_panel(Panel2, QFrame::Sunken, {190, 15, 60, 15});
    lb_time = make_value(Panel3, QStringLiteral("0:00:00"), {4, 1, 50, 13});

    pn_stat_1 = make_lamp(Panel2, {233, 2, 20, 10},
                          tr("status indicator - click & drag to move the minidisp, "
                             "right-click to hangup"));
    QPalette shadow = pn_stat_1->palette();
    shadow.setColor(QPalette::Window, QApplication::palette().color(QPalette::Dark));
    pn_stat_1->setPalette(shadow);

    pn_autohup_switch = make_lamp(Panel2, {233, 33, 20, 10}, tr("autohangup switch"));
    QFont mark(QStringLiteral("monospace"));
    mark.setStyleHint(QFont::TypeWriter);
    mark.setPixelSize(9);
    mark.setBold(true);
    pn_autohup_switch->setFont(mark);

    pn_stat_1->installEventFilter(this);
    pn_autohup_switch->installEventFilter(this);
    name_each({{Panel1, "Panel1"},
               {Panel2, "Panel2"},
               {Panel3, "Panel3"},
               {lb_down, "lb_down"},
               {lb_up, "lb_up"},
               {pb_down, "pb_down"},
               {pb_up, "pb_up"},
               {lb_tdown, "lb_tdown"},
               {lb_tup, "lb_tup"},
               {lb_time, "lb_time"},
               {pn_stat_1, "pn_stat_1"},
               {pn_autohup_switch, "pn_autohup_switch"}});

    mark_figure(lb_down, tr("download rate"), tr("bytes per second"));
    mark_figure(lb_up, tr("upload rate"), tr("bytes per second"));
    mark_figure(lb_tdown, tr("downloaded"), tr("kilobytes"));
    mark_figure(lb_tup, tr("uploaded"), tr("kilobytes"));
    mark_figure(lb_time, tr("online time"), tr("hours, minutes and seconds"));
    set_accessible(pb_down, tr("download load"), tr("The download rate against the maximum throughput"));
    set_accessible(pb_up, tr("upload load"), tr("The upload rate against the maximum throughput"));
    mark_state_panel(pn_stat_1, tr("status indicator"), [this] {
        const Tstatus* status = env.status();
        return status ? state_description(shown_text(status->client_text()), shown_text(status->line_text()),
                                          status->autohangup_on())
                      : QString();
    });
    mark_state_panel(
        pn_autohup_switch, tr("automatic hangup switch"),
        [this] { return pn_autohup_switch->text().isEmpty() ? tr("automatic hangup off") : tr("automatic hangup on"); },
        [this] { pn_autohup_switchClick(); });
}

void Tfrm_minidisplay::setVisible(bool visible) {
    // Placed before the native window exists, so that the window system creates it in
    // place. A move of the created window races the window manager's framing: the
    // toolkit reads back the position while the new frame still stands at the screen's
    // corner and keeps that wrong origin, which puts every later click outside the
    // switch, stores the corner as the position and makes a drag jump.
    if (visible && !isVisible()) FormActivate();
    QWidget::setVisible(visible);
}

void Tfrm_minidisplay::FormActivate() {
    // Top first, then left; off every screen it takes the default place of the settings:
    // 20 pixels below the top edge, 280 left of the right edge.
    move(x(), env.minidisp_top());
    move(env.minidisp_left(), y());
    if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && !on_any_screen(geometry()))
        move(screen->geometry().right() + 1 - 280, screen->geometry().top() + 20);
}

bool Tfrm_minidisplay::eventFilter(QObject* watched, QEvent* event) {
    if (watched != pn_stat_1 && watched != pn_autohup_switch) return QWidget::eventFilter(watched, event);
    const bool on_switch = watched == pn_autohup_switch;
    auto* control = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = pointer_in(control, mouse);
        switch_pressed = on_switch && mouse->button() == Qt::LeftButton;
        if (switch_pressed) {
            // In screen terms only, from the event itself: neither the window's later moves
            // nor its cached position can then take the release off the switch.
            pointer_at_press = mouse->globalPosition().toPoint();
            switch_at_press = QRect(pointer_at_press - mouse->position().toPoint(), pn_autohup_switch->size());
        }
        FormMouseDown(mouse->button(), at.x(), at.y());
        return true;
    }
    case QEvent::MouseMove: {
        const QPoint at = pointer_in(control, static_cast<QMouseEvent*>(event));
        FormMouseMove(at.x(), at.y());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The platform's click rule: a left press and release both on the switch, unless
        // the pointer travelled the drag distance (the switch moves along with a drag, so
        // the release would still land on it). A move of the window that the pointer did
        // not make (the snap band, the window manager) is no drag.
        const QPoint released = mouse->globalPosition().toPoint();
        const bool dragged = (released - pointer_at_press).manhattanLength() >= QApplication::startDragDistance();
        const bool click = on_switch && switch_pressed && mouse->button() == Qt::LeftButton && !dragged &&
                           switch_at_press.contains(released);
        switch_pressed = false;
        Handler_scope scope(*this);  // keeps the window alive across both handlers
        if (click) pn_autohup_switchClick();
        FormMouseUp();
        return true;
    }
    default: return QWidget::eventFilter(watched, event);
    }
}

void Tfrm_minidisplay::FormMouseDown(Qt::MouseButton button, int32_t x, int32_t y) {
    Handler_scope scope(*this);
    if (button == Qt::RightButton) {
        // Only this client's own line is hung up; no drag starts.
        if (env.client_state() == cs_online) env.enqueue_asked(cmd_offline);
        return;
    }
    if (button == Qt::LeftButton || button == Qt::MiddleButton) {
        dragging = true;
        mover->grab(x, y);
    }
}

void Tfrm_minidisplay::FormMouseMove(int32_t x, int32_t y) {
    Handler_scope scope(*this);
    mover->drag(x, y);
    if (dragging && this->y() > snap_band_low && this->y() < snap_band_high) move(this->x(), snap_top);
    store_position();
}

void Tfrm_minidisplay::FormMouseUp() {
    Handler_scope scope(*this);
    dragging = false;
    mover->drop();
    store_position();
}

void Tfrm_minidisplay::pn_autohup_switchClick() {
    Handler_scope scope(*this);
    if (Tminidisp_host* main = env.main_window()) main->mn_client_autohangupClick();
}

void Tfrm_minidisplay::store_position() { env.store_minidisp_position(x(), y()); }

void Tfrm_minidisplay::release_after_handlers() {
    hide();
    release_pending = true;
    if (handler_depth == 0) deleteLater();
}
