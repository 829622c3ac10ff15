// The entry of the module qvt-network.so, the one symbol it exports.

#include "platform/qt/network/qt_network.h"

extern "C" __attribute__((visibility("default"))) const Tnetwork_module* qvt_network_module() {
    return &qt_network_module();
}
