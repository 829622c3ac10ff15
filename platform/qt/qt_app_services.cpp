#include "platform/qt/qt_app_services.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cstdio>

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

}  // namespace

QWidget* Tqt_app_services::box_parent() const {
    // A box stands over the window that raised it: a modal dialog in front (a validation
    // box), else the main window. A hidden or minimized parent would hide the box with it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible() && !modal->isMinimized())
        return modal;
    if (main_window_ && main_window_->isVisible() && !main_window_->isMinimized()) return main_window_;
    return nullptr;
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
    Tcentred_box box(QMessageBox::NoIcon, shown_text(caption), shown_text(text), QMessageBox::Ok, box_parent());
    box.setWindowIcon(qvt_program_icon());
    run_box(box);
}

void Tqt_app_services::notice_box(std::string_view text, std::string_view caption) {
    // Owned by nobody but itself: it goes when the user closes it.
    auto* box = new QMessageBox(QMessageBox::NoIcon, shown_text(caption), shown_text(text), QMessageBox::Ok,
                                box_parent());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowIcon(qvt_program_icon());
    box->show();
    box->raise();
    box->activateWindow();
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
    main_window_->showNormal();
    main_window_->raise();
    main_window_->activateWindow();
}

void Tqt_app_services::hide_taskbar_window() {
    // A visible window keeps its taskbar entry on this platform; a minimized one leaves the
    // taskbar for the tray, but only when a tray exists to bring it back from.
    if (main_window_ && tray_available() && main_window_->isMinimized()) main_window_->hide();
}

Tscreen_size Tqt_app_services::screen_size() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect r = screen->geometry();
    return {r.width(), r.height()};
}
