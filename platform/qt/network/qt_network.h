#pragma once
// The Qt Network code behind platform/qt/network.h: built into the module qvt-network.so
// (network_entry.cpp) and, for the tests, into qvt::network_linked (linked_network.cpp).

#include "platform/qt/network.h"

const Tnetwork_module& qt_network_module();
