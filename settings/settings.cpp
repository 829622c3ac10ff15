#include "settings/settings.h"

#include <algorithm>
#include <string>

#include "platform/shown_text.h"
#include "settings/value_io.h"
#include "settings/value_table.h"

namespace {

constexpr const char* password_value = "zkgy_qhsv";
// True while the keyring, not the key, holds the saved password: read as an extra
// setting, written and removed with the password.
constexpr const char* in_keyring_value = "pwd_in_keyring";
static_assert(extra_rows[3].name == std::string_view(in_keyring_value));
// The keyring entries this client left behind and is to remove, one a line ("\\" and
// "\n" written for a backslash and a line break in a name).
constexpr const char* orphans_value = "pwd_keyring_orphans";

std::string joined_entries(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        if (!text.empty()) text += '\n';
        for (const char c : entry) {
            if (c == '\\')
                text += "\\\\";
            else if (c == '\n')
                text += "\\n";
            else
                text += c;
        }
    }
    return text;
}

std::vector<std::string> split_entries(std::string_view text) {
    std::vector<std::string> entries;
    std::string entry;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            if (!entry.empty()) entries.push_back(std::move(entry));
            entry.clear();
        } else if (text[i] == '\\' && i + 1 < text.size()) {
            entry += text[++i] == 'n' ? '\n' : text[i];
        } else {
            entry += text[i];
        }
    }
    if (!entry.empty()) entries.push_back(std::move(entry));
    return entries;
}
constexpr int32_t main_width = 333, main_height = 210;
constexpr int32_t cfg_default_width = 273, cfg_default_height = 280;
constexpr int32_t minidisp_from_right = 280;

struct Tcheck_field {
    Tclientcfg_check box;
    bool Tsettings::*field;
};

constexpr Tvalue_row<Tsettings> values[] = {
    integer_value("maxtput", &Tsettings::maxtput, 8100),
    integer_value("qvr_top", &Tsettings::qvr_top, centred_top<main_width, main_height>),
    integer_value("qvr_left", &Tsettings::qvr_left, centred_left<main_width, main_height>),
    integer_value("qvr_height", &Tsettings::qvr_height, main_height),
    integer_value("qvr_width", &Tsettings::qvr_width, main_width),
    integer_value("cfg_top", &Tsettings::cfg_top, centred_top<cfg_default_width, cfg_default_height>),
    integer_value("cfg_left", &Tsettings::cfg_left, centred_left<cfg_default_width, cfg_default_height>),
    integer_value("cfg_height", &Tsettings::cfg_height, cfg_default_height),
    integer_value("cfg_width", &Tsettings::cfg_width, cfg_default_width),
    integer_value("minidisp_top", &Tsettings::minidisp_top, 20),
    integer_value("minidisp_left", &Tsettings::minidisp_left,
                  [](const Tscreen_size& screen) { return screen.width - minidisp_from_right; }),
    boolean_value("minidisp_use", &Tsettings::minidisp_use, true),
    boolean_value("save_pos", &Tsettings::save_pos, true),
    boolean_value("auto_minimize", &Tsettings::auto_minimize, true),
    boolean_value("mdstayontop", &Tsettings::mdstayontop, true),
    boolean_value("online_on_startup", &Tsettings::online_on_startup, false),
    boolean_value("minimize_on_startup", &Tsettings::minimize_on_startup, false),
    boolean_value("always_2_chan", &Tsettings::always_2_chan, false),
    boolean_value("save_pwd", &Tsettings::save_pwd, false),
    boolean_value("main_resizbl", &Tsettings::main_resizbl, true),
    boolean_value("showisdn", &Tsettings::showisdn, false),
    text_value("user_name", &Tsettings::user_name, ""),
};
// The password is read between the two load lists, and written between the last two save
// lists; it is no row, being kept protected (in the key or the keyring) and only while
// it is to be saved.
constexpr std::string_view load_before_password[] = {
    "maxtput",       "qvr_top",      "qvr_left",    "qvr_height",        "qvr_width",           "cfg_top",
    "cfg_left",      "cfg_height",   "cfg_width",   "save_pos",          "auto_minimize",       "minidisp_top",
    "minidisp_left", "minidisp_use", "mdstayontop", "online_on_startup", "minimize_on_startup", "always_2_chan",
    "main_resizbl",  "user_name",    "save_pwd"};
constexpr std::string_view load_after_password[] = {"showisdn"};
// Written only while save_pos is set; otherwise the store keeps what it holds.
constexpr std::string_view save_with_positions[] = {"maxtput", "qvr_top",  "qvr_left",   "qvr_height", "qvr_width",
                                                    "cfg_top", "cfg_left", "cfg_height", "cfg_width"};
constexpr std::string_view save_before_password[] = {"auto_minimize",     "save_pos",
                                                     "minidisp_top",      "minidisp_left",
                                                     "minidisp_use",      "mdstayontop",
                                                     "online_on_startup", "minimize_on_startup",
                                                     "always_2_chan",     "main_resizbl",
                                                     "user_name",         "save_pwd"};
constexpr std::string_view save_after_password[] = {"showisdn"};
static_assert(orders_cover(values, load_before_password, load_after_password));
static_assert(orders_cover(values, save_with_positions, save_before_password, save_after_password));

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

Tsettings::Tsettings(std::unique_ptr<Tkey_store> store_key_, Tdata_protection& protection, Tapp_services& app,
                     Tclient_socket& socket, Tmain_window_settings_view& main_window, Tpassword_keyring* keyring)
    : store_key(std::move(store_key_)), keyring(keyring), protection(protection), app(app), main_window(main_window) {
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
    sealed_password.clear();
    forget_keyring();
    Tvalue_reader r(*store_key);
    read_values(r, *this, values, load_before_password);
    if (r.ok() && save_pwd) {
        std::string stored;
        r.text(password_value, stored);
        // A value that is not in protected form (written by hand, or by an older
        // version) is the password itself. One in that form that cannot be opened is
        // none: sending the stored form as the password would only fail the login.
        if (const auto opened = protection.unprotect(stored)) {
            user_password = *opened;
            sealed_password = stored;
        } else if (protection.looks_protected(stored)) {
            user_password.clear();
            unopened_password = stored;
        } else {
            user_password = stored;
        }
    }
    // Outside the fixed list, and looked at only with a keyring to ask: a key without
    // pwd_in_keyring (or with anything but true) is one whose password, if any, is in the
    // key itself; use_keyring false keeps it there.
    extras.load(*store_key);
    keyring_wanted = keyring && extras.use_keyring;
    keyring_orphans.clear();
    if (keyring) keyring_orphans = split_entries(store_key->read_text(orphans_value).value_or(""));
    if (keyring && r.ok() && extras.pwd_in_keyring) {
        keyring_entry = keyring_key();
        // Asked now, answered by the time the first login needs it.
        if (save_pwd) start_keyring_read();
    }
    // Left behind by an earlier run: removed now, or once the read says the keyring answers.
    if (!keyring_reading) remove_orphans();
    read_values(r, *this, values, load_after_password);

    const bool all_read = finish_load(*store_key, r, *this);
    apply_to_main_window();
    return all_read;
}

bool Tsettings::save() {
    Tvalue_writer w(*store_key);
    if (save_pos) write_values(w, *this, values, save_with_positions);
    write_values(w, *this, values, save_before_password);
    std::vector<Tkeyring_work> after;
    save_password(w, after);
    write_values(w, *this, values, save_after_password);
    if (keyring) write_orphans(w);
    const bool saved = w.finish();
    // The keyring is changed only once the file says what the change leaves behind.
    if (saved) {
        for (const Tkeyring_work& work : after)
            work();
        remove_orphans();
    }
    return saved;
}

bool Tsettings::save_all() {
    const bool general = save();
    const bool limits = autohangup->save();
    const bool location = server_settings->save();
    return general && limits && location;
}

void Tsettings::save_password(Tvalue_writer& w, std::vector<Tkeyring_work>& after) {
    // Until the read answers nothing is known, and the user can have changed nothing (the
    // dialogs wait for it): the rows stay as they are.
    if (keyring_reading) return;
    if (!save_pwd) {
        w.remove(password_value);
        if (!keyring) return;
        w.remove(in_keyring_value);
        // The entry is no longer named, and goes once the keyring answers.
        if (!keyring_entry.empty() && w.ok()) {
            add_orphan(keyring_entry);
            forget_keyring();
        }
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
    if (keyring_wanted && keyring_entry == key && keyring_holds == user_password) {
        w.boolean(in_keyring_value, true);
        w.remove(password_value);
        return;
    }
    // The password the file holds sealed stays there unless it was changed in this run:
    // the exit moves nothing between file and keyring by itself (and so starts no keyring
    // call that could hold it up). One being written to the keyring is sealed meanwhile.
    const bool sealed_current = !sealed_password.empty() && protection.unprotect(sealed_password) == user_password;
    const bool kept_in_file = keyring_entry.empty() && sealed_current;
    // Never in clear: a password that cannot be protected is a failed write.
    if (!sealed_current) {
        const auto sealed = protection.protect(user_password);
        if (!sealed) {
            w.fail();
            return;
        }
        sealed_password = *sealed;
    }
    // Sealed in the file first, in any case: it moves to the keyring once the keyring
    // says it holds it, so that a crash at any moment finds it in one place or the other.
    if (keyring) w.remove(in_keyring_value);
    w.text(password_value, sealed_password);
    // The old entry is named no more (a write to the same key replaces it).
    if (!keyring_entry.empty()) add_orphan(keyring_entry);
    forget_keyring();
    if (keyring_wanted && !kept_in_file && keyring->present()) start_keyring_write(key, user_password, after);
}

void Tsettings::start_keyring_write(const std::string& key, const std::string& password,
                                    std::vector<Tkeyring_work>& after) {
    after.push_back([this, key, password] {
        keyring_writing.insert(key);
        keyring->write(key, password, [this, token = alive_token(), key, password](const Tkeyring_answer& answer) {
            if (token.expired()) return;
            keyring_writing.erase(keyring_writing.find(key));
            if (answer.status != Tkeyring_status::done) return;  // it stays sealed in the file
            const bool current = save_pwd && keyring_wanted && user_password == password && keyring_key() == key &&
                                 keyring_entry.empty();
            if (current) {
                std::erase(keyring_orphans, key);
                const bool moved = write_keyring_rows([&](Tvalue_writer& w) {
                    w.boolean(in_keyring_value, true);
                    w.remove(password_value);
                    write_orphans(w);
                });
                if (moved) {
                    keyring_entry = key;
                    keyring_holds = password;
                    sealed_password.clear();
                    return;
                }
            }
            // Given up for a newer password, or the file could not say so: an entry nobody names.
            add_orphan(key);
            write_keyring_rows([&](Tvalue_writer& w) { write_orphans(w); });
            remove_orphans();
        });
    });
}

void Tsettings::add_orphan(const std::string& entry) {
    if (std::find(keyring_orphans.begin(), keyring_orphans.end(), entry) == keyring_orphans.end())
        keyring_orphans.push_back(entry);
}

void Tsettings::remove_orphans() {
    if (!keyring || keyring_orphans.empty() || !keyring->present()) return;
    const std::vector<std::string> orphans = keyring_orphans;
    for (const std::string& orphan : orphans) {
        // Never the entry the file names, nor one being written now.
        if (orphan == keyring_entry || keyring_writing.contains(orphan) || orphans_removing.contains(orphan)) continue;
        orphans_removing.insert(orphan);
        keyring->remove(orphan, [this, token = alive_token(), orphan](const Tkeyring_answer& answer) {
            if (token.expired()) return;
            orphans_removing.erase(orphan);
            if (answer.status == Tkeyring_status::unavailable || orphan == keyring_entry) return;
            std::erase(keyring_orphans, orphan);
            write_keyring_rows([&](Tvalue_writer& w) { write_orphans(w); });
        });
    }
}

void Tsettings::write_orphans(Tvalue_writer& w) const {
    if (keyring_orphans.empty())
        w.remove(orphans_value);
    else
        w.text(orphans_value, joined_entries(keyring_orphans));
}

bool Tsettings::write_keyring_rows(const std::function<void(Tvalue_writer&)>& change) {
    if (!store_key) return false;
    Tvalue_writer w(*store_key);
    change(w);
    return w.finish();
}

void Tsettings::start_keyring_read() {
    keyring_reading = true;
    const int number = ++keyring_read_number;
    keyring->read(keyring_entry, [this, token = alive_token(), number](const Tkeyring_answer& answer) {
        if (token.expired() || number != keyring_read_number || !keyring_reading) return;
        saved_password_read(answer);
    });
}

void Tsettings::saved_password_read(const Tkeyring_answer& answer) {
    keyring_reading = false;
    if (answer.status == Tkeyring_status::done) {
        user_password = answer.secret;
        keyring_holds = answer.secret;
    } else {
        keyring_unread = true;
    }
    // The keyring answers: what an earlier run left behind can go.
    if (answer.status != Tkeyring_status::unavailable) remove_orphans();
    const auto waiting = std::move(password_waiters);
    password_waiters.clear();
    for (const auto& then : waiting)
        then();
}

void Tsettings::with_saved_password(std::function<void()> then) {
    if (keyring_reading)
        password_waiters.push_back(std::move(then));
    else
        then();
}

std::string Tsettings::keyring_key() const {
    const Tserver_settings& s = *server_settings;
    return user_name + "@" + (s.is_ip ? s.ip : s.hostname) + ":" + std::to_string(s.port);
}

void Tsettings::forget_keyring() {
    keyring_entry.clear();
    keyring_holds.reset();
    keyring_unread = false;
    if (!keyring_reading) return;
    // A read under way is given up; whoever waits for it goes on with what is known.
    keyring_reading = false;
    ++keyring_read_number;
    const auto waiting = std::move(password_waiters);
    password_waiters.clear();
    for (const auto& then : waiting)
        then();
}

void Tsettings::set_defaults() {
    set_default_values(*this, values, app.screen_size());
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
    dialog.set_text(Tclientcfg_edit::ed_maxtput, std::to_string(maxtput));
    autohangup->to_dialog(dialog);
    dialog.set_geometry({cfg_top, cfg_left, cfg_height, cfg_width});
    for (const auto& c : check_fields)
        dialog.set_checked(c.box, this->*c.field);
    dialog.set_text(Tclientcfg_edit::ed_name, user_name);
    dialog.set_text(Tclientcfg_edit::ed_passwd, user_password);
    dialog.select(save_pwd ? Tclientcfg_radio::rb_pwd_save : Tclientcfg_radio::rb_pwd_ask);
    // A keyring that is gone or did not answer gets nothing from this run's save.
    dialog.set_password_place(keyring_wanted && keyring->present());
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
    for (const auto& c : check_fields)
        this->*c.field = dialog.checked(c.box);
    user_name = dialog.text(Tclientcfg_edit::ed_name);
    user_password = dialog.text(Tclientcfg_edit::ed_passwd);
    save_pwd = dialog.selected(Tclientcfg_radio::rb_pwd_save);
    main_resizbl = dialog.checked(Tclientcfg_check::chk_main_resizbl);
    apply_size_limits();
    return autohangup->from_dialog(dialog);
}
