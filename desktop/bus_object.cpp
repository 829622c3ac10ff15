#include "desktop/bus_object.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <unistd.h>

namespace {

const QString disabled_error = QStringLiteral("org.quorvel.Qvt1.Error.Disabled");

}  // namespace

void Tqvt_bus_object::run(Tcontrol command) {
    if (!calledFromDBus()) {
        desktop_.perform(command);
        return;
    }
    // The session bus is the user's, but it may be reachable by others: only the user's
    // own processes may drive the line.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (!uid.isValid() || uid.value() != ::geteuid()) {
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the user who runs QVT may control it."));
        return;
    }
    if (const auto why = desktop_.refusal(command)) {
        sendErrorReply(disabled_error, *why);
        return;
    }
    // The reply goes first: the handler may open a box, whose nested loop must not keep
    // the caller waiting.
    setDelayedReply(true);
    connection().send(message().createReply());
    desktop_.perform(command);
}
