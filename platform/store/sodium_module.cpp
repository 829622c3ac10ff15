// The entry of qvt-sodium.so: the only symbol it exports.

#include <type_traits>

#include "platform/store/data_protection_module.h"
#include "platform/store/sodium_data_protection.h"

extern "C" __attribute__((visibility("default"))) Tdata_protection* qvt_make_data_protection(const char* folder) {
    return new Tsodium_data_protection(folder);
}

static_assert(std::is_same_v<decltype(qvt_make_data_protection), Tmake_data_protection>);
