/*
 * Displays the progress of a wait that other code runs and counts. That code drives the window
 * through wait_started, wait_progress and wait_finished; the button and the closing of the window
 * report back through end_wait_. waiting_ tells a close during the wait from one outside it.
 */
#include "windows/frm_exitwait.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "platform/qt/qt_ui.h"
#include "windows/accessibility.h"
#include "windows/form_font.h"

Tfrm_exitwait::Tfrm_exitwait(const QString& server, std::function<void()> end_wait, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), end_wait_(std::move(end_wait)) {
    setObjectName(QStringLiteral("frm_exitwait"));
    setWindowTitle(tr("QVT - ISDN"));
    setWindowIcon(qvt_program_icon());
    setFont(form_font());

    lb_server = new QLabel(tr("Waiting for the server %1 to end the connection...").arg(server), this);
    lb_server->setObjectName(QStringLiteral("lb_server"));
    lb_server->setWordWrap(true);  // a long host name or translation takes a second line
    pb_wait = new QProgressBar(this);
    pb_wait->setObjectName(QStringLiteral("pb_wait"));
    pb_wait->setFormat(tr("%v of %m seconds"));
    bt_end = new QPushButton(tr("&Exit now"), this);
    bt_end->setObjectName(QStringLiteral("bt_end"));
    bt_end->setDefault(true);
    connect(bt_end, &QPushButton::clicked, this, [this] {
        // Calling an empty std::function would throw, so the callback is optional. The window
        // stays up until wait_finished hides it.
        if (end_wait_) end_wait_();
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lb_server);
    layout->addWidget(pb_wait);
    layout->addWidget(bt_end, 0, Qt::AlignHCenter);
    setMinimumWidth(300);

    set_accessible(pb_wait, tr("waiting"), tr("Seconds waited for the server, out of the longest wait"));
    set_accessible(bt_end, {}, tr("Ends the program without waiting any longer for the server"));
}

void Tfrm_exitwait::wait_started(int32_t total_seconds) {
    waiting_ = true;
    // The range comes first, since QProgressBar ignores a value outside it. A total of 0 would
    // show the bar as a busy indicator.
    pb_wait->setRange(0, total_seconds);
    pb_wait->setValue(0);
    show();
    raise();
    activateWindow();
    bt_end->setFocus();
}

void Tfrm_exitwait::wait_progress(int32_t elapsed_seconds) { pb_wait->setValue(elapsed_seconds); }

void Tfrm_exitwait::wait_finished() {
    // Cleared so that a later close does not run end_wait_ for a wait already over.
    waiting_ = false;
    hide();
}

void Tfrm_exitwait::closeEvent(QCloseEvent* event) {
    // Closing the window is the user's way to say "do not wait" too.
    if (waiting_ && end_wait_) end_wait_();
    event->accept();
}
