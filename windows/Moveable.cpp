#include "windows/Moveable.h"

#include <QWidget>

void TMoveable::grab(int32_t x, int32_t y) {
    active = true;
    grab_x = x;
    grab_y = y;
}

void TMoveable::drag(int32_t x, int32_t y) {
    if (!active) return;
    // Left first, then top, each on its own (as two separate position writes).
    window->move(window->x() + (x - grab_x), window->y());
    window->move(window->x(), window->y() + (y - grab_y));
}
