#pragma once
// The client configuration dialog: edits the general and the automatic hangup settings.
// Filled from the settings when created; writes them back only through a successful
// "Do&ne". Escape does nothing; closing the frame takes nothing, like "&Cancel".

#include <QDialog>

#include "settings/client_config_view.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;
class Tsettings;

class Tfrm_clientconfig : public QDialog, public Tclient_config_view {
    Q_OBJECT
public:
    // Runs FormCreate: the settings fill the dialog and give it its stored geometry.
    explicit Tfrm_clientconfig(Tsettings& settings, QWidget* parent = nullptr);

    void bt_doneClick();
    void bt_cancelClick() { reject(); }
    void rb_pwd_saveClick() { update_passwd_enabled(); }
    void rb_pwd_askClick() { update_passwd_enabled(); }

    // --- Tclient_config_view ---
    std::string text(Tclientcfg_edit edit) const override;
    void set_text(Tclientcfg_edit edit, std::string_view text) override;
    bool checked(Tclientcfg_check box) const override;
    void set_checked(Tclientcfg_check box, bool checked) override;
    bool selected(Tclientcfg_radio button) const override;
    void select(Tclientcfg_radio button) override;
    void set_password_place(bool keyring) override;
    void focus(Tclientcfg_edit edit) override;
    Tgeometry geometry() const override;
    void set_geometry(const Tgeometry& geometry) override;

    QLineEdit* edit(Tclientcfg_edit which) const;
    QCheckBox* check_box(Tclientcfg_check which) const;

    QPushButton* bt_done = nullptr;
    QPushButton* bt_cancel = nullptr;
    QTabWidget* pc_client_configs = nullptr;
    QWidget* tb_client_basics = nullptr;
    QWidget* tb_autohangup = nullptr;
    QWidget* TabSheet1 = nullptr;
    QLineEdit* ed_maxtput = nullptr;
    QCheckBox* chk_online_on_startup = nullptr;
    QCheckBox* chk_minimize = nullptr;
    QCheckBox* chk_isdn_channels = nullptr;
    QCheckBox* chk_save_pos_exit = nullptr;
    QCheckBox* chk_auto_minimize = nullptr;
    QCheckBox* chk_mdstayontop = nullptr;
    QCheckBox* chk_main_resizbl = nullptr;
    QCheckBox* chk_time = nullptr;
    QLineEdit* ed_time = nullptr;
    QCheckBox* chk_down = nullptr;
    QLineEdit* ed_down = nullptr;
    QCheckBox* chk_up = nullptr;
    QLineEdit* ed_up = nullptr;
    QLineEdit* ed_interval = nullptr;
    QLineEdit* ed_name = nullptr;
    QLineEdit* ed_passwd = nullptr;
    // The password while its field is disabled ("ask"): kept here, so that the field shows
    // nothing of it, not even its length.
    QString kept_password_;
    QRadioButton* rb_pwd_save = nullptr;
    QRadioButton* rb_pwd_ask = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build_basics_page();
    void build_autohangup_page();
    void build_user_page();
    void update_passwd_enabled();
    void fit_to_font();
    void describe_controls();

    Tsettings& settings;
    bool rejected_field_focused = false;  // the last Done's rejection moved the focus
    QLabel* maxtput_label = nullptr;
    QLabel* minutes_label = nullptr;
    QLabel* down_unit_label = nullptr;
    QLabel* up_unit_label = nullptr;
    QLabel* interval_label = nullptr;
    QLabel* name_label = nullptr;
    QLabel* passwd_label = nullptr;
};

// The main window's "&Configure client...": creates the dialog, runs it modally and
// releases it. True when it was closed with "Do&ne".
bool run_client_config_dialog(Tsettings& settings, QWidget* parent);
