#pragma once
// Drag-to-move helper: the window follows the pointer's travel while a grab is active.
// Positions are relative to the control that received the press; since that control
// moves with the window, each drag shifts the window by the travel since the last one.

#include <cstdint>

class QWidget;

class TMoveable {
public:
    explicit TMoveable(QWidget& window) : window(&window) {}

    void grab(int32_t x, int32_t y);
    void drag(int32_t x, int32_t y);
    void drop() { active = false; }

    bool is_active() const { return active; }

private:
    QWidget* window;  // not owned
    bool active = false;
    int32_t grab_x = 0;
    int32_t grab_y = 0;
};
