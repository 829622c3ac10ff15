#pragma once
// The monthly budget: online minutes and volume per calendar month the user means to stay
// within, the price of a minute for the cost shown, and whether the client hangs up when
// the month's budget is used up. An addition beside the client's own groups: with the
// values absent nothing is written and nothing changes (no budget, no cost).
//
// Each value is read on its own: one that is missing, of another kind or out of range
// takes its default, so a hand-written `budget_minutes = 600` alone is enough. The group
// is written only when the user confirms the "Budget" dialog.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/key_store.h"

// A price as an exact decimal: ten-thousandths of the currency's unit.
using Tprice = int64_t;
constexpr Tprice price_scale = 10'000;

struct Tbudget {
    // The most minutes a calendar month has; more cannot be a budget.
    static constexpr int32_t max_minutes = 31 * 24 * 60;
    static constexpr int32_t max_warn_percent = 99;
    static constexpr Tprice max_cost_per_minute = 1000 * price_scale;
    static constexpr size_t max_currency_length = 8;

    int32_t minutes = 0;         // online minutes per month; 0: none
    int32_t kilobytes = 0;       // volume (down + up) per month in KB; 0: none
    Tprice cost_per_minute = 0;  // 0: no cost shown
    std::string currency;        // shown after a cost ("EUR"); may be empty
    bool hangup = false;         // hang up when the month's budget is used up
    int32_t warn_percent = 80;   // the warning level

    bool any_limit() const { return minutes > 0 || kilobytes > 0; }
    bool shows_cost() const { return cost_per_minute > 0; }
    // Something is set: the views show the month against it.
    bool set() const { return any_limit() || shows_cost(); }
    bool operator==(const Tbudget&) const = default;
};

// "0.049" as 490 ten-thousandths; empty for anything but a plain non-negative decimal
// with at most four places ("", "-1", "1e3", "0,5", "0.00001").
std::optional<Tprice> parse_price(std::string_view text);
// 490 as "0.049"; at least two places ("0.50", "12.00").
std::string price_text(Tprice price);
// A cost rounded to two places: 152_949 as "15.29".
std::string money_text(Tprice price);
// A cost of `seconds` online at `per_minute`, rounded to the cent's hundredth (0.0001).
Tprice cost_of_seconds(int64_t seconds, Tprice per_minute);

// What the dialog's fields hold, as typed.
struct Tbudget_form {
    std::string minutes;
    std::string kilobytes;
    std::string cost_per_minute;
    std::string currency;
    bool hangup = false;
    std::string warn_percent;
};

// The field that was refused and why, for the user.
struct Tbudget_refusal {
    enum class Tfield { minutes, kilobytes, cost_per_minute, currency, warn_percent };
    Tfield field;
    std::string caption;
    std::string text;
};

// The budget the form describes, or the first field that is nonsense.
struct Tbudget_verdict {
    std::optional<Tbudget> budget;
    std::optional<Tbudget_refusal> refusal;
};
Tbudget_verdict check_budget_form(const Tbudget_form& form);
Tbudget_form budget_form(const Tbudget& budget);

class Tbudget_settings {
public:
    // Reads what the key holds; what is missing or unusable keeps its default.
    static Tbudget load(Tkey_store& store);
    // Writes the whole group in one change of the store; false when a write failed.
    static bool save(Tkey_store& store, const Tbudget& budget);
};
