#pragma once
// The monthly budget as the desktop integration shows it: its notices as notifications,
// the month's use for the tray, the bus and "--status", and the notices' "Stay online".

#include "desktop/desktop.h"
#include "history/budget_monitor.h"

class Tqvt_program;

void show_budget_notice(Tdesktop& desktop, const Tbudget_notice& notice);
void wire_budget(Tdesktop& desktop, Tqvt_program& program);
