// The entry of the module qvt-history.so, which its loader looks up.

#include "history/usage_writer.h"

extern "C" __attribute__((visibility("default"))) const Tusage_database* qvt_usage_database() {
    return &usage_database_code();
}

static_assert(std::is_same_v<decltype(qvt_usage_database), Tusage_database_entry>);
