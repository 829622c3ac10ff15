#include "platform/keyring/qt_password_keyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QEventLoop>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>
#include <vector>

namespace {

Tkeyring_status status_of(QKeychain::Error error) {
    switch (error) {
    case QKeychain::NoError: return Tkeyring_status::done;
    case QKeychain::EntryNotFound: return Tkeyring_status::not_found;
    default: return Tkeyring_status::unavailable;
    }
}

// One job's answer, filled when it finishes. The job may outlive whoever waits for it (a
// keyring that answers after the time limit): its answer then goes nowhere.
class Tjob_answer {
public:
    Tjob_answer(QKeychain::Job* job, std::shared_ptr<bool> timed_out) : job_(job), timed_out_(std::move(timed_out)) {
        job->setAutoDelete(true);
        job->setInsecureFallback(false);  // never a clear-text file in the keyring's place
        QObject::connect(job, &QKeychain::Job::finished, &context_, [this](QKeychain::Job* done) {
            answered_ = true;
            answer_.status = status_of(done->error());
            if (const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done);
                read && answer_.status == Tkeyring_status::done)
                answer_.secret = read->textData().toStdString();
            for (QEventLoop* loop : loops_)
                loop->quit();
        });
        job->start();
    }

    // May run again inside its own loop (a window asking while the login waits); each
    // wait ends with the answer or its own time limit, an inner one ending the outer ones.
    Tkeyring_answer wait(std::chrono::milliseconds limit) {
        if (!answered_) {
            QEventLoop loop;
            QTimer::singleShot(limit, &loop, &QEventLoop::quit);
            loops_.push_back(&loop);
            loop.exec();
            loops_.pop_back();
            if (!answered_) {
                // Too late from now on; what it says later is dropped, and the keyring is
                // not asked again.
                QObject::disconnect(job_, nullptr, &context_, nullptr);
                answered_ = true;
                *timed_out_ = true;
            }
            for (QEventLoop* outer : loops_)
                outer->quit();
        }
        return answer_;
    }

private:
    QObject context_;
    QPointer<QKeychain::Job> job_;
    std::shared_ptr<bool> timed_out_;
    std::vector<QEventLoop*> loops_;  // the waits under way, innermost last
    bool answered_ = false;
    Tkeyring_answer answer_;
};

class Tqt_keyring_read final : public Tkeyring_read {
public:
    Tqt_keyring_read(QKeychain::Job* job, std::chrono::milliseconds limit, std::shared_ptr<bool> timed_out)
        : answer_(job, std::move(timed_out)), limit_(limit) {}
    Tkeyring_answer wait() override { return answer_.wait(limit_); }

private:
    Tjob_answer answer_;
    std::chrono::milliseconds limit_;
};

class Tno_keyring_read final : public Tkeyring_read {
public:
    Tkeyring_answer wait() override { return {}; }
};

}  // namespace

Tqt_password_keyring::Tqt_password_keyring(std::chrono::milliseconds limit)
    : limit_(limit), have_bus_(QDBusConnection::sessionBus().isConnected()) {}

bool Tqt_password_keyring::present() const {
    if (!have_bus_ || *timed_out_) return false;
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

bool Tqt_password_keyring::may_ask() const {
    if (!present()) return false;
    ++*jobs_;
    return true;
}

std::unique_ptr<Tkeyring_read> Tqt_password_keyring::start_read(const std::string& key) {
    if (!may_ask()) return std::make_unique<Tno_keyring_read>();
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(service));
    job->setKey(QString::fromStdString(key));
    return std::make_unique<Tqt_keyring_read>(job, limit_, timed_out_);
}

Tkeyring_status Tqt_password_keyring::write(const std::string& key, std::string_view secret) {
    if (!may_ask()) return Tkeyring_status::unavailable;
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(service));
    job->setKey(QString::fromStdString(key));
    job->setTextData(QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size())));
    return Tjob_answer(job, timed_out_).wait(limit_).status;
}

Tkeyring_status Tqt_password_keyring::remove(const std::string& key) {
    if (!may_ask()) return Tkeyring_status::unavailable;
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(service));
    job->setKey(QString::fromStdString(key));
    const Tkeyring_status status = Tjob_answer(job, timed_out_).wait(limit_).status;
    return status == Tkeyring_status::not_found ? Tkeyring_status::done : status;
}
