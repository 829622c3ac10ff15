// Linked into a test, the network code is there from the start, as if the program had
// loaded its module already.

#include "platform/qt/network/qt_network.h"

namespace {

[[maybe_unused]] const bool provided = [] {
    Tnetwork_provider::program().provide(&qt_network_module());
    return true;
}();

}  // namespace
