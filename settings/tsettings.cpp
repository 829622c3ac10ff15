#include "settings/tsettings.h"

#include <string>

#include "settings/value_io.h"
#include "platform/shown_text.h"

namespace {

constexpr const char* password_value = "zkgy_qhsv";
// True while the keyring, not the key, holds the saved password.
constexpr const char* in_keyring_value = "pwd_in_keyring";
// False: a password is saved in the key even with a keyring (one there is moved out).
constexpr const char* use_keyring_value = "use_keyring";
constexpr int32_t main_width = 333, main_height = 210;
constexpr int32_t cfg_default_width = 273, cfg_default_height = 280;
constexpr int32_t minidisp_from_right = 280;

struct Tcheck_field {
    Tclientcfg_check box;
    bool Tsettings::*field;
};

// The switches of the "&easy usage" page, in the order they are filled and taken.
constexpr Tcheck_field check_fields[] = {
    {Tclientcfg_check::chk_save_pos_exit, &Tsettings::save_pos},
    {Tclientcfg_check::chk_auto_minimize, &Tsettings::auto_minimize},
    {Tclientcfg_check::chk_mdstayontop, &Tsettings::mdstayontop},
    {Tclientcfg_check::chk_online_on_startup, &Tsettings::online_on_startup},
    {Tclientcfg_check::chk_minimize, &Tsettings::minimize_on_startup},
    {Tclientcfg_check::chk_isdn_channels, &Tsettings::always_2_chan},
};

}  // namespace

Tsettings::Tsettings(std::unique_ptr<Tkey_store> store_key_, Tdata_protection& protection,
                     Tapp_services& app, Tclient_socket& socket, Tmain_window_settings_view& main_window,
                     Tpassword_keyring* keyring)
    : store_key(std::move(store_key_)), keyring(keyring), protection(protection), app(app),
      main_window(main_window) {
    autohangup = std::make_unique<Tautohangup>(*store_key, app);
    server_settings = std::make_unique<Tserver_settings>(*store_key, app, socket);
    load();
}

Tsettings::~Tsettings() {
    save();
    autohangup.reset();
    server_settings.reset();
    store_key.reset();
}

bool Tsettings::load() {
    unopened_password.clear();
    forget_keyring();
    Tvalue_reader r(*store_key);
    r.integer("maxtput", maxtput);
    r.integer("qvr_top", qvr_top);
    r.integer("qvr_left", qvr_left);
    r.integer("qvr_height", qvr_height);
    r.integer("qvr_width", qvr_width);
    r.integer("cfg_top", cfg_top);
    r.integer("cfg_left", cfg_left);
    r.integer("cfg_height", cfg_height);
    r.integer("cfg_width", cfg_width);
    r.boolean("save_pos", save_pos);
    r.boolean("auto_minimize", auto_minimize);
    r.integer("minidisp_top", minidisp_top);
    r.integer("minidisp_left", minidisp_left);
    r.boolean("minidisp_use", minidisp_use);
    r.boolean("mdstayontop", mdstayontop);
    r.boolean("online_on_startup", online_on_startup);
    r.boolean("minimize_on_startup", minimize_on_startup);
    r.boolean("always_2_chan", always_2_chan);
    r.boolean("main_resizbl", main_resizbl);
    r.text("user_name", user_name);
    r.boolean("save_pwd", save_pwd);
    if (r.ok() && save_pwd) {
        std::string stored;
        r.text(password_value, stored);
        // A value that is not in protected form (written by hand, or by an older
        // version) is the password itself. One in that form that cannot be opened is
        // none: sending the stored form as the password would only fail the login.
        if (const auto opened = protection.unprotect(stored)) {
            user_password = *opened;
        } else if (protection.looks_protected(stored)) {
            user_password.clear();
            unopened_password = stored;
        } else {
            user_password = stored;
        }
    }
    // Outside the fixed list, and looked at only with a keyring to ask: a key without it
    // (or with anything but true) is one whose password, if any, is in the key itself.
    keyring_wanted = keyring && store_key->read_boolean(use_keyring_value).value_or(true);
    if (keyring && r.ok() && store_key->read_boolean(in_keyring_value).value_or(false)) {
        keyring_entry = keyring_key();
        // Asked now, answered by the time the first login needs it.
        if (save_pwd) keyring_read = keyring->start_read(keyring_entry);
    }
    r.boolean("showisdn", showisdn);

    const bool all_read = r.ok();
    fall_back = {};
    if (!all_read) {
        fall_back = prepare_fall_back(*store_key, r);
        set_defaults();
        save();
    }
    apply_to_main_window();
    return all_read;
}

bool Tsettings::save() {
    Tvalue_writer w(*store_key);
    if (save_pos) {
        w.integer("maxtput", maxtput);
        w.integer("qvr_top", qvr_top);
        w.integer("qvr_left", qvr_left);
        w.integer("qvr_height", qvr_height);
        w.integer("qvr_width", qvr_width);
        w.integer("cfg_top", cfg_top);
        w.integer("cfg_left", cfg_left);
        w.integer("cfg_height", cfg_height);
        w.integer("cfg_width", cfg_width);
    }
    w.boolean("auto_minimize", auto_minimize);
    w.boolean("save_pos", save_pos);
    w.integer("minidisp_top", minidisp_top);
    w.integer("minidisp_left", minidisp_left);
    w.boolean("minidisp_use", minidisp_use);
    w.boolean("mdstayontop", mdstayontop);
    w.boolean("online_on_startup", online_on_startup);
    w.boolean("minimize_on_startup", minimize_on_startup);
    w.boolean("always_2_chan", always_2_chan);
    w.boolean("main_resizbl", main_resizbl);
    w.text("user_name", user_name);
    w.boolean("save_pwd", save_pwd);
    std::string stale_entry;
    save_password(w, stale_entry);
    w.boolean("showisdn", showisdn);
    const bool saved = w.finish();
    // An entry the key no longer points to goes only once the key says so.
    if (saved && !stale_entry.empty()) keyring->remove(stale_entry);
    return saved;
}

void Tsettings::save_password(Tvalue_writer& w, std::string& stale_entry) {
    await_saved_password();
    if (!save_pwd) {
        w.remove(password_value);
        // No entry known (a group reset included, whose copy of the file still names it):
        // the key must not name one either, or a later run would remove it.
        if (keyring && keyring_entry.empty()) w.remove(in_keyring_value);
        if (keyring_entry.empty() || !w.ok()) return;
        // Without an answer the entry stays, and the key keeps saying so for the next try.
        if (keyring->remove(keyring_entry) == Tkeyring_status::unavailable) return;
        w.remove(in_keyring_value);
        forget_keyring();
        return;
    }
    if (saved_password_lost()) {
        // Kept where it is for the keyring or the key file that may come back: the stored
        // form written back as it was, or the keyring entry left as the key names it.
        if (!unopened_password.empty()) w.text(password_value, unopened_password);
        return;
    }
    if (!w.ok()) return;
    const std::string key = keyring_key();
    const bool held = keyring_wanted && keyring_entry == key && keyring_holds == user_password;
    if (held || (keyring_wanted && keyring->write(key, user_password) == Tkeyring_status::done)) {
        w.boolean(in_keyring_value, true);
        w.remove(password_value);
        if (!keyring_entry.empty() && keyring_entry != key) stale_entry = keyring_entry;
        keyring_entry = key;
        keyring_holds = user_password;
        return;
    }
    // Never in clear: a password that cannot be protected is a failed write.
    const auto sealed = protection.protect(user_password);
    if (!sealed) {
        w.fail();
        return;
    }
    if (keyring) w.remove(in_keyring_value);
    w.text(password_value, *sealed);
    // Moved out on purpose, the entry goes once the key holds the password. One the keyring
    // refused stays until it is back and overwritten.
    if (!keyring_wanted) stale_entry = keyring_entry;
    forget_keyring();
}

void Tsettings::await_saved_password() {
    if (!keyring_read) return;
    // The wait runs events, which may call this again: the first to return takes the answer.
    const std::shared_ptr<Tkeyring_read> read = keyring_read;
    const Tkeyring_answer answer = read->wait();
    if (keyring_read != read) return;
    keyring_read.reset();
    if (answer.status == Tkeyring_status::done) {
        user_password = answer.secret;
        keyring_holds = answer.secret;
    } else {
        keyring_unread = true;
    }
}

std::string Tsettings::keyring_key() const {
    const Tserver_settings& s = *server_settings;
    return user_name + "@" + (s.is_ip ? s.ip : s.hostname) + ":" + std::to_string(s.port);
}

void Tsettings::forget_keyring() {
    keyring_entry.clear();
    keyring_read.reset();
    keyring_holds.reset();
    keyring_unread = false;
}

void Tsettings::set_defaults() {
    const Tscreen_size screen = app.screen_size();
    const Tposition main_pos = centred_position(screen, main_width, main_height);
    const Tposition cfg_pos = centred_position(screen, cfg_default_width, cfg_default_height);
    maxtput = 8100;
    qvr_top = main_pos.top;
    qvr_left = main_pos.left;
    qvr_height = main_height;
    qvr_width = main_width;
    cfg_top = cfg_pos.top;
    cfg_left = cfg_pos.left;
    cfg_height = cfg_default_height;
    cfg_width = cfg_default_width;
    minidisp_top = 20;
    minidisp_left = screen.width - minidisp_from_right;
    minidisp_use = true;
    save_pos = true;
    auto_minimize = true;
    mdstayontop = true;
    online_on_startup = false;
    minimize_on_startup = false;
    always_2_chan = false;
    save_pwd = false;
    main_resizbl = true;
    showisdn = false;
    user_name.clear();
    user_password.clear();
    unopened_password.clear();
    // A group falling back leaves the keyring alone: the copy kept of the file still
    // names its entry.
    forget_keyring();
}

std::string Tsettings::start_notice() const {
    std::string text = store_key->opening_problem();
    const std::string where = store_key->location().empty() ? "the settings" : store_key->location();
    const struct {
        const char* group;
        const Tfall_back& why;
    } groups[] = {
        {"automatic hangup settings", autohangup->fall_back},
        {"server location settings", server_settings->fall_back},
        {"general settings", fall_back},
    };
    for (const auto& g : groups) {
        if (g.why.value.empty()) continue;
        if (!text.empty()) text += "\n\n";
        text += "The value \"" + g.why.value + "\" in " + where + " has the wrong type, so the " + g.group +
                " were reset to their defaults. ";
        text += g.why.copy.empty() ? "No copy of the file could be made before."
                                   : "A copy of the file as it was is in " + g.why.copy + ".";
    }
    return text;
}

void Tsettings::apply_to_main_window() {
    main_window.set_window_geometry(qvr_top, qvr_left, qvr_height, qvr_width);
    main_window.set_minidisp_checked(minidisp_use);
    main_window.apply_minidisp_choice();
    apply_size_limits();
    main_window.set_showisdn_checked(showisdn);
}

void Tsettings::apply_size_limits() {
    if (main_resizbl)
        main_window.set_size_limits(0, 0, 0, 0);
    else
        main_window.set_size_limits(qvr_height, qvr_height, qvr_width, qvr_width);
}

void Tsettings::to_dialog(Tclient_config_view& dialog) {
    await_saved_password();
    dialog.set_text(Tclientcfg_edit::ed_maxtput, std::to_string(maxtput));
    autohangup->to_dialog(dialog);
    dialog.set_geometry({cfg_top, cfg_left, cfg_height, cfg_width});
    for (const auto& c : check_fields) dialog.set_checked(c.box, this->*c.field);
    dialog.set_text(Tclientcfg_edit::ed_name, user_name);
    dialog.set_text(Tclientcfg_edit::ed_passwd, user_password);
    dialog.select(save_pwd ? Tclientcfg_radio::rb_pwd_save : Tclientcfg_radio::rb_pwd_ask);
    dialog.set_checked(Tclientcfg_check::chk_main_resizbl, main_resizbl);
}

bool Tsettings::from_dialog(Tclient_config_view& dialog) {
    const auto new_maxtput = to_whole_number(dialog.text(Tclientcfg_edit::ed_maxtput));
    if (!new_maxtput) {
        app.message_box(QVT_TEXT("qvt", "The maximum throughput has to be a number of bytes per second."),
                        QVT_TEXT("qvt", "Bad maximum throughput"));
        return false;
    }
    maxtput = *new_maxtput;
    const Tgeometry g = dialog.geometry();
    cfg_top = g.top;
    cfg_left = g.left;
    cfg_height = g.height;
    cfg_width = g.width;
    for (const auto& c : check_fields) this->*c.field = dialog.checked(c.box);
    user_name = dialog.text(Tclientcfg_edit::ed_name);
    user_password = dialog.text(Tclientcfg_edit::ed_passwd);
    save_pwd = dialog.selected(Tclientcfg_radio::rb_pwd_save);
    main_resizbl = dialog.checked(Tclientcfg_check::chk_main_resizbl);
    apply_size_limits();
    return autohangup->from_dialog(dialog);
}
