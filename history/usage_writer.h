#pragma once
// The code behind history_module.h: the recorder's writer on the store and the log,
// and the budget's reads. Built into the module qvt-history.so (history_module_entry.cpp)
// and, for the tests, into qvt::history_linked (history_module_linked.cpp).

#include "history/history_module.h"

const Tusage_database& usage_database_code();
