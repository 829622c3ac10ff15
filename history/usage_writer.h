#pragma once
// The code behind usage_database_module.h: the recorder's writer on the store and the log,
// and the budget's reads. Built into the module qvt-history.so (usage_database_entry.cpp)
// and, for the tests, into qvt::history_linked (usage_database_linked.cpp).

#include "history/usage_database_module.h"

const Tusage_database& usage_database_code();
