/*
 * Keeps a copy of the client's states and figures and passes it on to the tray, the notifications,
 * the bus and the control socket. The state and traffic callbacks store what they are told and end
 * in changed(), which updates the tray and posts an event; event() then announces at once or
 * starts the figures timer, and announce() sends the differences from announced_. Commands pass
 * refusal() before perform() hands them to the command port or the window. The core, the shell and
 * the bus may each be absent, and notes and signals need a publish() with a connected bus first.
 */
#include "desktop/desktop.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QEvent>
#include <QIcon>

#include "core/globals.h"
#include "desktop/changed_properties.h"
#include "desktop/line_keeper.h"
#include "desktop/notifier.h"
#include "platform/qt/qt_ui.h"

// Stays outside the unnamed namespace: Q_INIT_RESOURCE declares a function, and Qt does not allow
// its use inside a namespace.
static void init_tray_resources() { Q_INIT_RESOURCE(tray_icons); }

namespace {

QIcon tray_icon(Ttray_picture picture) {
    // The static's initializer registers the resources once, before the first icon is looked up; a
    // path into unregistered resources would give a blank icon.
    static const bool ready = (init_tray_resources(), true);
    (void)ready;
    return QIcon(QStringLiteral(":/qvt-tray/tray-%1.svg").arg(QString::fromUtf8(tray_picture_name(picture).data())));
}

// The desktop's own event: the bus properties are due.
QEvent::Type announce_event() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

}  // namespace

QJsonObject status_json(const Tclient_snapshot& s) {
    // The states are cast because QJsonValue has no constructor for an unsigned number, and a
    // uint32_t would fit several of the others equally well; qint64 holds its whole range.
    QJsonObject json{
        {QStringLiteral("client_state"), static_cast<qint64>(s.client_state)},
        {QStringLiteral("client_text"), QString::fromStdString(s.client_text)},
        {QStringLiteral("line_state"), static_cast<qint64>(s.line_state)},
        {QStringLiteral("line_text"), QString::fromStdString(s.line_text)},
        {QStringLiteral("channels"), s.channels},
        {QStringLiteral("online_seconds"), s.traffic.online_secs},
        {QStringLiteral("download_rate"), s.traffic.down_rate},
        {QStringLiteral("upload_rate"), s.traffic.up_rate},
        {QStringLiteral("download_bytes"), s.traffic.down_bytes},
        {QStringLiteral("upload_bytes"), s.traffic.up_bytes},
        {QStringLiteral("automatic_hangup"), s.automatic_hangup},
        {QStringLiteral("reconnect"), s.reconnect},
        {QStringLiteral("reconnect_in"), s.reconnect_in >= 0 ? QJsonValue(s.reconnect_in) : QJsonValue()},
    };
    if (s.month.shown) {
        json.insert(QStringLiteral("month_minutes"), s.month.minutes);
        json.insert(QStringLiteral("month_kilobytes"), s.month.kilobytes);
        json.insert(QStringLiteral("budget_minutes"), s.month.budget_minutes);
        json.insert(QStringLiteral("month_text"), QString::fromStdString(s.month.text));
    }
    return json;
}

Tdesktop::Tdesktop(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(QString()) {
    figures_timer_.setSingleShot(true);
    connect(&figures_timer_, &QTimer::timeout, this, &Tdesktop::announce);
    if (bus.isConnected()) publish(std::move(bus));
}

void Tdesktop::publish(QDBusConnection bus) {
    if (bus_object_ || !bus.isConnected()) return;
    bus_ = std::move(bus);
    Tchanged_properties::register_type();
    notifier_ = std::make_unique<Tnotifier>(
        bus_, [this] { stay_online(); },
        [this] {
            if (budget_stay_online_) budget_stay_online_();
        });
    bus_object_ = std::make_unique<Tqvt_bus_object>(*this);
    bus_.registerObject(bus_path, bus_object_.get(),
                        QDBusConnection::ExportAllProperties | QDBusConnection::ExportScriptableSlots);
    // Taken by another instance (of another display on the same bus): that one answers to
    // the name, this one only by its unique connection name.
    owns_name_ = bus_.registerService(bus_service);
    changed();  // what the client did meanwhile
}

Tdesktop::~Tdesktop() {
    // The links are cut first, while the members are still whole, so that neither the keeper nor
    // the core calls into a half-destroyed desktop.
    detach();
    if (core_) {
        core_->status().remove_watch(*this);
        core_->forget(*this);
    }
    if (bus_object_) {
        // An earlier release_bus_name() has already asked for the name's return, so its answer is
        // awaited and no second request is made. owns_name_ stays true after that call, which is
        // why name_release_ is tested first.
        if (name_release_)
            name_release_->waitForFinished();
        else if (owns_name_)
            bus_.unregisterService(bus_service);
        bus_.unregisterObject(bus_path);
    }
}

void Tdesktop::release_bus_name() {
    if (!bus_object_ || !owns_name_ || name_release_) return;
    QDBusMessage release = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("ReleaseName"));
    release << bus_service;
    name_release_ = bus_.asyncCall(release);
}

void Tdesktop::attach(Tdesktop_shell& shell) {
    shell_ = &shell;
    // The cast finds out whether this shell is also a QObject, and the flag keeps the result: the
    // QPointer reads null both for a destroyed QObject shell and for one that never was a QObject,
    // and shell() has to tell the two apart.
    shell_object_ = dynamic_cast<QObject*>(&shell);
    shell_is_object_ = shell_object_ != nullptr;
    changed();
}

void Tdesktop::detach() {
    shell_ = nullptr;
    shell_object_ = nullptr;
    shell_is_object_ = false;
    set_line_keeper(nullptr);
}

void Tdesktop::core_ready(Tglobals& core) {
    core_ = &core;
    notify_ = core.settings().extras.notify;
    // The state machine tells every change of what the client shows, its texts and the
    // automatic-hangup switch included.
    core.status().add_watch(*this);
    changed();
}

void Tdesktop::core_ending() {
    if (core_) core_->status().remove_watch(*this);
    core_ = nullptr;
}

void Tdesktop::set_line_keeper(Tline_keeper* keeper) {
    // The old link goes first, or a replaced keeper would go on triggering changed(); at the first
    // call the link is empty and disconnecting it does nothing.
    disconnect(keeper_link_);
    keeper_ = keeper;
    if (keeper) keeper_link_ = connect(keeper, &Tline_keeper::schedule_changed, this, &Tdesktop::changed);
}

// --- what the client tells ---

void Tdesktop::states_set(uint32_t client_state, uint32_t line_state, int32_t channels) {
    // Each state the client passes through is told on the bus, even when the next report
    // of the same pass moves it on.
    if (announce_due() && (client_state != client_state_ || line_state != line_state_)) announce();
    // Stored only after the announce above, which reads these members. If one pass brings client
    // state 2 and then 3, the second call still finds 2 here and sends it; changed() then queues 3
    // afresh.
    client_state_ = client_state;
    line_state_ = line_state;
    channels_ = channels;
    show_notes(planner_.states_set(client_state, line_state));
    changed();
}

void Tdesktop::traffic_report(const Ttraffic_figures& figures) {
    traffic_ = figures;
    planner_.traffic_report(figures);
    changed();
}

void Tdesktop::status_changed() {
    // The state machine holds what the window shows, also the start-up view after a
    // connection ended, which no report tells.
    if (const Tstatus* shown = status()) traffic_ = shown->traffic();
    changed();
}

void Tdesktop::autohangup_evaluated(const Tautohangup_outcome& outcome) {
    // A busy report makes a warning on screen obsolete.
    if (notifier_ && !outcome.hung_up() && !idle_warning_due(outcome)) notifier_->close_warning();
    show_notes(planner_.autohangup_evaluated(outcome));
}

void Tdesktop::incoming_call(std::string_view call_line) { show_notes(planner_.incoming_call(call_line)); }

void Tdesktop::connection_lost() { show_notes(planner_.connection_lost()); }

void Tdesktop::show_notes(const std::vector<Tnote>& notes) {
    // The planner has already moved on when this runs, so notes dropped here are not shown later:
    // a line that came up before publish() gives no note afterwards.
    if (!notifier_ || !notify_) return;
    for (const Tnote& note : notes) {
        if (note.kind == Tnote::Tkind::line_down || note.kind == Tnote::Tkind::lost ||
            note.kind == Tnote::Tkind::sleep) {
            notifier_->close_warning();
            notifier_->close_budget_warning();
        }
        notifier_->show(note);
    }
}

void Tdesktop::budget_notice(Tnote::Tkind kind, const Tnote_text& summary, const Tnote_text& body) {
    // The hangup ends the session's warning; the next session's warning is a new one.
    if (kind == Tnote::Tkind::budget_hangup && notifier_) notifier_->close_budget_warning();
    show_notes({{kind, summary, body, kind == Tnote::Tkind::budget_warning}});
}

void Tdesktop::stay_online() {
    // Both counts start again: the next hangup needs a whole interval of idle reports.
    if (!core_) return;
    core_->runtime().up_idle_count = 0;
    core_->runtime().down_idle_count = 0;
}

void Tdesktop::changed() {
    Tdesktop_shell* window = shell();
    if (window && month_source_) {
        const Tmonth_snapshot month = month_source_();
        window->set_tray_month(month.shown ? QStringLiteral("This month: %1").arg(QString::fromStdString(month.text))
                                           : QString());
    }
    if (window) {
        const Ttray_picture picture = tray_picture(client_state_, line_state_, channels_);
        // Remembering the picture spares loading an SVG for each traffic report; picture_ starts
        // empty, so the first shell gets its icon even in the initial state.
        if (picture_ != picture) {
            picture_ = picture;
            window->set_tray_picture(tray_icon(picture));
        }
    }
    // The tray is done by now, so it is right without a bus too. With an event already queued
    // another would add nothing, since event() reads the members as they are when it runs.
    if (!bus_object_ || announce_posted_) return;
    // More figures for the signal the timer brings: nothing to do now.
    if (figures_timer_.isActive() && pending() == Tpending::figures) return;
    announce_posted_ = true;
    QCoreApplication::postEvent(this, new QEvent(announce_event()));  // one allocation, where a queued call takes two
}

bool Tdesktop::event(QEvent* event) {
    if (event->type() != announce_event()) return QObject::event(event);
    // A direct announce(), from states_set or the timer, clears the flag but leaves any posted
    // event in the queue; that leftover ends here. If changed() has posted again since, the first
    // of the two events does the work and the second ends here.
    if (!announce_posted_) return true;
    announce_posted_ = false;
    const Tpending what = pending();
    if (what == Tpending::nothing) return true;
    const auto since = std::chrono::steady_clock::now() - last_told_;
    // With the default gap of 250 ms, figures arriving 100 ms after the last signal start the
    // timer for the remaining 150 ms. Rounding up keeps it from firing before the gap is over. A
    // timer already running waits for the same gap and is left alone.
    if (what == Tpending::figures && since < figures_gap_) {
        if (!figures_timer_.isActive())
            figures_timer_.start(std::chrono::ceil<std::chrono::milliseconds>(figures_gap_ - since));
        return true;
    }
    announce();
    return true;
}

// Compares the members with announced_ and changes neither; announce() makes the comparisons again
// and does the sending. A state, text or switch wins over figures, because `more` skips the gap
// and takes waiting figures along.
Tdesktop::Tpending Tdesktop::pending() const {
    const Tclient_snapshot& told = announced_;
    const Tstatus* status = this->status();
    const bool more = told.client_state != client_state_ || told.line_state != line_state_ ||
                      told.channels != channels_ ||
                      (status && (told.client_text != status->client_text() || told.line_text != status->line_text() ||
                                  told.automatic_hangup != status->autohangup_on())) ||
                      (keeper_ && (told.reconnect != keeper_->reconnect_enabled() ||
                                   told.reconnect_in != int32_t(keeper_->reconnect_in().value_or(-1))));
    if (more) return Tpending::more;
    const Ttraffic_figures& a = told.traffic;
    const Ttraffic_figures& b = traffic_;
    if (a.online_secs != b.online_secs || a.down_rate != b.down_rate || a.up_rate != b.up_rate ||
        a.down_bytes != b.down_bytes || a.up_bytes != b.up_bytes)
        return Tpending::figures;
    // The month's use is read only when announcing; a change there is rare.
    return month_source_ ? Tpending::more : Tpending::nothing;
}

// Read afresh at each call, whatever the bus was told. Its texts are translated, so a snapshot
// must not be stored in announced_: the next comparison with the untranslated words could find a
// change where there is none.
Tclient_snapshot Tdesktop::snapshot() const {
    Tclient_snapshot s;
    s.client_state = client_state_;
    s.line_state = line_state_;
    s.channels = channels_;
    s.traffic = traffic_;
    if (const Tstatus* shown = status()) {
        // As the window shows them: translated.
        s.client_text = shown_text(shown->client_text()).toStdString();
        s.line_text = shown_text(shown->line_text()).toStdString();
        s.automatic_hangup = shown->autohangup_on();
    }
    if (keeper_) {
        s.reconnect = keeper_->reconnect_enabled();
        s.reconnect_in = keeper_->reconnect_in().value_or(-1);
    }
    if (month_source_) s.month = month_source_();
    return s;
}

void Tdesktop::announce() {
    // Clearing the flag and the timer first lets a direct call stand in for a queued event or a
    // waiting timer, whose figures go out with this signal.
    announce_posted_ = false;
    figures_timer_.stop();
    if (!bus_object_) return;
    Tclient_snapshot& told = announced_;
    Tchanged_properties changed;
    // Updates the remembered value and collects the new one in the same step, so each difference
    // is told once. The sixteen names below fill Tchanged_properties::capacity exactly; with one
    // more, add() could drop a property already remembered as told, so the capacity has to grow
    // with them.
    const auto put = [&changed](const QString& name, auto& last, const auto& now) {
        if (last == now) return;
        last = now;
        changed.add(name, QVariant::fromValue(now));
    };
    put(QStringLiteral("ClientState"), told.client_state, client_state_);
    // The texts compared in the state machine's own words, translated only when they change.
    const Tstatus* status = this->status();
    const auto put_text = [&changed](const QString& name, std::string& last, std::string_view now) {
        if (last == now) return;
        last = now;
        changed.add(name, shown_text(now));
    };
    put_text(QStringLiteral("ClientText"), told.client_text,
             status ? std::string_view(status->client_text()) : "disconnected");
    put(QStringLiteral("LineState"), told.line_state, line_state_);
    put_text(QStringLiteral("LineText"), told.line_text, status ? std::string_view(status->line_text()) : "closed");
    put(QStringLiteral("Channels"), told.channels, channels_);
    put(QStringLiteral("OnlineSeconds"), told.traffic.online_secs, traffic_.online_secs);
    put(QStringLiteral("DownloadRate"), told.traffic.down_rate, traffic_.down_rate);
    put(QStringLiteral("UploadRate"), told.traffic.up_rate, traffic_.up_rate);
    put(QStringLiteral("DownloadBytes"), told.traffic.down_bytes, traffic_.down_bytes);
    put(QStringLiteral("UploadBytes"), told.traffic.up_bytes, traffic_.up_bytes);
    put(QStringLiteral("AutomaticHangup"), told.automatic_hangup, status && status->autohangup_on());
    if (keeper_) {
        put(QStringLiteral("ReconnectAutomatically"), told.reconnect, keeper_->reconnect_enabled());
        put(QStringLiteral("ReconnectIn"), told.reconnect_in, int32_t(keeper_->reconnect_in().value_or(-1)));
    }
    if (month_source_) {
        const Tmonth_snapshot month = month_source_();
        put(QStringLiteral("MonthMinutes"), told.month.minutes, month.minutes);
        put(QStringLiteral("MonthKilobytes"), told.month.kilobytes, month.kilobytes);
        put(QStringLiteral("BudgetMinutes"), told.month.budget_minutes, month.budget_minutes);
    }
    // Returning here leaves last_told_ alone, so an announce with nothing to tell does not delay
    // the next figures.
    if (changed.empty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(bus_path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    // Built as one list: appending the arguments one by one grows it twice.
    signal.setArguments({bus_interface, QVariant::fromValue(changed), QStringList()});
    bus_.send(signal);
    last_told_ = std::chrono::steady_clock::now();
}

// --- commands ---

std::optional<QString> Tdesktop::refusal(Tcontrol command) const {
    const Tstatus* status = this->status();
    // status is non-null only while core_ is set, so passing this test also makes
    // core_->commands() below valid, and perform() can use shell() and core_ without testing them
    // again.
    if (!shell() || !status) return QStringLiteral("QVT is still starting.");
    const Tcommand_port& port = core_->commands();
    const auto disabled = [status](const char* caption) {
        return QStringLiteral("\"%1\" is disabled now (client %2, line %3).")
            .arg(QLatin1String(caption), shown_text(status->client_text()), shown_text(status->line_text()));
    };
    switch (command) {
    case Tcontrol::online:
        if (!port.enabled(Tuser_command::online)) return disabled("online");
        break;
    case Tcontrol::offline:
        if (!port.enabled(Tuser_command::offline)) return disabled("offline");
        break;
    case Tcontrol::autohangup_on:
    case Tcontrol::autohangup_off:
        if (!port.enabled(Tuser_command::autohangup_on)) return disabled("Automatic hangup");
        break;
    case Tcontrol::show:
    case Tcontrol::reconnect: break;
    case Tcontrol::connect:
        if (!port.enabled(Tuser_command::connect)) return disabled("Connect");
        break;
    case Tcontrol::disconnect:
        if (!port.enabled(Tuser_command::disconnect)) return disabled("Disconnect");
        break;
    }
    return std::nullopt;
}

void Tdesktop::perform(Tcontrol command) {
    // Checked again: a box of an earlier command may have let the states move on.
    if (refusal(command)) return;
    Tcommand_port& port = core_->commands();
    switch (command) {
    case Tcontrol::online: port.request(Tuser_command::online); break;
    case Tcontrol::offline: port.request(Tuser_command::offline); break;
    case Tcontrol::autohangup_on: port.request(Tuser_command::autohangup_on); break;
    case Tcontrol::autohangup_off: port.request(Tuser_command::autohangup_off); break;
    case Tcontrol::show: shell()->restore_main_window(); break;
    case Tcontrol::connect: port.request(Tuser_command::connect); break;
    case Tcontrol::disconnect: port.request(Tuser_command::disconnect); break;
    case Tcontrol::reconnect:
        // Server > Disconnect (while it is enabled), then Server > Connect; the composition
        // root may be gone once the disconnect's wait is over (core_ending cleared it).
        port.request(Tuser_command::disconnect);
        // core_ is read again instead of using port: that reference could dangle if the core ended
        // during the wait.
        if (core_) core_->commands().request(Tuser_command::connect);
        break;
    }
}

// Only builds the reply; a command is put in `after` for the caller to run, since perform() may
// take its time and the requester would wait for the answer. For a status request, an unknown word
// or a refusal, `after` stays as it came in.
QJsonObject Tdesktop::answer(const QByteArray& request, std::function<void()>& after) {
    const auto failed = [](const QString& why) {
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), why}};
    };
    if (request == "status") {
        const Tclient_snapshot s = snapshot();
        return QJsonObject{{QStringLiteral("ok"), true},
                           {QStringLiteral("status"), status_json(s)},
                           {QStringLiteral("text"), QString::fromStdString(status_line(s))}};
    }
    // The words are matched exactly, without trimming and with case counting. The Tcontrol values
    // for automatic hangup have no word here, so a request cannot reach them.
    std::optional<Tcontrol> command;
    if (request == "online")
        command = Tcontrol::online;
    else if (request == "offline")
        command = Tcontrol::offline;
    else if (request == "show")
        command = Tcontrol::show;
    else if (request == "connect")
        command = Tcontrol::connect;
    else if (request == "disconnect")
        command = Tcontrol::disconnect;
    else if (request == "reconnect")
        command = Tcontrol::reconnect;
    if (!command) return failed(QStringLiteral("Unknown request."));
    if (const auto why = refusal(*command)) return failed(*why);
    // Captures this, so it must run while the desktop exists; the states may move between the
    // reply and the run, which perform() allows for.
    after = [this, c = *command] { perform(c); };
    return QJsonObject{{QStringLiteral("ok"), true}};
}
