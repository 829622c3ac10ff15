/*
 * Puts the client's state and a few of its commands on the session bus without keeping any of
 * either here. Each property getter takes a new snapshot from the source, so two reads may show
 * different moments. The slots all go through run(), which alone decides whether a call goes
 * ahead.
 */
#pragma once
// The object /Qvt with the interface org.quorvel.Qvt1 (desktop/org.quorvel.Qvt1.xml).
// Properties read the desktop integration's snapshot; methods check the caller and the
// command's enabling rule, answer, then run the command.

#include <QDBusContext>
#include <QObject>
#include <QString>
#include <optional>

#include "desktop/desktop_model.h"

// What the object reads and runs (the desktop integration).
class Tbus_object_source {
public:
    // Called once for each property read, so a caller that fetches all properties causes as many
    // calls; it should stay cheap and free of side effects.
    virtual Tclient_snapshot snapshot() const = 0;
    // Why the command may not run now; none: it may.
    virtual std::optional<QString> refusal(Tcontrol command) const = 0;
    // For a bus call this runs after the reply has gone out, so a failure in here can no longer
    // reach the caller.
    virtual void perform(Tcontrol command) = 0;

protected:
    ~Tbus_object_source() = default;
};

// QDBusContext tells run() who is calling, and its message and connection are valid only while a
// bus call is being handled. The properties have no WRITE or NOTIFY: they can't be set over the
// bus, and Qt announces no change by itself.
class Tqvt_bus_object final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorvel.Qvt1")
    Q_PROPERTY(uint ClientState READ ClientState)
    Q_PROPERTY(QString ClientText READ ClientText)
    Q_PROPERTY(uint LineState READ LineState)
    Q_PROPERTY(QString LineText READ LineText)
    Q_PROPERTY(int Channels READ Channels)
    Q_PROPERTY(int OnlineSeconds READ OnlineSeconds)
    Q_PROPERTY(int DownloadRate READ DownloadRate)
    Q_PROPERTY(int UploadRate READ UploadRate)
    Q_PROPERTY(int DownloadBytes READ DownloadBytes)
    Q_PROPERTY(int UploadBytes READ UploadBytes)
    Q_PROPERTY(bool AutomaticHangup READ AutomaticHangup)
    Q_PROPERTY(bool ReconnectAutomatically READ ReconnectAutomatically)
    Q_PROPERTY(int ReconnectIn READ ReconnectIn)
    Q_PROPERTY(int MonthMinutes READ MonthMinutes)
    Q_PROPERTY(int MonthKilobytes READ MonthKilobytes)
    Q_PROPERTY(int BudgetMinutes READ BudgetMinutes)
public:
    explicit Tqvt_bus_object(Tbus_object_source& desktop) : desktop_(desktop) {}

    uint ClientState() const { return desktop_.snapshot().client_state; }
    // The conversion copies the text, so the result outlives the temporary snapshot.
    QString ClientText() const { return QString::fromStdString(desktop_.snapshot().client_text); }
    uint LineState() const { return desktop_.snapshot().line_state; }
    QString LineText() const { return QString::fromStdString(desktop_.snapshot().line_text); }
    int Channels() const { return desktop_.snapshot().channels; }
    int OnlineSeconds() const { return desktop_.snapshot().traffic.online_secs; }
    int DownloadRate() const { return desktop_.snapshot().traffic.down_rate; }
    int UploadRate() const { return desktop_.snapshot().traffic.up_rate; }
    int DownloadBytes() const { return desktop_.snapshot().traffic.down_bytes; }
    int UploadBytes() const { return desktop_.snapshot().traffic.up_bytes; }
    bool AutomaticHangup() const { return desktop_.snapshot().automatic_hangup; }
    bool ReconnectAutomatically() const { return desktop_.snapshot().reconnect; }
    int ReconnectIn() const { return desktop_.snapshot().reconnect_in; }
    // The calendar month's online minutes and volume, and the budget (0: none).
    int MonthMinutes() const { return desktop_.snapshot().month.minutes; }
    int MonthKilobytes() const { return desktop_.snapshot().month.kilobytes; }
    int BudgetMinutes() const { return desktop_.snapshot().month.budget_minutes; }

public slots:
    Q_SCRIPTABLE void Online() { run(Tcontrol::online); }
    Q_SCRIPTABLE void Offline() { run(Tcontrol::offline); }
    // Each direction is a control of its own, so refusal() is asked about the one wanted: true
    // asks for autohangup_on.
    Q_SCRIPTABLE void SetAutomaticHangup(bool on) { run(on ? Tcontrol::autohangup_on : Tcontrol::autohangup_off); }
    Q_SCRIPTABLE void Show() { run(Tcontrol::show); }
    Q_SCRIPTABLE void Connect() { run(Tcontrol::connect); }
    Q_SCRIPTABLE void Disconnect() { run(Tcontrol::disconnect); }
    Q_SCRIPTABLE void Reconnect() { run(Tcontrol::reconnect); }

private:
    // A call from inside the process skips the user check and refusal() and performs the command
    // directly.
    void run(Tcontrol command);

    // Not owned; the source must outlive this object, as every getter and slot uses it.
    Tbus_object_source& desktop_;
};
