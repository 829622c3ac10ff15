#pragma once
// The client's general settings, held in memory for the whole run: loaded from the
// settings key at construction, written back at destruction. Owns the open key and the
// two other settings groups, which keep their values in the same key.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/app_services.h"
#include "platform/client_socket.h"
#include "platform/data_protection.h"
#include "platform/key_store.h"
#include "platform/password_keyring.h"
#include "platform/shown_text.h"
#include "settings/autohangup.h"
#include "settings/client_config_view.h"
#include "settings/extra_settings.h"
#include "settings/main_window_settings_view.h"
#include "settings/server_settings.h"
#include "settings/value_io.h"

class Tsettings {
public:
    // Takes the open key (never null), creates and loads the automatic hangup settings,
    // then the server location settings (applied to the socket), then the general values,
    // and applies them to the main window.
    // With a keyring, a saved password is kept there rather than in the key; without one
    // (null) the key holds it protected.
    Tsettings(std::unique_ptr<Tkey_store> store_key, Tdata_protection& protection, Tapp_services& app,
              Tclient_socket& socket, Tmain_window_settings_view& main_window, Tpassword_keyring* keyring = nullptr);
    // Saves, then destroys the automatic hangup and the server location settings (each
    // saves itself), then closes the key.
    ~Tsettings();
    Tsettings(const Tsettings&) = delete;
    Tsettings& operator=(const Tsettings&) = delete;

    // True when every general value was read; otherwise defaults, saved at once. Always
    // ends with apply_to_main_window().
    bool load();
    // True when every write succeeded; stops at the first failing one.
    bool save();
    // The general values and both groups, as the destruction writes them; each is tried.
    bool save_all();
    // Every general default, positions centred on the current screen; the two groups are
    // left alone.
    void set_defaults();
    void apply_to_main_window();

    // What the user must be told at start about the settings file: a file that could not
    // be used, and each group that fell back because a value had the wrong kind (with
    // where the file was copied first). Empty when all is well.
    std::string start_notice() const;
    static constexpr const char* start_notice_caption = QVT_TEXT("qvt", "Settings file");

    // The stored password is in protected form but cannot be opened (its key is lost or
    // another one), and no password was given since: the login asks, and says why. Until
    // one is given, the stored form is written back as it was.
    // The same when the keyring holds it but did not give it this run.
    bool saved_password_lost() const {
        return save_pwd && user_password.empty() && (!unopened_password.empty() || keyring_unread);
    }
    // Takes the saved password from the keyring once its read, started at load, answers
    // (waiting for it, events running, at most the keyring's time limit). Nothing to do
    // when no read is under way. Whoever reads user_password first calls this.
    void await_saved_password();
    // The keyring's key for the saved password: the user name and the server.
    std::string keyring_key() const;

    void to_dialog(Tclient_config_view& dialog);
    // False when a field was rejected (its message shown); the fields before it stay taken.
    bool from_dialog(Tclient_config_view& dialog);

    // The switches read beside the groups (notify, usage_history, use_keyring,
    // pwd_in_keyring), as read at the last load.
    Textra_settings extras;

    // Store names, defaults and the load and save orders: the table in settings.cpp.
    int32_t maxtput{};  // bytes per second: full scale of the traffic bars
    int32_t qvr_top{};
    int32_t qvr_left{};
    int32_t qvr_height{};
    int32_t qvr_width{};
    int32_t cfg_top{};
    int32_t cfg_left{};
    int32_t cfg_height{};
    int32_t cfg_width{};
    int32_t minidisp_top{};
    int32_t minidisp_left{};
    bool minidisp_use{};
    bool save_pos{};
    bool auto_minimize{};
    bool mdstayontop{};
    bool online_on_startup{};
    bool minimize_on_startup{};
    bool always_2_chan{};
    bool save_pwd{};
    bool main_resizbl{};
    bool showisdn{};
    std::string user_name;
    std::string user_password;  // plain in memory; stored only protected
    std::unique_ptr<Tautohangup> autohangup;
    std::unique_ptr<Tserver_settings> server_settings;
    std::unique_ptr<Tkey_store> store_key;
    // Why the last load fell back, when a value had the wrong kind.
    Tfall_back fall_back;

private:
    void apply_size_limits();
    void save_password(Tvalue_writer& w, std::string& stale_entry);
    void forget_keyring();

    std::string unopened_password;  // the stored form that could not be opened
    // The protected form in the key: written back as it is while it opens to the password.
    // Protecting again would give a new form each time (a fresh nonce), and with it a
    // rewrite of the file at every save.
    std::string sealed_password;

    // Where the keyring keeps the saved password, when the key says it does (empty: it
    // does not); the read of it still under way; what the keyring is known to hold under
    // that key; and whether it failed to give it this run.
    std::string keyring_entry;
    std::shared_ptr<Tkeyring_read> keyring_read;  // shared with a wait under way
    std::optional<std::string> keyring_holds;
    bool keyring_unread = false;
    bool keyring_wanted = false;  // a keyring is given and the key does not turn it off
    Tpassword_keyring* keyring;

    Tdata_protection& protection;
    Tapp_services& app;
    Tmain_window_settings_view& main_window;
};
