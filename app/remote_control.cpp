#include "app/remote_control.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdio>

#include "desktop/instance.h"

namespace {

constexpr int answer_wait_ms = 5000;

void complain(const QString& text) { std::fprintf(stderr, "qvt: %s\n", text.toLocal8Bit().constData()); }

int ask(const QString& socket_path, const Tremote_command& command) {
    const Tremote_reply reply = ask_instance(socket_path, command.request, answer_wait_ms);
    if (!reply.reached) {
        complain(QStringLiteral("the running QVT does not answer."));
        return 1;
    }
    if (!reply.answer.value(QStringLiteral("ok")).toBool()) {
        complain(reply.answer.value(QStringLiteral("error")).toString());
        return 1;
    }
    if (command.request == "status") {
        const QByteArray out =
            command.json
                ? QJsonDocument(reply.answer.value(QStringLiteral("status")).toObject()).toJson(QJsonDocument::Compact)
                : reply.answer.value(QStringLiteral("text")).toString().toUtf8();
        std::fprintf(stdout, "%s\n", out.constData());
    }
    return 0;
}

}  // namespace

std::optional<Tremote_command> remote_command(const QStringList& arguments) {
    std::optional<Tremote_command> command;
    bool json = false;
    for (const QString& a : arguments.mid(1)) {
        if (a == QLatin1String("--online"))
            command = Tremote_command{"online"};
        else if (a == QLatin1String("--offline"))
            command = Tremote_command{"offline"};
        else if (a == QLatin1String("--status"))
            command = Tremote_command{"status"};
        else if (a == QLatin1String("--show"))
            command = Tremote_command{"show"};
        else if (a == QLatin1String("--connect"))
            command = Tremote_command{"connect"};
        else if (a == QLatin1String("--disconnect"))
            command = Tremote_command{"disconnect"};
        else if (a == QLatin1String("--json"))
            json = true;
    }
    if (command) command->json = json;
    return command;
}

int run_remote_command(const Tremote_command& command, int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString folder = runtime_folder();
    const QString name = instance_name();
    if (!instance_running(folder, name)) {
        complain(QStringLiteral("QVT is not running on this display."));
        return 1;
    }
    return ask(instance_socket_path(folder, name), command);
}

int raise_running_instance(const Tinstance_lock& lock, int argc, char** argv) {
    QCoreApplication application(argc, argv);
    return ask(lock.socket_path(), Tremote_command{"show"});
}
