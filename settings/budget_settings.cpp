/*
 * Turns the monthly budget between three forms: the typed dialog fields, a Tbudget, and values in
 * a key store. Dialog input goes through check_budget_form, which gives either a whole budget or
 * the first refusal, and budget_form makes the texts for the way back. Loading applies the same
 * limits but is lenient: a bad value falls back alone instead of rejecting the rest. Prices stay
 * integers in ten-thousandths throughout, so neither parsing nor the cost calculation goes through
 * floating point.
 */
#include "settings/budget_settings.h"

#include <charconv>
#include <limits>

#include "platform/shown_text.h"
#include "settings/value_io.h"

namespace {

// __int128 is not standard C++; __extension__ keeps pedantic builds from warning about it.
__extension__ typedef __int128 Twide;

// Has to run before std::from_chars, which accepts a minus sign and stops quietly at the first
// character that is no digit.
bool digits_only(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// A whole number in [low, high], written as plain digits (surrounding blanks allowed).
std::optional<int32_t> whole(std::string_view text, int32_t low, int32_t high) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    // This returns before the range check, so a blank gives 0 even when low is above 0.
    if (text.empty()) return 0;  // an empty field is no budget
    // Ten digits are enough for 2147483647 and cannot overflow the int64_t below. Leading zeros
    // count towards the ten.
    if (!digits_only(text) || text.size() > 10) return std::nullopt;
    int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    if (value < low || value > high) return std::nullopt;
    return static_cast<int32_t>(value);
}

// Printable ASCII and any UTF-8 sequence; no control characters.
bool currency_ok(std::string_view text) {
    // The limit counts bytes, so a euro sign in UTF-8 takes three of the eight.
    if (text.size() > Tbudget::max_currency_length) return false;
    // Where char is signed, UTF-8 bytes from 0x80 up are negative; without the cast they would
    // pass for control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

Tbudget_refusal refuse(Tbudget_refusal::Tfield field, const char* caption, const char* text) {
    return {field, caption, text};
}

}  // namespace

std::optional<Tprice> parse_price(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty()) return Tprice{0};
    const size_t dot = text.find('.');
    const std::string_view units = text.substr(0, dot);
    const std::string_view places = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    if (units.empty() && places.empty()) return std::nullopt;
    // One side of the point may be missing, so "5." and ".5" both pass. With at most nine digits
    // before the point and four after it, the scaled sum fits easily in 64 bits.
    if ((!units.empty() && !digits_only(units)) || (!places.empty() && !digits_only(places)) || places.size() > 4 ||
        units.size() > 9)
        return std::nullopt;
    if (dot != std::string_view::npos && places.empty() && units.empty()) return std::nullopt;
    int64_t whole_units = 0;
    if (!units.empty()) std::from_chars(units.data(), units.data() + units.size(), whole_units);
    int64_t fraction = 0;
    if (!places.empty()) std::from_chars(places.data(), places.data() + places.size(), fraction);
    // Scales the decimals to four places: "049" reads as 49 and one more step makes it 490, while
    // "5" takes three steps to 5000.
    for (size_t i = places.size(); i < 4; ++i)
        fraction *= 10;
    return whole_units * price_scale + fraction;
}

std::string price_text(Tprice price) {
    if (price < 0) return "-" + price_text(-price);
    std::string places = std::to_string(price % price_scale);
    // Puts back the leading zeros that to_string drops: 490 becomes "0490", and the loop below
    // trims it to "049". For 5000 it stops at "50".
    places.insert(0, 4 - places.size(), '0');
    while (places.size() > 2 && places.back() == '0')
        places.pop_back();
    return std::to_string(price / price_scale) + "." + places;
}

std::string money_text(Tprice price) {
    const bool negative = price < 0;
    // Rounds the magnitude, so halves move away from zero for either sign: 152949 + 50 is 152999,
    // which gives 1529 cents.
    const Tprice cents = ((negative ? -price : price) + 50) / 100;
    std::string places = std::to_string(cents % 100);
    if (places.size() < 2) places.insert(0, 1, '0');
    return (negative ? "-" : "") + std::to_string(cents / 100) + "." + places;
}

Tprice cost_of_seconds(int64_t seconds, Tprice per_minute) {
    if (seconds <= 0 || per_minute <= 0) return 0;
    // Exact in 128 bits, rounded half up.
    const Twide ten_thousandths = static_cast<Twide>(seconds) * per_minute;
    // Adding 30, half the divisor, rounds to nearest: 90 seconds at 490 make 44100, and 44130 / 60
    // is 735, or 0.0735.
    return static_cast<Tprice>((ten_thousandths + 30) / 60);
}

// Checks the fields in a fixed order and stops at the first bad one. Exactly one of the verdict's
// two members is set, so a partly filled budget never gets out.
Tbudget_verdict check_budget_form(const Tbudget_form& form) {
    using F = Tbudget_refusal::Tfield;
    Tbudget b;
    const auto minutes = whole(form.minutes, 0, Tbudget::max_minutes);
    if (!minutes)
        return {std::nullopt, refuse(F::minutes, QVT_TEXT("qvt", "Bad online-time budget"),
                                     QVT_TEXT("qvt",
                                              "The online-time budget has to be a whole number of minutes "
                                              "from 0 (none) to 44640, the minutes of a 31-day month."))};
    b.minutes = *minutes;
    const auto kilobytes = whole(form.kilobytes, 0, std::numeric_limits<int32_t>::max());
    if (!kilobytes)
        return {std::nullopt, refuse(F::kilobytes, QVT_TEXT("qvt", "Bad volume budget"),
                                     QVT_TEXT("qvt",
                                              "The volume budget has to be a whole number of kilobytes "
                                              "from 0 (none) to 2147483647."))};
    b.kilobytes = *kilobytes;
    const auto price = parse_price(form.cost_per_minute);
    // Only the upper bound needs a test, because parse_price never yields a negative price.
    if (!price || *price > Tbudget::max_cost_per_minute)
        return {std::nullopt, refuse(F::cost_per_minute, QVT_TEXT("qvt", "Bad cost per minute"),
                                     QVT_TEXT("qvt",
                                              "The cost per minute has to be a number from 0 (no cost shown) to 1000, "
                                              "with a point and at most four decimals, such as 0.049."))};
    b.cost_per_minute = *price;
    if (!currency_ok(form.currency))
        return {std::nullopt, refuse(F::currency, QVT_TEXT("qvt", "Bad currency"),
                                     QVT_TEXT("qvt", "The currency has to be at most 8 characters, such as EUR."))};
    b.currency = form.currency;
    b.hangup = form.hangup;
    const auto percent = whole(form.warn_percent, 1, Tbudget::max_warn_percent);
    // A blank comes back from whole as 0 despite the lower bound of 1, so it has to be caught
    // here.
    if (!percent || form.warn_percent.find_first_not_of(' ') == std::string::npos)
        return {std::nullopt, refuse(F::warn_percent, QVT_TEXT("qvt", "Bad warning level"),
                                     QVT_TEXT("qvt",
                                              "The warning level has to be a whole percentage "
                                              "from 1 to 99 of the budget."))};
    b.warn_percent = *percent;
    return {b, std::nullopt};
}

// Zero limits and a zero price become empty fields, which check_budget_form reads back as 0. The
// initialisers are positional: reordering the string members of Tbudget_form would still compile
// but swap the texts.
Tbudget_form budget_form(const Tbudget& b) {
    return {b.minutes ? std::to_string(b.minutes) : std::string(),
            b.kilobytes ? std::to_string(b.kilobytes) : std::string(),
            b.cost_per_minute ? price_text(b.cost_per_minute) : std::string(),
            b.currency,
            b.hangup,
            std::to_string(b.warn_percent)};
}

Tbudget Tbudget_settings::load(Tkey_store& store) {
    Tbudget b;
    // An out-of-range value is replaced, not clamped: 50000 stored minutes load as 0, not as
    // 44640.
    const auto in_range = [](std::optional<int32_t> v, int32_t low, int32_t high, int32_t fallback) {
        return v && *v >= low && *v <= high ? *v : fallback;
    };
    b.minutes = in_range(store.read_integer("budget_minutes"), 0, Tbudget::max_minutes, 0);
    b.kilobytes = in_range(store.read_integer("budget_kb"), 0, std::numeric_limits<int32_t>::max(), 0);
    if (const auto text = store.read_text("cost_per_minute")) {
        const auto price = parse_price(*text);
        if (price && *price <= Tbudget::max_cost_per_minute) b.cost_per_minute = *price;
    }
    if (const auto text = store.read_text("cost_currency"); text && currency_ok(*text)) b.currency = *text;
    b.hangup = store.read_boolean("budget_hangup").value_or(false);
    // The fallback of 80 repeats the default of warn_percent in Tbudget, so the two must change
    // together.
    b.warn_percent = in_range(store.read_integer("budget_warn_percent"), 1, Tbudget::max_warn_percent, 80);
    return b;
}

// The names and value kinds must match those load reads; one changed here alone would make that
// setting fall back to its default at the next load.
bool Tbudget_settings::save(Tkey_store& store, const Tbudget& b) {
    Tvalue_writer w(store);
    w.integer("budget_minutes", b.minutes);
    w.text("cost_per_minute", b.cost_per_minute ? price_text(b.cost_per_minute) : std::string("0"));
    w.text("cost_currency", b.currency);
    w.integer("budget_kb", b.kilobytes);
    w.boolean("budget_hangup", b.hangup);
    w.integer("budget_warn_percent", b.warn_percent);
    return w.finish();
}
