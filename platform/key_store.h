#pragma once
// The open settings key: named values of three kinds (integer, boolean, text) in one key
// of the per-user store. Opening is the construction of an implementation and closing its
// destruction; a key that could not be opened makes every later read and write fail.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Tkey_store {
public:
    virtual ~Tkey_store() = default;

    // Empty when the value is missing or stored as another kind (an integer outside the
    // 32-bit signed range included).
    virtual std::optional<int32_t> read_integer(std::string_view name) = 0;
    // Stored as a boolean, or as an integer where non-zero is true; fails like read_integer.
    virtual std::optional<bool> read_boolean(std::string_view name) = 0;
    // A missing value reads as empty text; empty only when stored as another kind.
    virtual std::optional<std::string> read_text(std::string_view name) = 0;
    // True when the value is there, of whatever kind: tells a wrongly typed value from a
    // missing one.
    virtual bool has_value(std::string_view name) = 0;

    // Create or replace the value and make it durable; false when the key cannot be written.
    virtual bool write_integer(std::string_view name, int32_t value) = 0;
    virtual bool write_boolean(std::string_view name, bool value) = 0;
    virtual bool write_text(std::string_view name, std::string_view value) = 0;
    // Removes the value; a value that does not exist is no failure.
    virtual bool delete_value(std::string_view name) = 0;

    // The writes and deletes between begin_changes and end_changes reach the store together,
    // in one step, at end_changes; until then each only reports whether it can be made.
    // end_changes is false when that step failed, and then none of them was made. A store
    // whose every write is durable on its own needs neither.
    virtual void begin_changes() {}
    virtual bool end_changes() { return true; }

    // For the user: where the key is kept (empty: nowhere to name), and what went wrong
    // when it was opened, as whole sentences (empty: nothing did).
    virtual std::string location() const { return {}; }
    virtual std::string opening_problem() const { return {}; }
    // Keeps a copy of what the key holds now, before a group's stored values are replaced
    // by its defaults. Where the copy is; empty when none could be made. Only the first
    // call of a run copies: later ones name that same copy.
    virtual std::string keep_copy() { return {}; }
};
