/*
 * Fills each switch from the store on its own, defaulting individually.
 */
#include "settings/extra_settings.h"

void Textra_settings::load(Tkey_store& store) {
    for (const Textra_row& row : extra_rows)
        this->*row.member = store.read_boolean(row.name).value_or(row.fallback);
}
