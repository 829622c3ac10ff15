#include "desktop/line_keeper.h"

#include <QApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <algorithm>

#include "core/command_port.h"
#include "core/sleep_policy.h"
#include "platform/qt/network.h"
#include "platform/shown_text.h"
#include "protocol/qvp3_command.h"
#include "settings/settings.h"

namespace {

constexpr const char* reconnect_value = "reconnect";
constexpr const char* offline_before_sleep_value = "offline_before_sleep";
// A due attempt held by an open box is looked at again this often.
constexpr int blocked_poll_ms = 1000;

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

Tline_keeper::Tline_keeper(QDBusConnection system_bus, bool watch_network, QObject* parent)
    : QObject(parent), bus_(std::move(system_bus)), watch_network_(watch_network) {
    attempt_timer_.setSingleShot(true);
    connect(&attempt_timer_, &QTimer::timeout, this, &Tline_keeper::attempt_due);
    tick_timer_.setSingleShot(true);
    connect(&tick_timer_, &QTimer::timeout, this, &Tline_keeper::show_schedule);
}

Tline_keeper::~Tline_keeper() {
    detach();
    if (core_) {
        core_->status().remove_watch(*this);
        core_->forget(*this);
    }
    release_lock();
}

void Tline_keeper::core_ready(Tglobals& core) {
    core_ = &core;
    Tkey_store* key = core.settings().store_key.get();
    const bool reconnect = key && key->read_boolean(reconnect_value).value_or(false);
    offline_before_sleep_ = !key || key->read_boolean(offline_before_sleep_value).value_or(true);
    policy_.set_enabled(reconnect);
    // The menu shows the stored choice; a change of it comes back through status_changed.
    core.status().set_reconnect(reconnect);
    core.status().add_watch(*this);
}

void Tline_keeper::core_ending() {
    attempt_timer_.stop();
    tick_timer_.stop();
    if (core_) core_->status().remove_watch(*this);
    core_ = nullptr;
}

void Tline_keeper::attach(Tqt_client_socket& socket, Tlinks links) {
    socket_ = &socket;
    links_ = std::move(links);
    // The attempts made here fail quietly: the status line says what happens next.
    socket_report_ = socket.error_report();
    socket.set_error_report([this](const QString& text, const QString& caption) { socket_failed(text, caption); });

    watch_bus_and_network();
}

void Tline_keeper::watch_system(QDBusConnection system_bus, bool watch_network) {
    bus_ = std::move(system_bus);
    watch_network_ = watch_network;
    if (socket_) watch_bus_and_network();  // attached already
}

void Tline_keeper::watch_bus_and_network() {
    if (bus_.isConnected()) {
        bus_.connect(login_service, login_path, login_interface, QStringLiteral("PrepareForSleep"), this,
                     SLOT(login_prepare_for_sleep(bool)));
        read_delay_limit();
    }
    if (watch_network_) watch_network();
    update_lock();
}

void Tline_keeper::detach() {
    if (socket_ && socket_report_) socket_->set_error_report(socket_report_);
    attempt_timer_.stop();
    tick_timer_.stop();
    socket_ = nullptr;
}

// --- the setting ---

void Tline_keeper::status_changed() {
    if (core_ && core_->status().reconnect_on() != policy_.enabled()) set_reconnect(core_->status().reconnect_on());
}

void Tline_keeper::set_reconnect(bool on) {
    policy_.set_enabled(on);
    // Stored at once: a menu choice, like the mini display's, that the user expects kept.
    if (core_ && core_->settings().store_key) (void)core_->settings().store_key->write_boolean(reconnect_value, on);
    follow_schedule();
}

// --- what the client tells ---

void Tline_keeper::states_set(uint32_t client_state, uint32_t line_state, int32_t) {
    const bool was_logged_in = sleep_lock_wanted(client_state_);
    client_state_ = client_state;
    line_state_ = line_state;
    if (sleep_lock_wanted(client_state) && !was_logged_in) {
        policy_.logged_in();
        no_network_shown_ = false;
        follow_schedule();
    }
    update_lock();
}

void Tline_keeper::connection_lost() {
    policy_.connection_lost();
    // After the state machine and the connection handler wrote their texts.
    QTimer::singleShot(0, this, &Tline_keeper::follow_schedule);
}

void Tline_keeper::connect_asked() {
    policy_.connect_asked();
    follow_schedule();
}

void Tline_keeper::command_asked(int32_t command) {
    if (command != cmd_disconnect) return;
    policy_.disconnect_asked();
    follow_schedule();
}

void Tline_keeper::server_refused(Tserver_refusal why) {
    // A refused command leaves the login standing; the server closes after it, and trying
    // again would be refused again.
    (void)why;
    policy_.refused();
    follow_schedule();
}

void Tline_keeper::socket_failed(const QString& text, const QString& caption) {
    const bool quiet = policy_.quiet_attempt();
    policy_.attempt_failed();
    follow_schedule();
    if (!quiet && socket_report_) socket_report_(text, caption);
}

// --- the schedule ---

void Tline_keeper::follow_schedule() {
    attempt_timer_.stop();
    if (const auto due = policy_.due_ms()) {
        const int64_t wait = std::max<int64_t>(0, *due - clock_.now_ms());
        attempt_timer_.start(static_cast<int>(std::min<int64_t>(wait, INT32_MAX)));
    } else {
        tick_timer_.stop();
    }
    show_schedule();
    emit schedule_changed();
}

void Tline_keeper::attempt_due() {
    if (!core_ || !socket_) return;
    // Never over a login dialog or a box about a refused login (nor any other box, whose
    // handler may expect the connection as it left it), and never over a connection.
    const bool blocked = QApplication::activeModalWidget() != nullptr || client_state_ != 1 || socket_->is_active();
    if (policy_.take_due(blocked)) {
        own_text_shown_ = false;
        no_network_shown_ = false;
        tick_timer_.stop();
        // Not the user's "&Connect": the schedule goes on after a failure.
        core_->connection().mn_server_connectClick();
        emit schedule_changed();
        return;
    }
    if (policy_.due_ms()) attempt_timer_.start(blocked_poll_ms);
}

void Tline_keeper::show_schedule() {
    if (!socket_ || !core_) return;
    Tstatus& status = core_->status();
    // What the status bar says (untranslated where the text is fixed: the window and the
    // bus translate it as they show it).
    std::string text;
    if (const auto due = policy_.due_ms()) {
        // Next when the whole seconds left change.
        const int64_t left_ms = std::max<int64_t>(0, *due - clock_.now_ms());
        tick_timer_.start(static_cast<int>(left_ms % 1000) + 1);
    }
    if (client_state_ == 1) {
        if (const auto left = policy_.seconds_left())
            text = utf8(tr("reconnecting in %1 s").arg(*left));
        else if (no_network_shown_)
            text = QVT_TEXT("qvt", "disconnected: no network");
    }
    if (!text.empty()) {
        if (status.client_text() != text) status.show_client_text(text);
        own_text_shown_ = true;
    } else if (own_text_shown_) {
        // Back to the state's own text, unless an attempt shows its progress.
        own_text_shown_ = false;
        if (client_state_ == 1 && !socket_->is_active()) status.show_client_text(QVT_TEXT("qvt", "disconnected"));
    }
    emit schedule_changed();
}

// --- the network ---

void Tline_keeper::watch_network() {
    // The network service's backend only, through the network module (loaded by now).
    const Tnetwork_module* network = Tnetwork_provider::program().module();
    if (network) network->follow_reachability(this, [this](bool reachable) { network_reachable(reachable); });
}

void Tline_keeper::network_reachable(bool reachable) {
    if (reachable == !network_down_) return;
    network_down_ = !reachable;
    if (reachable) {
        no_network_shown_ = false;
        policy_.network_back();
        follow_schedule();
        return;
    }
    policy_.network_lost();
    // The sleep step ends the connection itself; the network going down with the machine
    // must not cut the hangup short.
    if (in_sleep_step_ || asleep_ || !core_) {
        follow_schedule();
        return;
    }
    // Nothing can reach the server: no request to end the connection, no wait into nothing.
    if (client_state_ != 1)
        core_->connection().close_connection();
    else
        core_->connection().end_attempt();
    no_network_shown_ = true;
    QTimer::singleShot(0, this, &Tline_keeper::follow_schedule);
}

// --- sleep ---

void Tline_keeper::login_prepare_for_sleep(bool sleeping) { prepare_for_sleep(sleeping); }

void Tline_keeper::prepare_for_sleep(bool sleeping) {
    if (sleeping)
        before_sleep();
    else
        after_wake();
}

void Tline_keeper::before_sleep() {
    if (in_sleep_step_ || asleep_) return;
    asleep_ = true;
    policy_.going_to_sleep();
    follow_schedule();
    if (!core_) {
        release_lock();
        return;
    }
    in_sleep_step_ = true;
    const Tsleep_plan plan = plan_sleep(client_state_, line_state_, offline_before_sleep_);
    if (links_.history_sleeping) links_.history_sleeping(true);
    if (plan.send_offline) core_->queue().enqueue(cmd_offline);
    if (!core_) {
        // Gone while the send's failure box was open.
    } else if (plan.disconnect) {
        core_->connection().disconnect_within(sleep_wait_seconds(delay_limit_us_));
    } else {
        core_->connection().end_attempt();
    }
    if (links_.history_sleeping) links_.history_sleeping(false);
    in_sleep_step_ = false;
    release_lock();
    if (plan.send_offline && links_.notify)
        links_.notify(
            Tnote{Tnote::Tkind::sleep,
                  {QVT_TEXT("qvt", "Line closed before sleep"), {}},
                  {QVT_TEXT("qvt", "QVT hung up the line and left the server; it connects again after the wake."), {}},
                  false});
    if (woke_in_step_) {
        woke_in_step_ = false;
        after_wake();
    }
}

void Tline_keeper::after_wake() {
    if (in_sleep_step_) {
        woke_in_step_ = true;
        return;
    }
    if (!asleep_) return;
    asleep_ = false;
    // As at start-up: the first login goes online only when `online_on_startup` says so.
    if (core_ && client_state_ == 1) core_->runtime().startup_online_pending = true;
    policy_.woke();
    read_delay_limit();
    follow_schedule();
    update_lock();
}

void Tline_keeper::update_lock() {
    const bool wanted = bus_.isConnected() && sleep_lock_wanted(client_state_) && !asleep_ && !in_sleep_step_;
    if (wanted && !lock_.isValid() && !lock_asked_)
        take_lock();
    else if (!wanted && !in_sleep_step_)
        release_lock();
}

void Tline_keeper::take_lock() {
    QDBusMessage call = QDBusMessage::createMethodCall(login_service, login_path, login_interface,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("QVT")
         << tr("Hangs up the ISDN line and leaves the server before sleep") << QStringLiteral("delay");
    lock_asked_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        lock_asked_ = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) return;  // no login manager: nothing to hold
        lock_ = reply.value();
        // The login went away (or the machine began to sleep) while the call was out.
        update_lock();
    });
}

void Tline_keeper::release_lock() {
    // The login manager waits until every copy of the descriptor is closed; this is the one.
    lock_ = QDBusUnixFileDescriptor();
}

void Tline_keeper::read_delay_limit() {
    QDBusMessage call = QDBusMessage::createMethodCall(login_service, login_path,
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << login_interface << QStringLiteral("InhibitDelayMaxUSec");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        if (reply.isError()) return;
        bool ok = false;
        const qulonglong limit = reply.value().variant().toULongLong(&ok);
        if (ok) delay_limit_us_ = limit;
    });
}
