#pragma once
// A window whose stored place lies wholly outside every screen (a monitor unplugged, a
// smaller display) would be out of reach: only then does it take its default place. A
// place partly on a screen is kept as stored.

#include <QGuiApplication>
#include <QRect>
#include <QScreen>

inline bool on_any_screen(const QRect& place) {
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->geometry().intersects(place)) return true;
    return false;
}

inline QPoint reachable(const QRect& stored, QPoint default_place) {
    return on_any_screen(stored) ? stored.topLeft() : default_place;
}

// The default place of the dialogs: centred on the primary screen.
inline QPoint centred_on_screen(QSize size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    const QRect area = screen->geometry();
    return area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
}
