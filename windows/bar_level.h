#pragma once
// A progress bar's new value, painted with the window's next frame: QProgressBar repaints
// at once from setValue, which for bars that follow every traffic report costs a paint
// pass per bar and report instead of one per frame.

#include <QProgressBar>

inline void set_bar_level(QProgressBar& bar, int value) {
    if (bar.value() == value) return;
    // Updates off for the set only: the immediate repaint is skipped, and turning them on
    // again schedules the bar's repaint through the event loop.
    const bool updates = bar.updatesEnabled();
    if (updates) bar.setUpdatesEnabled(false);
    bar.setValue(value);
    if (updates) bar.setUpdatesEnabled(true);
}
