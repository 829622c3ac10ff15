#pragma once
// The client's general settings, held in memory for the whole run: loaded from the
// settings key at construction, written back at destruction. Owns the open key and the
// two other settings groups, which keep their values in the same key.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
    // Runs `then` once the saved password is known: at once, or when the keyring's read of
    // it, started at load, answers (within the keyring's time limit). Whoever reads
    // user_password first goes through this.
    void with_saved_password(std::function<void()> then);
    // The keyring's read of the saved password is still under way.
    bool saved_password_pending() const { return keyring_reading; }
    // Writes and removals of keyring entries still under way. Each is started once the
    // file says what it leaves behind, and its answer brings the file up to date: a save
    // followed by a wait for these (the exit's, bounded by the keyring's own limit) leaves
    // the keyring and the file in step.
    int keyring_changes_pending() const { return int(keyring_writing.size() + orphans_removing.size()); }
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
    using Tkeyring_work = std::function<void()>;
    void save_password(Tvalue_writer& w, std::vector<Tkeyring_work>& after);
    void forget_keyring();
    void start_keyring_read();
    void saved_password_read(const Tkeyring_answer& answer);
    void start_keyring_write(const std::string& key, const std::string& password, std::vector<Tkeyring_work>& after);
    // Removes the entries the file lists as left behind (each one no longer named), when
    // the keyring is there; each that is gone leaves the list.
    void remove_orphans();
    void add_orphan(const std::string& entry);
    // A change of the keyring rows alone, after a keyring answer.
    bool write_keyring_rows(const std::function<void(Tvalue_writer&)>& change);
    void write_orphans(Tvalue_writer& w) const;
    // For the callbacks: whether this object is still there.
    std::weak_ptr<int> alive_token() const { return alive; }

    std::string unopened_password;  // the stored form that could not be opened
    // The protected form in the key: written back as it is while it opens to the password.
    // Protecting again would give a new form each time (a fresh nonce), and with it a
    // rewrite of the file at every save.
    std::string sealed_password;

    // Where the keyring keeps the saved password, when the key says it does (empty: it
    // does not); whether the read of it is still under way; what the keyring is known to
    // hold under that key; and whether it failed to give it this run.
    std::string keyring_entry;
    bool keyring_reading = false;
    int keyring_read_number = 0;  // an answer to an earlier load's read is dropped
    std::vector<std::function<void()>> password_waiters;
    std::optional<std::string> keyring_holds;
    bool keyring_unread = false;
    bool keyring_wanted = false;  // a keyring is given and the key does not turn it off
    // Entries the keyring may still hold that the file names no more: a password moved out
    // of the keyring, or given while the keyring did not answer, or a user renamed. Kept
    // in the file until the keyring confirms each is gone.
    std::vector<std::string> keyring_orphans;
    std::set<std::string> orphans_removing;
    std::multiset<std::string> keyring_writing;  // the keys of the writes under way
    Tpassword_keyring* keyring;
    std::shared_ptr<int> alive = std::make_shared<int>(0);

    Tdata_protection& protection;
    Tapp_services& app;
    Tmain_window_settings_view& main_window;
};
