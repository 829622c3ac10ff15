#include "desktop/instance.h"

#include <QJsonDocument>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/private_files.h"

Tcontrol_server::Tcontrol_server(const QString& socket_path, Thandler handler)
    : socket_path_(socket_path), handler_(std::move(handler)) {
    // Holding the lock makes a socket of ours left there ours to replace; anything else
    // under the name is left alone, and the instance runs without its socket.
    struct stat st {};
    if (::lstat(socket_path.toLocal8Bit().constData(), &st) == 0 && (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()))
        problem_ = QStringLiteral("%1 is %2, not a socket of this user")
                       .arg(socket_path, QString::fromStdString(private_files::kind_of(st)));
}

bool Tcontrol_server::listen() {
    if (server_ || !problem_.isEmpty()) return listening();
    const Tnetwork_provider& provider = Tnetwork_provider::program();
    const Tnetwork_module* network = provider.module();
    if (!network) {
        problem_ = QStringLiteral("the network module could not be loaded (%1)").arg(provider.problem());
        return false;
    }
    server_ = network->serve_lines(socket_path_, [this](const QByteArray& request, std::function<void()>& after) {
        return QJsonDocument(handler_(request, after)).toJson(QJsonDocument::Compact);
    });
    if (!server_->listening()) problem_ = QStringLiteral("%1 cannot be listened at").arg(socket_path_);
    return listening();
}
