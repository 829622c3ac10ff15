#pragma once
// The server status window: the server's own view of its clients and line. Exists hidden
// for the whole run; while shown, its timer asks the server for a fresh report every
// second. Borderless and on top; dragged by its background with any button.

#include <QWidget>
#include <cstdint>

#include "protocol/client_ports.h"

class QFrame;
class QLabel;
class QMouseEvent;
class QTimer;
class Tclient_link;

class Tfrm_srvstat : public QWidget, public Tserver_status_view {
    Q_OBJECT
public:
    // The link is looked up at each tick; it may be set after construction, since this
    // window is created before the client logic.
    explicit Tfrm_srvstat(QWidget* parent = nullptr);

    void set_link(Tclient_link* link) { this->link = link; }

    // The main window's "&Status..." item: visibility, then the timer, follow the mark.
    void set_status_shown(bool checked);

    // From each server status message (the dispatch writes plain decimal numbers). The
    // values are kept while hidden and after the connection is lost.
    void set_label(Tsrvstat_label label, std::string_view text) override;

    void tmr_updateTimer();

    void move_begin(int32_t x, int32_t y);
    void move_doing(int32_t x, int32_t y);
    void move_end();

    QFrame* Panel1 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* lb_regged = nullptr;
    QLabel* lb_online = nullptr;
    QLabel* lb_constatus = nullptr;
    QLabel* lb_channels = nullptr;
    QTimer* tmr_update = nullptr;

signals:
    // The window manager was asked to close the window.
    void close_requested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void build_layout();
    QPoint pointer_in_panel(const QMouseEvent* mouse) const;

    bool owner_away() const;  // the main window is minimized or hidden
    void follow_owner();
    void show_as(bool shown);
    void follow_dialogs();

    Tclient_link* link = nullptr;
    bool wanted = false;  // the "&Status..." mark
    bool moving = false;
    int32_t grab_x = 0;
    int32_t grab_y = 0;
};
