#include "platform/qt/qt_app_services.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

#include "platform/qt/qt_ui.h"

namespace {

// A message box centred over the window it belongs to. Qt places a box over its parent
// before the box has taken its final size, which leaves it well off the centre; here it
// is placed again once its size is known, before it appears.
class Tcentred_box final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (const QWidget* over = parentWidget()) move(over->window()->frameGeometry().center() - rect().center());
    }
};

// ICCCM: WM_HINTS is nine CARD32, the flags first; the initial state third, read by the
// window manager when the window is mapped.
constexpr uint32_t state_hint = 1u << 1;
constexpr uint32_t normal_state = 1;

xcb_atom_t atom_named(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// Marks a withdrawn window to come back in the normal state. Qt leaves the iconic hint of
// its last minimize on a window hidden while minimized, and on showNormal() maps it before
// it corrects the hint; it also keeps the hidden state the window manager may have left in
// _NET_WM_STATE. A window manager that reads either maps the window iconified again, and
// the tray's hide then takes it away for good.
void hint_normal_state(QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window.internalWinId()) return;
    xcb_connection_t* c = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.internalWinId());
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr)) {
        uint32_t hints[9] = {};
        if (reply->format == 32) {
            const int n = std::min<int>(9, xcb_get_property_value_length(reply) / static_cast<int>(sizeof(uint32_t)));
            std::copy_n(static_cast<const uint32_t*>(xcb_get_property_value(reply)), n, hints);
        }
        std::free(reply);
        hints[0] |= state_hint;
        hints[2] = normal_state;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
    }
    const xcb_atom_t net_wm_state = atom_named(c, "_NET_WM_STATE");
    const xcb_atom_t hidden = atom_named(c, "_NET_WM_STATE_HIDDEN");
    if (xcb_get_property_reply_t* reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, id, net_wm_state, XCB_ATOM_ATOM, 0, 64), nullptr)) {
        std::vector<xcb_atom_t> states;
        if (reply->format == 32) {
            const auto* first = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            states.assign(first, first + xcb_get_property_value_length(reply) / sizeof(xcb_atom_t));
        }
        std::free(reply);
        if (std::erase(states, hidden) > 0)
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, net_wm_state, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(states.size()), states.data());
    }
    xcb_flush(c);
}

}  // namespace

QWidget* Tqt_app_services::box_parent() const {
    // A box stands over the window that raised it: a modal dialog in front (a validation
    // box), else the main window. A hidden or minimized parent would hide the box with it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible() && !modal->isMinimized())
        return modal;
    if (main_window_ && main_window_->isVisible() && !main_window_->isMinimized()) return main_window_;
    return nullptr;
}

void Tqt_app_services::set_main_window(QWidget* window) {
    if (main_window_) main_window_->removeEventFilter(this);
    main_window_ = window;
    main_window_shown_ = window && window->isVisible();
    if (window) window->installEventFilter(this);
}

bool Tqt_app_services::eventFilter(QObject* watched, QEvent* event) {
    if (watched != main_window_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Show && !main_window_shown_) {
        main_window_shown_ = true;
        // After the show has reached the window system, so that the boxes map above it.
        QTimer::singleShot(0, this, &Tqt_app_services::show_held);
    }
    if (event->type() == QEvent::WindowActivate) restore_retries_ = 0;  // back for sure
    if (event->type() == QEvent::WindowStateChange && restore_retries_ > 0 && main_window_->isMinimized()) {
        // The window manager took the window just restored iconic after all (from a state
        // left over from before it was hidden): once more, before the tray's hide, which
        // is queued behind this, would take it away.
        --restore_retries_;
        QTimer::singleShot(0, this, [this] {
            if (main_window_ && main_window_->isMinimized()) bring_back();
        });
    }
    return QObject::eventFilter(watched, event);
}

void Tqt_app_services::show_held() {
    std::vector<Theld> held;
    held.swap(held_);
    for (const Theld& h : held)
        show_notice(h.text, h.caption);
}

int Tqt_app_services::run_box(QMessageBox& box) {
    if (unattended_) {
        std::fprintf(stderr, "qvt: %s: %s\n", qUtf8Printable(box.windowTitle()), qUtf8Printable(box.text()));
        return box.escapeButton() ? box.standardButton(box.escapeButton()) : QMessageBox::Ok;
    }
    open_boxes_.emplace_back(&box);
    const int result = box.exec();
    std::erase_if(open_boxes_, [&box](const QPointer<QMessageBox>& b) { return !b || b == &box; });
    return result;
}

void Tqt_app_services::close_boxes() {
    // Innermost first: an outer box's loop goes on only once the inner ones have returned.
    for (auto it = open_boxes_.rbegin(); it != open_boxes_.rend(); ++it)
        if (*it) (*it)->close();
}

void Tqt_app_services::message_box(std::string_view text, std::string_view caption) {
    if (holding() && !unattended_) {
        // A modal box before the main window exists would hold the start (and with it
        // the connection) until somebody answers it.
        held_.push_back({shown_text(text), shown_text(caption)});
        return;
    }
    Tcentred_box box(QMessageBox::NoIcon, shown_text(caption), shown_text(text), QMessageBox::Ok, box_parent());
    box.setWindowIcon(qvt_program_icon());
    run_box(box);
}

void Tqt_app_services::notice_box(std::string_view text, std::string_view caption) {
    if (holding())
        held_.push_back({shown_text(text), shown_text(caption)});
    else
        show_notice(shown_text(text), shown_text(caption));
}

void Tqt_app_services::show_notice(const QString& text, const QString& caption) {
    Tnotice& notice = notices_[caption];
    // A box the user has just closed is still there until its deletion comes round.
    if (notice.box && notice.box->isVisible()) {
        ++notice.count;
        notice.box->setText(text);
        // Shown from the second on, so always of many.
        notice.box->setInformativeText(
            QCoreApplication::translate("Tqt_app_services",
                                        "%1 of these since this box was opened; the newest is shown.")
                .arg(notice.count));
        notice.box->raise();
        return;
    }
    // Owned by nobody but itself: it goes when the user closes it.
    auto* box = new Tcentred_box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, box_parent());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowIcon(qvt_program_icon());
    notice = {box, 1};
    box->show();
    box->raise();
    box->activateWindow();
}

QMessageBox* Tqt_app_services::open_notice(const QString& caption) const {
    const auto it = notices_.find(caption);
    return it == notices_.end() || !it->second.box || !it->second.box->isVisible() ? nullptr : it->second.box.data();
}

int Tqt_app_services::notice_count(const QString& caption) const {
    const auto it = notices_.find(caption);
    return open_notice(caption) ? it->second.count : 0;
}

bool Tqt_app_services::ask_yes_no(std::string_view text, std::string_view caption) {
    Tcentred_box box(QMessageBox::Question, shown_text(caption), shown_text(text), QMessageBox::Yes | QMessageBox::No,
                     box_parent());
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    box.setWindowIcon(qvt_program_icon());
    return run_box(box) == QMessageBox::Yes;
}

void Tqt_app_services::process_events(int32_t max_wait_ms) {
    // The timer bounds the sleep: WaitForMoreEvents blocks until something arrives, and
    // the timer's own expiry is such an arrival.
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(std::max<int32_t>(0, max_wait_ms));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void Tqt_app_services::bring_to_front() {
    if (!main_window_) return;
    if (main_window_->isMinimized() || !main_window_->isVisible()) restore();
    main_window_->raise();
    main_window_->activateWindow();
}

void Tqt_app_services::minimize() {
    if (main_window_) main_window_->showMinimized();
}

void Tqt_app_services::restore() {
    if (!main_window_) return;
    restore_retries_ = main_window_->isVisible() ? 0 : 2;
    bring_back();
}

void Tqt_app_services::bring_back() {
    if (!main_window_->isVisible()) hint_normal_state(*main_window_);
    main_window_->showNormal();
    main_window_->raise();
    main_window_->activateWindow();
}

void Tqt_app_services::hide_taskbar_window() {
    // A visible window keeps its taskbar entry on this platform; a minimized one leaves the
    // taskbar for the tray, but only when a tray exists to bring it back from.
    if (main_window_ && tray_available() && main_window_->isMinimized()) main_window_->hide();
}

void Tqt_app_services::quit() { QCoreApplication::quit(); }

Tscreen_size Tqt_app_services::screen_size() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect r = screen->geometry();
    return {r.width(), r.height()};
}
