#include "platform/qt/network.h"

Tnetwork_provider& Tnetwork_provider::program() {
    // Built on first use: the linked code provides itself during static initialisation.
    static Tnetwork_provider provider;
    return provider;
}

void Tnetwork_provider::provide(const Tnetwork_module* module, const QString& problem) {
    settled_ = true;
    module_ = module;
    problem_ = module ? QString() : problem;
    // A waiter may wait again (an open made from another's callback).
    auto waiting = std::exchange(waiting_, {});
    for (auto& [context, then] : waiting)
        if (context) then();
}

void Tnetwork_provider::when_settled(QObject* context, std::function<void()> then) {
    if (settled_) {
        then();
        return;
    }
    waiting_.emplace_back(context, std::move(then));
}
