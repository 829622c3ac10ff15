#pragma once
// Shown while the program, on its way out, waits for the server to end the connection:
// the server's address, a bar counting the seconds of the wait, and a button that ends
// the wait at once. Without it the program would linger for up to a minute with no window.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>

#include "core/connection.h"

class Tfrm_exitwait final : public QWidget, public Tdisconnect_wait_view {
    Q_OBJECT
public:
    // server: "host:port"; end_wait: run when the user ends the wait (button or closing).
    Tfrm_exitwait(const QString& server, std::function<void()> end_wait, QWidget* parent = nullptr);

    void wait_started(int32_t total_seconds) override;
    void wait_progress(int32_t elapsed_seconds) override;
    void wait_finished() override;

    QLabel* lb_server;
    QProgressBar* pb_wait;
    QPushButton* bt_end;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void()> end_wait_;
    bool waiting_ = false;
};
