#pragma once
// The controls of the client configuration dialog that the general and the automatic
// hangup settings fill and read. The dialog implements it.

#include <string>
#include <string_view>

#include "settings/value_rules.h"

enum class Tclientcfg_edit {
    ed_maxtput,  // page "&easy usage"
    ed_time,     // page "&autohangup"
    ed_down,
    ed_up,
    ed_interval,
    ed_name,  // page "&user"
    ed_passwd,
};

enum class Tclientcfg_check {
    chk_online_on_startup,  // page "&easy usage"
    chk_minimize,
    chk_isdn_channels,
    chk_save_pos_exit,
    chk_auto_minimize,
    chk_mdstayontop,
    chk_main_resizbl,
    chk_time,  // page "&autohangup"
    chk_down,
    chk_up,
};

enum class Tclientcfg_radio {
    rb_pwd_save,  // page "&user"
    rb_pwd_ask,
};

class Tclient_config_view {
public:
    virtual std::string text(Tclientcfg_edit edit) const = 0;
    virtual void set_text(Tclientcfg_edit edit, std::string_view text) = 0;

    virtual bool checked(Tclientcfg_check box) const = 0;
    virtual void set_checked(Tclientcfg_check box, bool checked) = 0;

    virtual bool selected(Tclientcfg_radio button) const = 0;
    // Selects the button (the other one of the pair is deselected) and runs what the
    // dialog does when the user selects it: ed_passwd enabled exactly when rb_pwd_save is.
    virtual void select(Tclientcfg_radio button) = 0;
    // Where "save password" puts it: the session's keyring, or (false) the settings file.
    virtual void set_password_place(bool keyring) { (void)keyring; }

    // Moves the keyboard focus to the edit, bringing the page that holds it to the front
    // first.
    virtual void focus(Tclientcfg_edit edit) = 0;

    virtual Tgeometry geometry() const = 0;
    virtual void set_geometry(const Tgeometry& geometry) = 0;

protected:
    ~Tclient_config_view() = default;
};
