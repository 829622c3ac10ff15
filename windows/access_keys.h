#pragma once
// One press of an access key always acts. Qt treats a key that two live controls of one
// window share as ambiguous and only moves the focus from one to the other; the rule here
// gives the press to one of them: a menu title first, then a control on the visible page
// of a tab control, then the window's other controls, and the tab titles last. Keys that
// no rule separates keep Qt's own handling.

class QWidget;

// Applies the rule to the window for as long as it exists.
void install_access_key_rule(QWidget* window);
