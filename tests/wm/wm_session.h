#pragma once
// A private X display with the openbox window manager, for the tests that need a window
// manager's frames or real key and pointer events (xdotool). main() starts it before the
// application object exists; each test skips with the reason when it could not start.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

// Empty while the display is up; otherwise why there is none.
const std::string& wm_unavailable_reason();

// Real input through the X server: xdotool with these arguments (mousemove, click, key...).
// False when xdotool failed.
bool xdotool(const QStringList& arguments);

// A property of a top-level window as xprop prints it ("" when unset).
QString window_property(const QWidget& window, const char* atom);

// The frame the window manager put around a window: the window's outer top-left corner
// on the screen (from the WM's frame extents).
QPoint frame_top_left(const QWidget& window);

// Waits (bounded, handling events) until the condition holds; false on time-out. The
// default is generous: a loaded machine may take seconds to map, frame or move a window.
bool wait_until(const std::function<bool()>& condition, int limit_ms = 30000);

#define SKIP_WITHOUT_WINDOW_MANAGER()                                                         \
    do {                                                                                      \
        if (!wm_unavailable_reason().empty())                                                 \
            GTEST_SKIP() << "no X server with a window manager: " << wm_unavailable_reason(); \
    } while (false)
