/*
 * Turns each read, write and removal into one call of a lazily loaded backend, raced against a
 * timer. An entry in `pending_` ties the two together: whichever comes first, the backend's answer
 * or the timeout, takes the entry out and runs the callback, and the loser finds nothing to do.
 * Conditions that rule the keyring out are kept as flags, so a later request is refused without
 * touching the bus or the module. Closing drops the entries without running their callbacks.
 */
#include "platform/keyring/secret_service_keyring.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "platform/module_entry.h"

namespace {

bool glib_event_loop() {
    // Looked up once, at construction, so the object must be made on the thread that will run the
    // loop, after its dispatcher exists. `inherits` also accepts classes derived from the GLib
    // dispatcher.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

}  // namespace

Tsecret_service_keyring::Tsecret_service_keyring(QString module, std::chrono::milliseconds limit)
    : module_(std::move(module)),
      limit_(limit),
      have_bus_(QDBusConnection::sessionBus().isConnected()),
      glib_loop_(glib_event_loop()) {}

Tsecret_service_keyring::~Tsecret_service_keyring() {
    close();
    delete backend_;
}

bool Tsecret_service_keyring::present() const {
    if (!have_bus_ || !glib_loop_ || timed_out_ || closed_ || module_failed_) return false;
    // The result is kept for this object's life: a service that appears on the bus later is not
    // noticed.
    if (!service_there_) {
        // The bus itself answers these (no service is started by asking).
        QDBusConnectionInterface* names = QDBusConnection::sessionBus().interface();
        const QString name = QStringLiteral("org.freedesktop.secrets");
        const QDBusReply<QStringList> startable = names ? names->activatableServiceNames() : QDBusReply<QStringList>();
        service_there_ = names && (names->isServiceRegistered(name).value() ||
                                   (startable.isValid() && startable.value().contains(name)));
    }
    return *service_there_;
}

void Tsecret_service_keyring::read(const std::string& key, Tkeyring_done done) {
    call(Tsecret_backend::Tcall::read, key, {}, std::move(done));
}

void Tsecret_service_keyring::write(const std::string& key, std::string_view secret, Tkeyring_done done) {
    call(Tsecret_backend::Tcall::write, key, secret, std::move(done));
}

void Tsecret_service_keyring::remove(const std::string& key, Tkeyring_done done) {
    call(Tsecret_backend::Tcall::remove, key, {}, std::move(done));
}

void Tsecret_service_keyring::call(Tsecret_backend::Tcall kind, const std::string& key, std::string_view secret,
                                   Tkeyring_done done) {
    // `present()` comes first so that the module is not loaded when there is no service to ask.
    Tsecret_backend* module = present() ? backend() : nullptr;
    if (!module) {
        done({});
        return;
    }
    ++calls_started_;
    const int call = next_call_++;
    auto* timer = new QTimer(&context_);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, &context_, [this, call] {
        // No answer in time: the call ends (its prompt dismissed), and the keyring is not
        // asked again, so that nothing later waits on it.
        const auto it = pending_.find(call);
        if (it == pending_.end()) return;
        // The cancel needs the id, so it precedes `answer`, which erases the entry. The flag is
        // set before the callback runs, so a retry made from it is refused at once.
        backend_->cancel(it->second.id);
        timed_out_ = true;
        answer(call, {});
    });
    // The entry must exist before the start; its id stays 0 until `start` returns.
    pending_.emplace(call, Tpending{0, timer, std::move(done)});
    QPointer<QObject> context(&context_);
    pending_.at(call).id = module->start(kind, key, secret, [this, context, call](const Tkeyring_answer& a) {
        if (!context) return;
        // Out of libsecret's callback before anything else runs on the answer.
        QMetaObject::invokeMethod(
            context, [this, call, a] { answer(call, a); }, Qt::QueuedConnection);
    });
    timer->start(limit_);
}

void Tsecret_service_keyring::answer(int call, const Tkeyring_answer& answer) {
    const auto it = pending_.find(call);
    if (it == pending_.end()) return;
    // Moved out and erased first, so the callback may start another call or close the keyring
    // without meeting this entry.
    Tkeyring_done done = std::move(it->second.done);
    delete it->second.timer;
    pending_.erase(it);
    done(answer);
}

void Tsecret_service_keyring::close() {
    closed_ = true;
    if (pending_.empty()) return;
    for (auto& [call, pending] : pending_) {
        backend_->cancel(pending.id);
        delete pending.timer;
    }
    pending_.clear();
    // Entries exist only once a backend does, so `backend_` is not null here.
    backend_->flush();
}

Tsecret_backend* Tsecret_service_keyring::backend() {
    // A failed load is remembered too, so it is tried and reported once.
    if (backend_ || module_failed_) return backend_;
    std::string problem;
    auto* make = module_entry<Tmake_secret_backend>(QFile::encodeName(module_).toStdString(), secret_backend_entry,
                                                    problem);
    if (!make) {
        module_failed_ = true;
        std::fprintf(stderr, "qvt: the keyring cannot be used: %s\n", problem.c_str());
        return nullptr;
    }
    backend_ = make(service);
    return backend_;
}
