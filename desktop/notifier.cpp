/*
 * Turns notes into Notify calls on the session bus and routes the user's answer back to a
 * callback. The service's asynchronous reply to a warning carries an id, which ties later traffic
 * to that note: a hangup note or renewed warning replaces it, the close methods withdraw it, and
 * the action and closed signals are matched against it. Idle and budget warnings take parallel
 * paths, each with its own id, action key and callback. An id of 0 means there is nothing to
 * replace, close or answer.
 */
#include "desktop/notifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString stay_online_key = QStringLiteral("stay-online");
const QString budget_stay_online_key = QStringLiteral("stay-online-budget");

std::string translated(std::string_view text) {
    // translate needs a null-terminated string, which a string_view does not promise, so the text
    // is copied first.
    return QCoreApplication::translate("qvt", std::string(text).c_str()).toStdString();
}

}  // namespace

QString shown_note_text(const Tnote_text& text) {
    std::vector<std::string> args;
    for (const Tnote_arg& a : text.args) {
        // An argument without marked pieces is taken verbatim from data; one with pieces ignores
        // data and joins their translations, so two pieces give "first, second".
        if (a.marked.empty()) {
            args.push_back(a.data);
            continue;
        }
        std::string joined;
        for (const std::string_view piece : a.marked)
            //: between two reasons of an automatic hangup
            joined += (joined.empty() ? QString() : QCoreApplication::translate("qvt", ", ")).toStdString() +
                      translated(piece);
        args.push_back(joined);
    }
    return QString::fromStdString(fill_note_text(translated(text.format), args));
}

Tnotifier::Tnotifier(QDBusConnection bus, std::function<void()> stay_online, std::function<void()> budget_stay_online,
                     QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      stay_online_(std::move(stay_online)),
      budget_stay_online_(std::move(budget_stay_online)) {
    // SLOT matches by the text of the signature at run time: renaming a slot or changing its
    // parameters still compiles, but the signal would no longer arrive.
    bus_.connect(service, path, service, QStringLiteral("ActionInvoked"), this, SLOT(action_invoked(uint, QString)));
    bus_.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                 SLOT(notification_closed(uint, uint)));
}

void Tnotifier::show(const Tnote& note) {
    if (!bus_.isConnected()) return;
    if (note.kind == Tnote::Tkind::budget_level || note.kind == Tnote::Tkind::budget_warning ||
        note.kind == Tnote::Tkind::budget_hangup) {
        show_budget(note);
        return;
    }
    const bool warning = note.kind == Tnote::Tkind::idle_warning;
    // The hangup note takes the place of the warning it follows.
    const uint replaces = note.kind == Tnote::Tkind::hangup || warning ? warning_id_ : 0u;
    QStringList actions;
    // Actions go in pairs, key then label: the key comes back untranslated in ActionInvoked, the
    // label is what the user sees.
    if (note.stay_online_action) actions << stay_online_key << QCoreApplication::translate("qvt", "Stay online");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("qvt"));
    // Critical stays on screen until it is answered or closed, as the warning is below.
    const bool urgent = note.kind == Tnote::Tkind::idle_warning;
    // The service expects the urgency hint as a byte, hence uchar; a plain int would travel as a
    // different D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(urgent ? 2 : 1));

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    // The body may carry markup; texts from the server must not.
    call << QStringLiteral("QVT") << replaces << QStringLiteral("qvt") << shown_note_text(note.summary)
         << shown_note_text(note.body).toHtmlEscaped() << actions << hints << -1;
    // The call already holds the id in replaces, so it can be forgotten here: close_warning must
    // not take the hangup note off the screen later.
    if (!warning && note.kind == Tnote::Tkind::hangup) warning_id_ = 0;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, warning](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        // Only warnings are tracked; after a failed call the id stays as it was.
        if (warning && reply.isValid()) warning_id_ = reply.value();
        w->deleteLater();
    });
}

// The budget's notes keep apart from the idle warning: its "Stay online" lifts the budget's
// hangup, not the idle counts, and its hangup note takes the place of its own warning.
void Tnotifier::show_budget(const Tnote& note) {
    const bool warning = note.kind == Tnote::Tkind::budget_warning;
    const uint replaces = note.kind == Tnote::Tkind::budget_hangup || warning ? budget_warning_id_ : 0u;
    QStringList actions;
    if (note.stay_online_action) actions << budget_stay_online_key << QCoreApplication::translate("qvt", "Stay online");
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("qvt"));
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(warning ? 2 : 1));
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Notify"));
    call << QStringLiteral("QVT") << replaces << QStringLiteral("qvt") << shown_note_text(note.summary)
         << shown_note_text(note.body).toHtmlEscaped() << actions << hints << -1;
    if (note.kind == Tnote::Tkind::budget_hangup) budget_warning_id_ = 0;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, warning](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (warning && reply.isValid()) budget_warning_id_ = reply.value();
        w->deleteLater();
    });
}

void Tnotifier::close_budget_warning() {
    if (!budget_warning_id_ || !bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("CloseNotification"));
    call << budget_warning_id_;
    // Forgotten without waiting for a reply, so a late click or closed signal for this note
    // matches nothing.
    budget_warning_id_ = 0;
    bus_.asyncCall(call);
}

void Tnotifier::close_warning() {
    if (!warning_id_ || !bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("CloseNotification"));
    call << warning_id_;
    warning_id_ = 0;
    bus_.asyncCall(call);
}

void Tnotifier::action_invoked(uint id, const QString& action) {
    if (id != 0 && id == budget_warning_id_ && action == budget_stay_online_key) {
        // Cleared before the callback, so that a close_budget_warning from inside it sends nothing
        // and a second click has no effect.
        budget_warning_id_ = 0;
        if (budget_stay_online_) budget_stay_online_();
        return;
    }
    if (id == 0 || id != warning_id_ || action != stay_online_key) return;
    warning_id_ = 0;
    if (stay_online_) stay_online_();
}

void Tnotifier::notification_closed(uint id, uint) {
    // An id that matches neither warning changes nothing, and why the note was closed makes no
    // difference.
    if (id == warning_id_) warning_id_ = 0;
    if (id == budget_warning_id_) budget_warning_id_ = 0;
}
