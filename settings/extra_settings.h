#pragma once
// The switches read beside the settings groups, each a row with its default. A missing or
// wrongly typed one takes its default and nothing else falls back, so that a file from
// before it existed keeps its groups. The client writes none of them itself:
// `pwd_in_keyring` is the saved password's own bookkeeping, written and removed with it.

#include <string_view>

#include "platform/key_store.h"

struct Textra_settings {
    bool notify = true;           // desktop notifications
    bool usage_history = true;    // record the usage history
    bool use_keyring = true;      // keep a saved password in the session's keyring
    bool pwd_in_keyring = false;  // the keyring holds the saved password

    // Every row from the store, each on its own.
    void load(Tkey_store& store);
};

struct Textra_row {
    std::string_view name;
    bool Textra_settings::*member;
    bool fallback;
};

inline constexpr Textra_row extra_rows[] = {
    {"notify", &Textra_settings::notify, true},
    {"usage_history", &Textra_settings::usage_history, true},
    {"use_keyring", &Textra_settings::use_keyring, true},
    {"pwd_in_keyring", &Textra_settings::pwd_in_keyring, false},
};
