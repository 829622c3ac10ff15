#pragma once
// The server locations dialog: where the server is (IPv4 address or host name) and on
// which port. Each showing refills it from the server location settings; "Do&ne" ends the
// modal run with OK only when those settings accept the port. Cancel is always disabled.

#include <QDialog>
#include <functional>

#include "settings/server_config_view.h"

class QButtonGroup;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Tclient_socket;
class Tserver_settings;

class Tfrm_server : public QDialog, public Tserver_config_view {
    Q_OBJECT
public:
    explicit Tfrm_server(Tserver_settings& settings, QWidget* parent = nullptr);

    void frm_server_show();
    void rb_ipClick();
    void rb_hostnameClick();
    void bt_doneClick();

    // --- Tserver_config_view ---
    std::string text(Tsrvcfg_edit edit) const override;
    void set_text(Tsrvcfg_edit edit, std::string_view text) override;
    void set_enabled(Tsrvcfg_edit edit, bool enabled) override;
    void focus(Tsrvcfg_edit edit) override;
    bool selected(Tsrvcfg_radio button) const override;
    void set_selected(Tsrvcfg_radio button, bool selected) override;
    int32_t selected_item_index() const override { return -1; }  // no list of locations
    Tgeometry geometry() const override;
    void set_geometry(const Tgeometry& geometry) override;

    QLineEdit* edit(Tsrvcfg_edit which) const;

    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* rb_ip = nullptr;
    QLineEdit* ed_ip = nullptr;
    QRadioButton* rb_hostname = nullptr;
    QLineEdit* ed_hostname = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* ed_port = nullptr;
    QFrame* Bevel1 = nullptr;
    QPushButton* bt_done = nullptr;
    QPushButton* bt_cancel = nullptr;

protected:
    void setVisible(bool visible) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Tserver_settings& settings;
    QButtonGroup* radio_group = nullptr;
};

// The main window's "&Server locations...": shows the dialog until the user leaves it
// without "Do&ne" or its values are applied to the socket; the settings show what failed.
// True when a new location was applied.
// before_apply runs after Done, before the values go to the socket (it ends an attempt
// under way, which would refuse them).
bool run_server_locations(Tserver_settings& settings, Tclient_socket& socket, QWidget* parent,
                          const std::function<void()>& before_apply = {});
