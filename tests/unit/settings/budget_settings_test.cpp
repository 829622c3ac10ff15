// The monthly budget's values: prices as exact decimals, the dialog's checks with the
// field each refusal names, and a settings file that holds some, none or unusable values.

#include "settings/budget_settings.h"

#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "platform/store/toml_key_store.h"
#include "settings_fakes.h"

namespace {

// Prices are whole numbers of ten-thousandths, so 0.049 is held as 490 and no binary fraction is
// involved. The highest price over a 366-day year comes to 527040 minutes times 10000000, which is
// far beyond 32 bits.
TEST(BudgetSettings, PricesAreExactDecimals) {
    struct Row {
        const char* text;
        // No value means the text must be refused, which differs from a price of 0: empty text
        // counts as 0.
        std::optional<Tprice> price;
    };
    // Surrounding blanks and a missing digit on one side of the point are accepted. A fifth
    // decimal is refused instead of being rounded away, and so are a sign, an exponent and a
    // decimal comma.
    for (const Row& r :
         {Row{"0.049", 490}, Row{"12", 120'000}, Row{" 1.5 ", 15'000}, Row{".25", 2'500}, Row{"3.", 30'000},
          Row{"0.0001", 1}, Row{"", 0}, Row{"0", 0}, Row{"-1", {}}, Row{"0.00001", {}}, Row{"1e3", {}}, Row{"0,5", {}},
          Row{".", {}}, Row{"1.2.3", {}}, Row{"+1", {}}, Row{"1234567890", {}}, Row{"abc", {}}})
        EXPECT_EQ(parse_price(r.text), r.price) << '"' << r.text << '"';
    // At least two decimals are shown, and more only where the price needs them: 5000 gives 0.50,
    // while 490 keeps its third decimal.
    EXPECT_EQ(price_text(490), "0.049");
    EXPECT_EQ(price_text(5'000), "0.50");
    EXPECT_EQ(price_text(120'000), "12.00");
    // Sums are rounded to two decimals, with the half going up: 15.2949 becomes 15.29 and 15.2950
    // becomes 15.30.
    EXPECT_EQ(money_text(152'949), "15.29");
    EXPECT_EQ(money_text(152'950), "15.30");
    // 61 s at 0.049 a minute: 0.04981..., rounded to the ten-thousandth.
    EXPECT_EQ(cost_of_seconds(61, 490), 498);
    // A year of seconds at the highest price stays exact.
    EXPECT_EQ(cost_of_seconds(31'622'400, Tbudget::max_cost_per_minute), 527'040LL * 1000 * price_scale);
}

// Each refused row spoils a single field of an acceptable form, so the field named in the refusal
// can only be that one.
TEST(BudgetSettings, FormIsCheckedFieldByField) {
    using F = Tbudget_refusal::Tfield;
    struct Row {
        const char* name;
        Tbudget_form form;
        // Empty when the form has to be accepted.
        std::optional<F> refused;
    };
    const Tbudget_form good{"600", "102400", "0.049", "EUR", true, "80"};
    // Changes a copy, so the rows stay independent of each other.
    const auto with = [&](auto change) {
        Tbudget_form f = good;
        change(f);
        return f;
    };
    // Several rows sit right at a limit: 31 days have 44640 minutes, 2147483648 is one more than a
    // signed 32-bit number holds, and 1000.0001 is one ten-thousandth over the highest price.
    // Empty text means no limit for the amounts, but the warning percentage must be given.
    for (const Row& r : {
             Row{"AllGood", good, {}},
             Row{"EmptyMeansNone", Tbudget_form{"", "", "", "", false, "80"}, {}},
             Row{"NegativeMinutes", with([](auto& f) { f.minutes = "-5"; }), F::minutes},
             Row{"MoreMinutesThanAMonthHas", with([](auto& f) { f.minutes = "44641"; }), F::minutes},
             Row{"AllTheMinutesOfAMonth", with([](auto& f) { f.minutes = "44640"; }), {}},
             Row{"MinutesNotANumber", with([](auto& f) { f.minutes = "ten"; }), F::minutes},
             Row{"FractionalMinutes", with([](auto& f) { f.minutes = "1.5"; }), F::minutes},
             Row{"VolumeTooLarge", with([](auto& f) { f.kilobytes = "2147483648"; }), F::kilobytes},
             Row{"VolumeHuge", with([](auto& f) { f.kilobytes = "99999999999999999999"; }), F::kilobytes},
             Row{"NegativeCost", with([](auto& f) { f.cost_per_minute = "-0.1"; }), F::cost_per_minute},
             Row{"CostTooHigh", with([](auto& f) { f.cost_per_minute = "1000.0001"; }), F::cost_per_minute},
             Row{"CostWithComma", with([](auto& f) { f.cost_per_minute = "0,05"; }), F::cost_per_minute},
             Row{"CurrencyTooLong", with([](auto& f) { f.currency = "EUROSDOLLARS"; }), F::currency},
             Row{"CurrencyWithControl", with([](auto& f) { f.currency = "E\tR"; }), F::currency},
             Row{"WarnZero", with([](auto& f) { f.warn_percent = "0"; }), F::warn_percent},
             Row{"WarnHundred", with([](auto& f) { f.warn_percent = "100"; }), F::warn_percent},
             Row{"WarnEmpty", with([](auto& f) { f.warn_percent = ""; }), F::warn_percent},
         }) {
        const Tbudget_verdict v = check_budget_form(r.form);
        // Has to stop the test on a mismatch, because the code after the loop reads the budget of
        // the good form without asking whether there is one.
        ASSERT_EQ(v.budget.has_value(), !r.refused) << r.name;
        if (r.refused) {
            EXPECT_EQ(v.refusal->field, *r.refused) << r.name;
            EXPECT_FALSE(v.refusal->text.empty()) << r.name;
        }
    }
    const Tbudget b = *check_budget_form(good).budget;
    EXPECT_EQ(b.minutes, 600);
    EXPECT_EQ(b.kilobytes, 102400);
    EXPECT_EQ(b.cost_per_minute, 490);
    EXPECT_TRUE(b.hangup);
    // The form shows what it was made from.
    EXPECT_EQ(*check_budget_form(budget_form(b)).budget, b);
}

// Every test gets its own temporary folder, writes the settings file there and only then opens a
// store on it.
class BudgetFile : public testing::Test {
protected:
    fs::path folder() const { return temp.path / "quorvel"; }
    void put(const std::string& text) {
        // The subfolder does not exist in a new temporary folder and has to be there before the
        // file is written.
        fs::create_directories(folder());
        put_file(folder() / "qvt.toml", text);
    }
    Ttemp_folder temp;
};

// The key is present with an unrelated value, so it is the budget values alone that are missing.
// The last check shows that loading does not put defaults into the store.
TEST_F(BudgetFile, AbsentValuesAreNoBudgetAndNothingIsWritten) {
    put("[SOFTWARE.Quorvel.DADivuz]\nport = 16007\n");
    Ttoml_key_store store(folder());
    EXPECT_EQ(Tbudget_settings::load(store), Tbudget{});
    EXPECT_FALSE(Tbudget_settings::load(store).set());
    EXPECT_FALSE(store.has_value("budget_minutes"));
}

// Good and unusable values are mixed in one file to show that a bad one costs only itself: the 600
// minutes survive the negative volume next to them.
TEST_F(BudgetFile, EachValueOnItsOwnAndUnusableOnesTakeTheirDefault) {
    put(R"([SOFTWARE.Quorvel.DADivuz]
budget_minutes = 600
budget_kb = -4
cost_per_minute = 0.049
cost_currency = 'EUR'
budget_warn_percent = 150
)");
    Ttoml_key_store store(folder());
    const Tbudget b = Tbudget_settings::load(store);
    EXPECT_EQ(b.minutes, 600);
    EXPECT_EQ(b.kilobytes, 0);        // negative
    EXPECT_EQ(b.cost_per_minute, 0);  // a TOML float, not the text it must be
    EXPECT_EQ(b.currency, "EUR");
    EXPECT_FALSE(b.hangup);         // absent
    EXPECT_EQ(b.warn_percent, 80);  // out of range
}

TEST_F(BudgetFile, SavedValuesReadBack) {
    put("[SOFTWARE.Quorvel.DADivuz]\nport = 16007\n");
    Tbudget b;
    b.minutes = 900;
    b.kilobytes = 51200;
    b.cost_per_minute = 490;
    b.currency = "EUR";
    b.hangup = true;
    // Differs from the default of 80, so a percentage lost in saving or loading would be noticed.
    b.warn_percent = 75;
    {
        // The inner block ends this store before the next one opens, so the values compared below
        // come from the file and not from memory.
        Ttoml_key_store store(folder());
        ASSERT_TRUE(Tbudget_settings::save(store, b));
    }
    Ttoml_key_store again(folder());
    EXPECT_EQ(Tbudget_settings::load(again), b);
    EXPECT_EQ(again.read_integer("port"), 16007);  // the rest of the file is kept
    // The price is written as decimal text, not as 490 or as a TOML float, which loading would
    // replace by 0.
    EXPECT_EQ(again.read_text("cost_per_minute"), "0.049");
}

}  // namespace
