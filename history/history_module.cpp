/*
 * Holds the program's one pointer to the database code, set either by linked code through
 * provide_usage_database or by the first usage_database call, which loads the module.
 */
#include "history/history_module.h"

#include <mutex>

#include "platform/module_entry.h"

namespace {

struct Tprovided {
    std::mutex mutex;
    bool settled = false;
    const Tusage_database* database = nullptr;
    std::string problem;
};

Tprovided& provided() {
    // A local static is built at the first call, so code may provide itself during static
    // initialisation, whatever the order.
    static Tprovided state;
    return state;
}

}  // namespace

const Tusage_database* usage_database(std::string& problem) {
    Tprovided& state = provided();
    const std::lock_guard lock(state.mutex);
    if (!state.settled) {
        // Marked before loading, so a failure is final and later callers get the same stored
        // reason.
        state.settled = true;
        if (auto* entry = module_entry_beside<Tusage_database_entry>(reinterpret_cast<void*>(&usage_database),
                                                                     QVT_HISTORY_MODULE, usage_database_entry,
                                                                     state.problem))
            state.database = entry();
    }
    if (!state.database) problem = state.problem;
    return state.database;
}

void provide_usage_database(const Tusage_database* database) {
    Tprovided& state = provided();
    const std::lock_guard lock(state.mutex);
    state.settled = true;
    state.database = database;
}
