/*
 * Edits a monthly budget as plain text and hands back a checked value. The constructor turns the
 * current Tbudget into strings with budget_form and fills the fields; OK collects the same strings
 * and passes them to check_budget_form. A refusal keeps the dialog open with a message in
 * lb_error, while accepted input is stored in confirmed_ before the dialog closes.
 */
#include "windows/frm_budget.h"

#include <QFormLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/qt_ui.h"

Tfrm_budget::Tfrm_budget(const Tbudget& current, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frm_budget"));
    setWindowTitle(tr("Monthly budget"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(tr("Per calendar month, in local time. Leave a field empty for none."), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    // Passing the caption to addRow as text makes QFormLayout create the label and tie it to the
    // field, so the letter after "&" jumps to that field.
    const auto edit = [&](const char* name, const QString& label, const QString& tip) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setToolTip(tip);
        e->setAccessibleName(label);
        form->addRow(label, e);
        return e;
    };
    ed_minutes = edit("ed_minutes", tr("Online &minutes:"), tr("0 to 44640; empty: no limit on the online time"));
    ed_kb = edit("ed_kb", tr("&Volume (KB, down and up):"), tr("empty: no limit on the volume"));
    ed_cost = edit("ed_cost", tr("&Cost per minute:"), tr("such as 0.049; empty: no cost shown"));
    ed_currency = edit("ed_currency", tr("C&urrency:"), tr("shown after a cost, such as EUR"));
    ed_warn = edit("ed_warn", tr("&Warn at (%):"), tr("1 to 99 percent of the budget"));
    chk_hangup = new QCheckBox(tr("&Hang up when the budget is used up"), this);
    chk_hangup->setObjectName(QStringLiteral("chk_hangup"));
    form->addRow(QString(), chk_hangup);
    layout->addLayout(form);
    lb_error = new QLabel(this);
    lb_error->setObjectName(QStringLiteral("lb_error"));
    lb_error->setWordWrap(true);
    lb_error->setStyleSheet(QStringLiteral("color: #b00000"));
    // Hidden, the label takes no room in the layout until a field is refused.
    lb_error->hide();
    layout->addWidget(lb_error);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &Tfrm_budget::bt_okClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const Tbudget_form f = budget_form(current);
    ed_minutes->setText(QString::fromStdString(f.minutes));
    ed_kb->setText(QString::fromStdString(f.kilobytes));
    ed_cost->setText(QString::fromStdString(f.cost_per_minute));
    ed_currency->setText(QString::fromStdString(f.currency));
    ed_warn->setText(QString::fromStdString(f.warn_percent));
    chk_hangup->setChecked(f.hangup);
}

void Tfrm_budget::bt_okClick() {
    const Tbudget_form form{ed_minutes->text().toStdString(), ed_kb->text().toStdString(),
                            ed_cost->text().toStdString(),    ed_currency->text().toStdString(),
                            chk_hangup->isChecked(),          ed_warn->text().toStdString()};
    const Tbudget_verdict verdict = check_budget_form(form);
    if (verdict.refusal) {
        using F = Tbudget_refusal::Tfield;
        // The last branch catches whatever is not named above it, so a new Tfield value would put
        // the focus on the warning level until it gets its own case.
        QLineEdit* field = verdict.refusal->field == F::minutes           ? ed_minutes
                           : verdict.refusal->field == F::kilobytes       ? ed_kb
                           : verdict.refusal->field == F::cost_per_minute ? ed_cost
                           : verdict.refusal->field == F::currency        ? ed_currency
                                                                          : ed_warn;
        // The label shows rich text, so both parts are escaped: a "<" in them stays a character
        // instead of starting markup. Passing both to one arg call also keeps a "%2" inside the
        // caption from being replaced.
        lb_error->setText(QStringLiteral("<b>%1</b><br>%2")
                              .arg(shown_text(verdict.refusal->caption).toHtmlEscaped(),
                                   shown_text(verdict.refusal->text).toHtmlEscaped()));
        lb_error->show();
        field->setFocus();
        field->selectAll();
        return;
    }
    // Stored before accept(), so that whoever reacts to the dialog's end already finds the value.
    confirmed_ = verdict.budget;
    accept();
}
