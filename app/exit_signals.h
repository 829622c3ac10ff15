#pragma once
// SIGTERM, SIGINT and SIGHUP end the program like File > Exit. The handler only writes a
// byte into a pipe (nothing else is safe there); the event loop reads it and runs the exit.

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

class Texit_signals final : public QObject {
    Q_OBJECT
public:
    explicit Texit_signals(std::function<void()> on_signal, QObject* parent = nullptr);
    ~Texit_signals() override;
    Texit_signals(const Texit_signals&) = delete;
    Texit_signals& operator=(const Texit_signals&) = delete;

private:
    void drain();

    std::function<void()> on_signal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
