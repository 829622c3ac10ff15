#pragma once
// Keeps the line from being left up by a client that cannot see it: before the machine
// sleeps it hangs up what this client asked for and leaves the server (holding a delay
// lock of the login manager while logged in), after the wake it connects as the start-up
// does, it ends the connection at once when the network goes, and with the setting
// `reconnect` it connects again by itself after a connection lost unasked. The decisions
// are Treconnect_policy's and plan_sleep's; this is the Qt side: the login manager and the
// network service on the system bus, the timers and the status text. It follows the client
// through the state machine (its texts, the "&Reconnect automatically" switch), the
// command port's news (the user's "&Connect" and "&Disconnect") and the socket, all
// handed to it; it reaches no window.
//
// Without a system bus, a login manager or a network service the client runs exactly as
// without this; with `reconnect` off (the default) nothing connects by itself but the
// wake's connect.

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>
#include <random>

#include "core/globals.h"
#include "core/reconnect_policy.h"
#include "core/status.h"
#include "desktop/desktop_model.h"
#include "platform/qt/qt_client_socket.h"
#include "protocol/client_events.h"

class Tline_keeper final : public QObject, public Tclient_events, public Tstatus_watch, public Tcore_watch {
    Q_OBJECT
public:
    static inline const QString login_service = QStringLiteral("org.freedesktop.login1");
    static inline const QString login_path = QStringLiteral("/org/freedesktop/login1");
    static inline const QString login_interface = QStringLiteral("org.freedesktop.login1.Manager");

    // What the keeper reaches beside the client.
    struct Tlinks {
        // The usage history: while true, a session that ends, ends by sleep.
        std::function<void(bool)> history_sleeping;
        // Shows a desktop notification (none: nothing is shown).
        std::function<void(const Tnote&)> notify;
    };

    // `system_bus`: where the login manager and the network service are; not connected:
    // neither is watched. `watch_network`: follow the network service's reachability.
    explicit Tline_keeper(QDBusConnection system_bus, bool watch_network = true, QObject* parent = nullptr);
    ~Tline_keeper() override;

    // The client's socket once the program has built it (the attempts made here fail
    // quietly through it); the composition root exists by then.
    void attach(Tqt_client_socket& socket, Tlinks links);
    void detach();
    // For a keeper built without a system bus and without watching the network: from here
    // on both are watched, as if given to the constructor. The program does it once its
    // main window is on screen, which needs neither the bus's connection nor the network
    // service's plugin (with the libraries it loads).
    void watch_system(QDBusConnection system_bus, bool watch_network);

    // --- what the bus and the command line show ---
    bool reconnect_enabled() const { return policy_.enabled(); }
    // Whole seconds until the next attempt; none: none is scheduled.
    std::optional<int32_t> reconnect_in() const { return policy_.seconds_left(); }
    // The sleep lock is held now.
    bool holds_sleep_lock() const { return lock_.isValid(); }

    // --- the login manager's and the network service's news (public for the tests) ---
    void prepare_for_sleep(bool sleeping);
    void network_reachable(bool reachable);

    // --- Tclient_events ---
    void states_set(uint32_t client_state, uint32_t line_state, int32_t channels) override;
    void traffic_report(const Ttraffic_figures&) override {}
    void autohangup_evaluated(const Tautohangup_outcome&) override {}
    void incoming_call(std::string_view) override {}
    void connection_lost() override;
    void server_refused(Tserver_refusal why) override;
    // The user's "&Connect" and "&Disconnect", from any control: the schedule gives way.
    void connect_asked() override;
    void command_asked(int32_t command) override;

    // --- Tstatus_watch: the "&Reconnect automatically" choice ---
    void status_changed() override;

    // --- Tcore_watch: the stored choices are read when the root is complete ---
    void core_ready(Tglobals& core) override;
    void core_ending() override;

signals:
    // The schedule changed, or its seconds moved on.
    void schedule_changed();

private slots:
    // Connected by name: QtDBus offers no typed connect for bus signals.
    void login_prepare_for_sleep(bool sleeping);

private:
    class Tclock final : public Treconnect_clock {
    public:
        Tclock() { timer_.start(); }
        int64_t now_ms() const override { return timer_.elapsed(); }

    private:
        QElapsedTimer timer_;
    };
    class Trandom final : public Treconnect_random {
    public:
        double unit() override { return std::uniform_real_distribution<double>(0.0, 1.0)(engine_); }

    private:
        std::mt19937 engine_{std::random_device{}()};
    };

    void before_sleep();
    void after_wake();
    void update_lock();
    void take_lock();
    void release_lock();
    void read_delay_limit();
    // The login manager's sleep signal and the network, where the keeper watches them.
    void watch_bus_and_network();
    void watch_network();
    void set_reconnect(bool on);
    // Arms the attempt timer for the policy's schedule and shows it.
    void follow_schedule();
    void attempt_due();
    void show_schedule();
    void socket_failed(const QString& text, const QString& caption);

    QDBusConnection bus_;
    bool watch_network_;
    Tglobals* core_ = nullptr;            // between core_ready and core_ending
    QPointer<Tqt_client_socket> socket_;  // while attached (the window owns it)
    Tlinks links_;
    Tclock clock_;
    Trandom random_;
    Treconnect_policy policy_{clock_, random_};
    QTimer attempt_timer_;
    QTimer tick_timer_;                                                  // the status text's seconds
    std::function<void(const QString&, const QString&)> socket_report_;  // the socket's own

    uint32_t client_state_ = 1;
    uint32_t line_state_ = 0;
    bool offline_before_sleep_ = true;
    bool network_down_ = false;
    bool no_network_shown_ = false;  // the network went while connected: the status text says so
    bool own_text_shown_ = false;    // the status text is this keeper's (schedule, no network)
    bool in_sleep_step_ = false;     // hanging up and leaving before sleep
    bool asleep_ = false;            // between sleep and wake
    bool woke_in_step_ = false;      // the wake came while the step still waited
    std::optional<uint64_t> delay_limit_us_;
    QDBusUnixFileDescriptor lock_;
    bool lock_asked_ = false;  // an Inhibit call is under way
};
