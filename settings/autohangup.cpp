/*
 * Moves the automatic hangup limits between the settings key, the members and the dialog page. One
 * table ties each store name to its member and default, and loading, saving and resetting all work
 * through it. Construction loads and destruction saves, so what from_dialog takes reaches the key
 * at the next save, at the latest when the object goes. The time limit alone changes unit on the
 * way: seconds in the key and the member, minutes in the dialog.
 */
#include "settings/autohangup.h"

#include <limits>
#include <string>

#include "platform/shown_text.h"
#include "settings/value_io.h"
#include "settings/value_table.h"

namespace {

// By default only the download check is on; the 600 seconds appear in the dialog as 10 minutes.
constexpr Tvalue_row<Tautohangup> values[] = {
    integer_value("interval", &Tautohangup::interval, 3),     integer_value("time", &Tautohangup::time, 600),
    boolean_value("chk_time", &Tautohangup::chk_time, false), integer_value("down", &Tautohangup::down, 20),
    boolean_value("chk_down", &Tautohangup::chk_down, true),  integer_value("up", &Tautohangup::up, 20),
    boolean_value("chk_up", &Tautohangup::chk_up, false),
};
// Loaded and saved in the same order.
constexpr std::string_view value_order[] = {"chk_time", "chk_down", "chk_up", "interval", "time", "down", "up"};
static_assert(orders_cover(values, value_order));

// What is needed to report a rejected field. caption stands before text here, while message_box
// takes the text first.
struct Tlimit_field {
    Tclientcfg_edit edit;
    const char* caption;
    const char* text;
};

constexpr Tlimit_field time_field{Tclientcfg_edit::ed_time, QVT_TEXT("qvt", "Invalid time!"),
                                  QVT_TEXT("qvt", "The time limit needs to be a number\nthat represents minutes.")};
constexpr Tlimit_field down_field{Tclientcfg_edit::ed_down, QVT_TEXT("qvt", "Invalid download limit!"),
                                  QVT_TEXT("qvt", "The download limit needs to be a number of bytes per second.")};
constexpr Tlimit_field up_field{Tclientcfg_edit::ed_up, QVT_TEXT("qvt", "Invalid upload limit!"),
                                QVT_TEXT("qvt", "The upload limit needs to be a number of bytes per second.")};
constexpr Tlimit_field interval_field{Tclientcfg_edit::ed_interval, QVT_TEXT("qvt", "Invalid interval!"),
                                      QVT_TEXT("qvt",
                                               "The number of intervals to check for limits needs to be a number.")};

// Minutes as seconds; empty when the product leaves the 32-bit signed range.
std::optional<int32_t> minutes_to_seconds(std::optional<int32_t> minutes) {
    if (!minutes) return std::nullopt;
    // Multiplied in 64 bits, as a 32-bit product could overflow before the test: 35791394 minutes
    // give 2147483640 and pass, 35791395 give 2147483700 and are refused.
    const int64_t seconds = int64_t{*minutes} * 60;
    if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(seconds);
}

}  // namespace

Tautohangup::Tautohangup(Tkey_store& store_key, Tapp_services& app) : store_key(store_key), app(app) { load(); }

Tautohangup::~Tautohangup() { save(); }

bool Tautohangup::load() {
    Tvalue_reader r(store_key);
    read_values(r, *this, values, value_order);
    return finish_load(store_key, r, *this);
}

bool Tautohangup::save() {
    Tvalue_writer w(store_key);
    write_values(w, *this, values, value_order);
    return w.finish();
}

void Tautohangup::set_defaults() { set_default_values(*this, values, app.screen_size()); }

void Tautohangup::to_dialog(Tclient_config_view& dialog) const {
    dialog.set_text(Tclientcfg_edit::ed_time, std::to_string(time / 60));
    dialog.set_checked(Tclientcfg_check::chk_time, chk_time);
    dialog.set_text(Tclientcfg_edit::ed_up, std::to_string(up));
    dialog.set_checked(Tclientcfg_check::chk_up, chk_up);
    dialog.set_text(Tclientcfg_edit::ed_down, std::to_string(down));
    dialog.set_checked(Tclientcfg_check::chk_down, chk_down);
    dialog.set_text(Tclientcfg_edit::ed_interval, std::to_string(interval));
}

bool Tautohangup::from_dialog(Tclient_config_view& dialog) {
    // Check marks cannot be rejected, so they are taken even when a number further down is
    // refused.
    chk_time = dialog.checked(Tclientcfg_check::chk_time);
    chk_down = dialog.checked(Tclientcfg_check::chk_down);
    chk_up = dialog.checked(Tclientcfg_check::chk_up);

    // Takes one field, or reports it and moves the focus there.
    const auto take = [&](const Tlimit_field& field, std::optional<int32_t> value, int32_t& into) {
        if (value) {
            into = *value;
            return true;
        }
        app.message_box(field.text, field.caption);
        dialog.focus(field.edit);
        return false;
    };
    const auto number = [&](const Tlimit_field& field) { return to_whole_number(dialog.text(field.edit)); };
    // The chain stops at the first rejected field, so at most one message appears. With a bad
    // download text the new time is already stored, while up and interval keep their old values
    // and are not looked at.
    return take(time_field, minutes_to_seconds(number(time_field)), time) &&
           take(down_field, number(down_field), down) && take(up_field, number(up_field), up) &&
           take(interval_field, number(interval_field), interval);
}
