#pragma once
// A settings group as a table: one row per stored value, giving its name in the store, the
// member that holds it (whose type is the value's kind) and its default. The group's load and
// save orders are lists of those names, since they may differ; a compile-time check makes
// sure each order names every row once, so load, save and defaults cannot disagree and a new
// value is one row plus its place in each order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "platform/app_services.h"
#include "settings/value_io.h"
#include "settings/value_rules.h"

// A default worked out from the screen size at the moment the defaults are made.
using Tscreen_rule = int32_t (*)(const Tscreen_size&);

template <typename Owner, typename Value, typename Default = Value>
struct Tvalue_slot {
    Value Owner::*member;
    Default fallback;
};

template <typename Owner>
struct Tvalue_row {
    std::string_view name;
    std::variant<Tvalue_slot<Owner, int32_t>, Tvalue_slot<Owner, int32_t, Tscreen_rule>, Tvalue_slot<Owner, bool>,
                 Tvalue_slot<Owner, std::string, std::string_view>>
        slot;
};

template <typename Owner>
constexpr Tvalue_row<Owner> integer_value(std::string_view name, int32_t Owner::*member, int32_t fallback) {
    return {name, Tvalue_slot<Owner, int32_t>{member, fallback}};
}
template <typename Owner>
constexpr Tvalue_row<Owner> integer_value(std::string_view name, int32_t Owner::*member, Tscreen_rule fallback) {
    return {name, Tvalue_slot<Owner, int32_t, Tscreen_rule>{member, fallback}};
}
template <typename Owner>
constexpr Tvalue_row<Owner> boolean_value(std::string_view name, bool Owner::*member, bool fallback) {
    return {name, Tvalue_slot<Owner, bool>{member, fallback}};
}
template <typename Owner>
constexpr Tvalue_row<Owner> text_value(std::string_view name, std::string Owner::*member, std::string_view fallback) {
    return {name, Tvalue_slot<Owner, std::string, std::string_view>{member, fallback}};
}

// The centred default position of a window of that size.
template <int32_t width, int32_t height>
int32_t centred_top(const Tscreen_size& screen) {
    return centred_position(screen, width, height).top;
}
template <int32_t width, int32_t height>
int32_t centred_left(const Tscreen_size& screen) {
    return centred_position(screen, width, height).left;
}

template <typename Owner>
using Tvalue_table = std::span<const Tvalue_row<Owner>>;
using Tvalue_order = std::span<const std::string_view>;

// True when the orders together name every row exactly once, and nothing else.
template <typename Owner, std::size_t rows_count, typename... Orders>
constexpr bool orders_cover(const Tvalue_row<Owner> (&rows)[rows_count], const Orders&... orders) {
    const Tvalue_order all[] = {Tvalue_order(orders)...};
    std::size_t named = 0;
    for (const Tvalue_order order : all)
        named += order.size();
    return named == rows_count && std::all_of(std::begin(rows), std::end(rows), [&](const Tvalue_row<Owner>& row) {
               std::size_t seen = 0;
               for (const Tvalue_order order : all)
                   seen += std::count(order.begin(), order.end(), row.name);
               return seen == 1;
           });
}

namespace value_table_detail {

// The row of that name; orders_cover makes sure there is one.
template <typename Owner>
const Tvalue_row<Owner>& row_named(Tvalue_table<Owner> rows, std::string_view name) {
    return *std::find_if(rows.begin(), rows.end(), [&](const Tvalue_row<Owner>& row) { return row.name == name; });
}

inline void read_one(Tvalue_reader& reader, std::string_view name, int32_t& field) { reader.integer(name, field); }
inline void read_one(Tvalue_reader& reader, std::string_view name, bool& field) { reader.boolean(name, field); }
inline void read_one(Tvalue_reader& reader, std::string_view name, std::string& field) { reader.text(name, field); }
inline void write_one(Tvalue_writer& writer, std::string_view name, int32_t value) { writer.integer(name, value); }
inline void write_one(Tvalue_writer& writer, std::string_view name, bool value) { writer.boolean(name, value); }
inline void write_one(Tvalue_writer& writer, std::string_view name, const std::string& value) {
    writer.text(name, value);
}

}  // namespace value_table_detail

// Reads the named values in the order given; the reader stops at the first failure.
template <typename Owner>
void read_values(Tvalue_reader& reader, Owner& owner, std::type_identity_t<Tvalue_table<Owner>> rows,
                 Tvalue_order order) {
    for (const std::string_view name : order)
        std::visit([&](const auto& slot) { value_table_detail::read_one(reader, name, owner.*slot.member); },
                   value_table_detail::row_named(rows, name).slot);
}

// Writes the named values in the order given; the writer stops at the first failure.
template <typename Owner>
void write_values(Tvalue_writer& writer, const Owner& owner, std::type_identity_t<Tvalue_table<Owner>> rows,
                  Tvalue_order order) {
    for (const std::string_view name : order)
        std::visit([&](const auto& slot) { value_table_detail::write_one(writer, name, owner.*slot.member); },
                   value_table_detail::row_named(rows, name).slot);
}

// Puts every row's default into its member.
template <typename Owner>
void set_default_values(Owner& owner, std::type_identity_t<Tvalue_table<Owner>> rows, const Tscreen_size& screen) {
    for (const Tvalue_row<Owner>& row : rows)
        std::visit(
            [&](const auto& slot) {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(slot.fallback)>, Tscreen_rule>)
                    owner.*slot.member = slot.fallback(screen);
                else
                    owner.*slot.member = slot.fallback;
            },
            row.slot);
}
