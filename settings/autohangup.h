#pragma once
// The limits under which the client hangs the line up by itself, kept in the settings key
// and edited on the "&autohangup" page of the client configuration dialog.

#include <cstdint>

#include "platform/app_services.h"
#include "platform/key_store.h"
#include "settings/client_config_view.h"
#include "settings/value_io.h"

class Tautohangup {
public:
    // Keeps the key (owned by Tsettings, outliving this object) and loads.
    Tautohangup(Tkey_store& store_key, Tapp_services& app);
    // Saves.
    ~Tautohangup();
    Tautohangup(const Tautohangup&) = delete;
    Tautohangup& operator=(const Tautohangup&) = delete;

    // True when all seven values were read; otherwise defaults, saved at once.
    bool load();
    // True when all seven writes succeeded; stops at the first failing one. The writes make
    // one replace of the store.
    bool save();
    void set_defaults();

    void to_dialog(Tclient_config_view& dialog) const;
    // False when a field was rejected (its message shown, focus moved there); the fields
    // before it stay taken.
    bool from_dialog(Tclient_config_view& dialog);

    // Store names, defaults and the load and save order: the table in autohangup.cpp.
    int32_t interval{};  // reports below a limit before hanging up; 0: throughput checks off
    int32_t time{};      // online-time limit in seconds (the dialog shows minutes)
    bool chk_time{};
    int32_t down{};  // bytes per second
    bool chk_down{};
    int32_t up{};  // bytes per second
    bool chk_up{};
    // Why the last load fell back, when a value had the wrong kind.
    Tfall_back fall_back;

private:
    Tkey_store& store_key;
    Tapp_services& app;
};
