#pragma once
// The desktop integration beside the client: notifications, the tray picture by state,
// the bus interface org.quorvel.Qvt1 and the control socket of the running instance. It
// watches the client through Tclient_events and the state machine, sends the user's
// commands through the command port under the same enabling rules as the window, and
// reaches the main window only through Tdesktop_shell. The composition root hands it the
// state machine, the command port, the settings and the runtime record (Tcore_watch) for
// as long as they exist. Without a session bus, a notification service or a tray, the
// client runs exactly as without it.

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/globals.h"
#include "core/status.h"
#include "desktop/bus_object.h"
#include "desktop/desktop_model.h"
#include "platform/qt/desktop_shell.h"
#include "protocol/client_events.h"

class Tline_keeper;
class Tnotifier;

class Tdesktop final : public QObject,
                       public Tclient_events,
                       public Tstatus_watch,
                       public Tcore_watch,
                       public Tbus_object_source {
    Q_OBJECT
public:
    static inline const QString bus_service = QStringLiteral("org.quorvel.Qvt");
    static inline const QString bus_path = QStringLiteral("/Qvt");
    static inline const QString bus_interface = QStringLiteral("org.quorvel.Qvt1");

    // `bus`: the session bus (tests give their own); when it is not connected there are no
    // notifications and no bus interface until publish() is given one.
    explicit Tdesktop(QDBusConnection bus, QObject* parent = nullptr);
    ~Tdesktop() override;

    // Notifications and the bus interface on `bus`, from now on: the program publishes them
    // once its window is on screen. Once only; a bus that is not connected leaves both off.
    void publish(QDBusConnection bus);

    // The main window once the program has built it (its tray). When the shell is a
    // QObject, its destruction detaches it.
    void attach(Tdesktop_shell& shell);
    void detach();
    // The reconnection and sleep handling, whose schedule the status and the bus show.
    // Detach before it goes.
    void set_line_keeper(Tline_keeper* keeper);
    // Shows a notification of another part of the integration (the setting `notify` holds).
    void show_note(const Tnote& note) { show_notes({note}); }

    // Why the command may not run now (the window's command is disabled); none: it may.
    std::optional<QString> refusal(Tcontrol command) const override;
    // Runs the command through the command port, or restores the main window.
    void perform(Tcontrol command) override;
    Tclient_snapshot snapshot() const override;
    bool owns_bus_name() const { return owns_name_; }
    // At exit, once the client is gone and nothing is left to tell: gives the bus name
    // back without waiting for the bus's answer, which the destructor awaits.
    void release_bus_name();

    // A control socket request ("online", "offline", "show", "status", "connect",
    // "disconnect", "reconnect"); `after` gets the
    // command to run once the reply is sent.
    QJsonObject answer(const QByteArray& request, std::function<void()>& after);

    // The monthly budget: where the month's use comes from (none: no budget), what "Stay
    // online" on its warning runs, and its notices.
    void set_month_source(std::function<Tmonth_snapshot()> source) { month_source_ = std::move(source); }
    void set_budget_stay_online(std::function<void()> stay) { budget_stay_online_ = std::move(stay); }
    void budget_notice(Tnote::Tkind kind, const Tnote_text& summary, const Tnote_text& body);
    // The month's use changed (a report, a new budget): tray and bus follow.
    void month_changed() { changed(); }

    // Figures alone are told at most once in this time (reports may come 100 times a
    // second); a change of state or text is told at once, with the figures waiting.
    static constexpr std::chrono::milliseconds default_figures_gap{250};
    void set_figures_gap(std::chrono::milliseconds gap) { figures_gap_ = gap; }

    // --- Tclient_events ---
    void states_set(uint32_t client_state, uint32_t line_state, int32_t channels) override;
    void traffic_report(const Ttraffic_figures& figures) override;
    void autohangup_evaluated(const Tautohangup_outcome& outcome) override;
    void incoming_call(std::string_view call_line) override;
    void connection_lost() override;

    // --- Tstatus_watch ---
    void status_changed() override;

    // --- Tcore_watch: the setting `notify` is read when the root is complete ---
    void core_ready(Tglobals& core) override;
    void core_ending() override;

private:
    // Tray picture follows at once; the bus properties with the next pass of the event
    // loop, so that a report's several events (its states, its figures, the texts they
    // set) make one PropertiesChanged; figures alone wait for the end of the gap.
    void changed();
    bool event(QEvent* event) override;  // the queued announce
    enum class Tpending { nothing, figures, more };
    // What the bus has not been told yet: nothing, only the figures of the reports, or more
    // (a state, a text, a switch, the month).
    Tpending pending() const;
    bool announce_due() const { return announce_posted_ || figures_timer_.isActive(); }
    void show_notes(const std::vector<Tnote>& notes);
    // Sends what changed since the last time; nothing, not even a heap allocation, when
    // nothing did (it runs for every report).
    void announce();
    void stay_online();
    const Tstatus* status() const { return core_ ? &core_->status() : nullptr; }

    QDBusConnection bus_;
    Tglobals* core_ = nullptr;  // between core_ready and core_ending
    // The shell while attached; a QObject shell is followed so that its end detaches it.
    Tdesktop_shell* shell() const { return shell_ && (!shell_is_object_ || shell_object_) ? shell_ : nullptr; }
    Tdesktop_shell* shell_ = nullptr;
    QPointer<QObject> shell_object_;
    bool shell_is_object_ = false;
    QPointer<Tline_keeper> keeper_;
    QMetaObject::Connection keeper_link_;
    std::unique_ptr<Tnotifier> notifier_;
    std::unique_ptr<Tqvt_bus_object> bus_object_;
    bool owns_name_ = false;
    std::optional<QDBusPendingCall> name_release_;
    bool notify_ = true;
    Tnote_planner planner_;
    uint32_t client_state_ = 1;
    uint32_t line_state_ = 0;
    int32_t channels_ = 0;
    // What the window shows: each report, and none once the connection has ended.
    Ttraffic_figures traffic_{};
    // What the bus was told last; its texts in the state machine's own words, the form they
    // are compared in.
    Tclient_snapshot announced_;
    bool announce_posted_ = false;  // an announce is queued
    QTimer figures_timer_;          // figures wait for the end of the gap
    std::chrono::milliseconds figures_gap_ = default_figures_gap;
    std::chrono::steady_clock::time_point last_told_{};
    std::optional<Ttray_picture> picture_;
    std::function<Tmonth_snapshot()> month_source_;
    std::function<void()> budget_stay_online_;
};

// The status as the command line's "--status --json" prints it.
QJsonObject status_json(const Tclient_snapshot& s);
