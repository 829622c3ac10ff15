#pragma once
// What a screen reader announces for the controls whose own text says too little: a label
// that shows a figure names what the figure is ("download rate: 7012"), and a panel known
// only by its colour describes the state that the colour stands for. Both texts are made
// when an assistive tool asks, so nothing happens on the traffic path while none runs.

#include <QString>
#include <functional>

class QLabel;
class QWidget;

// Gives `widget` its accessible name (empty: keep the one Qt derives from its text or
// buddy label) and description.
void set_accessible(QWidget* widget, const QString& name, const QString& description);

// A label that shows a figure: announced as "<what>: <figure>", with `description`.
void mark_figure(QLabel* label, const QString& what, const QString& description);

// A panel known by its colour and perhaps a one-letter mark: announced as `name`, with
// what `describe` says of the state at that moment as its description. `press`, when
// given, is what a click on the panel does, offered as the panel's press action.
void mark_state_panel(QLabel* panel, const QString& name, std::function<QString()> describe,
                      std::function<void()> press = {});
