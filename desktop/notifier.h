#pragma once
// Desktop notifications through the notification service on the session bus. Calls are
// asynchronous: nothing here waits for the service, and without one nothing happens.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>

#include "desktop/desktop_model.h"

// A note's text as the user reads it: the format and each marked argument translated.
QString shown_note_text(const Tnote_text& text);

class Tnotifier final : public QObject {
    Q_OBJECT
public:
    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");

    // `stay_online` runs when the user picks "Stay online" on the current idle warning.
    // `budget_stay_online` when the user picks it on the budget's hangup warning.
    Tnotifier(QDBusConnection bus, std::function<void()> stay_online, std::function<void()> budget_stay_online = {},
              QObject* parent = nullptr);

    void show(const Tnote& note);
    // Takes the idle warning off the screen (the line is busy again).
    void close_warning();
    bool warning_shown() const { return warning_id_ != 0; }
    void close_budget_warning();

private slots:
    // Connected by name: QtDBus offers no typed connect for bus signals. The bus delivers
    // only the signals whose sender owns the service name.
    void action_invoked(uint id, const QString& action);
    void notification_closed(uint id, uint reason);

private:
    void show_budget(const Tnote& note);

    QDBusConnection bus_;
    std::function<void()> stay_online_;
    std::function<void()> budget_stay_online_;
    uint warning_id_ = 0;         // the idle warning on screen, 0: none
    uint budget_warning_id_ = 0;  // the budget's hangup warning on screen, 0: none
};
