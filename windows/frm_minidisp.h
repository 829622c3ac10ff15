#pragma once
// The mini display window: a small borderless, always-on-top tool window without an owner
// that mirrors the main window's line figures. Created at each showing and destroyed at
// each hiding by TMinidispSupport, which alone writes its controls.

#include <QWidget>
#include <cstdint>
#include <memory>

#include "windows/Moveable.h"

class QFrame;
class QLabel;
class QProgressBar;
class Tminidisp_env;

class Tfrm_minidisplay : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_minidisplay(Tminidisp_env& env);
    ~Tfrm_minidisplay() override;

    // Places the window at the stored position (top first, then left); runs when shown,
    // before the native window exists.
    void FormActivate();
    void setVisible(bool visible) override;

    // The shared pointer handlers of the indicator and the switch. x, y are relative to
    // the control under the pointer.
    void FormMouseDown(Qt::MouseButton button, int32_t x, int32_t y);
    void FormMouseMove(int32_t x, int32_t y);
    void FormMouseUp();
    void pn_autohup_switchClick();

    // True while one of this window's handlers is running (possibly suspended in a nested
    // event loop); the window must not be freed then.
    bool in_handler() const { return handler_depth > 0; }
    // Hides the window now and frees it once none of its handlers is running any more;
    // the caller gives up its ownership.
    void release_after_handlers();

    bool is_dragging() const { return dragging; }

    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* lb_down = nullptr;
    QLabel* lb_up = nullptr;
    QProgressBar* pb_down = nullptr;
    QProgressBar* pb_up = nullptr;
    QLabel* lb_tdown = nullptr;
    QLabel* lb_tup = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* lb_time = nullptr;
    QLabel* pn_stat_1 = nullptr;
    QLabel* pn_autohup_switch = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Handler_scope;
    void build_layout();
    void store_position();

    Tminidisp_env& env;
    std::unique_ptr<TMoveable> mover;
    bool dragging = false;
    bool switch_pressed = false;  // a left press on the switch that may become a click
    QPoint pointer_at_press;      // screen position of that press
    QRect switch_at_press;        // the switch's screen rectangle at that press
    int handler_depth = 0;
    bool release_pending = false;
};
