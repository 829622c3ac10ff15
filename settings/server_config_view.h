#pragma once
// The controls of the server locations dialog that the server location settings fill and
// read. The dialog implements it.

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/value_rules.h"

enum class Tsrvcfg_edit { ed_ip, ed_hostname, ed_port };
enum class Tsrvcfg_radio { rb_ip, rb_hostname };

class Tserver_config_view {
public:
    virtual std::string text(Tsrvcfg_edit edit) const = 0;
    virtual void set_text(Tsrvcfg_edit edit, std::string_view text) = 0;
    virtual void set_enabled(Tsrvcfg_edit edit, bool enabled) = 0;
    // A rejected field: the focus goes there and the field is marked until it is edited.
    virtual void focus(Tsrvcfg_edit edit) = 0;

    virtual bool selected(Tsrvcfg_radio button) const = 0;
    // Sets the button's selection without running the click handler (the two buttons form
    // one group, so selecting one deselects the other).
    virtual void set_selected(Tsrvcfg_radio button, bool selected) = 0;

    // Index of the selected entry of the list of named server locations; -1 when none
    // (the dialog offers no such list).
    virtual int32_t selected_item_index() const = 0;

    virtual Tgeometry geometry() const = 0;
    virtual void set_geometry(const Tgeometry& geometry) = 0;

protected:
    ~Tserver_config_view() = default;
};
