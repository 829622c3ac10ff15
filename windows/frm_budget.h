#pragma once
// The "Budget" dialog of the usage history window: the monthly budget of online minutes
// and volume, the price of a minute, the warning level and whether to hang up at 100 %.
// The checks are the budget's own (check_budget_form); a refused field is named in the
// dialog, which stays open with the focus on that field.

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <optional>

#include "settings/budget_settings.h"

class Tfrm_budget final : public QDialog {
    Q_OBJECT
public:
    explicit Tfrm_budget(const Tbudget& current, QWidget* parent = nullptr);

    // What the user confirmed; none until OK took valid values.
    const std::optional<Tbudget>& confirmed() const { return confirmed_; }
    // OK: takes the fields, or names the first refused one.
    void bt_okClick();

    QLineEdit* ed_minutes;
    QLineEdit* ed_kb;
    QLineEdit* ed_cost;
    QLineEdit* ed_currency;
    QLineEdit* ed_warn;
    QCheckBox* chk_hangup;
    QLabel* lb_error;
    QDialogButtonBox* buttons;

private:
    std::optional<Tbudget> confirmed_;
};
