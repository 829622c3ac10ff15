#pragma once
// Reading and writing one settings group value by value in its fixed order: the first
// read or write that fails stops the rest (the load and save conventions of every group).

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/key_store.h"

class Tvalue_reader {
public:
    explicit Tvalue_reader(Tkey_store& store) : store(store) {}

    void integer(std::string_view name, int32_t& field) {
        take(
            name, [&] { return store.read_integer(name); }, field);
    }
    void boolean(std::string_view name, bool& field) {
        take(
            name, [&] { return store.read_boolean(name); }, field);
    }
    void text(std::string_view name, std::string& field) {
        take(
            name, [&] { return store.read_text(name); }, field);
    }
    bool ok() const { return all_read; }
    // The value whose read failed because it is stored with another kind; empty when the
    // read failed on a missing value, or none failed.
    const std::string& wrongly_typed() const { return wrong; }

private:
    template <typename Read, typename Field>
    void take(std::string_view name, Read&& read, Field& field) {
        if (!all_read) return;  // reading stops at the first failure
        auto value = read();
        if (value) {
            field = std::move(*value);
            return;
        }
        all_read = false;
        if (store.has_value(name)) wrong = std::string(name);
    }

    Tkey_store& store;
    bool all_read = true;
    std::string wrong;
};

// The writes of one save reach the store together, as one change, when finish() runs (or
// the writer goes); what was written before a failed write is still made.
class Tvalue_writer {
public:
    explicit Tvalue_writer(Tkey_store& store) : store(store) { store.begin_changes(); }
    ~Tvalue_writer() { finish(); }
    Tvalue_writer(const Tvalue_writer&) = delete;
    Tvalue_writer& operator=(const Tvalue_writer&) = delete;

    void integer(std::string_view name, int32_t v) {
        go([&] { return store.write_integer(name, v); });
    }
    void boolean(std::string_view name, bool v) {
        go([&] { return store.write_boolean(name, v); });
    }
    void text(std::string_view name, std::string_view v) {
        go([&] { return store.write_text(name, v); });
    }
    void remove(std::string_view name) {
        go([&] { return store.delete_value(name); });
    }
    // Counts as a failed write (for a value that could not be prepared).
    void fail() { all_written = false; }
    bool ok() const { return all_written; }
    // Makes the collected writes; true when every write succeeded and reached the store.
    bool finish() {
        if (!finished) {
            finished = true;
            stored = store.end_changes();
        }
        return all_written && stored;
    }

private:
    template <typename Write>
    void go(Write&& write) {
        if (all_written) all_written = write();
    }

    Tkey_store& store;
    bool all_written = true;
    bool finished = false;
    bool stored = false;
};

// What a group's failed load leaves for the message at start: the value that was stored
// with the wrong kind, and where the settings were copied before the group's defaults
// replaced them. A missing value falls back without a word and without a copy.
struct Tfall_back {
    std::string value;
    std::string copy;  // empty: no copy could be made
};

// To be called after a failed load, before the group writes its defaults.
inline Tfall_back prepare_fall_back(Tkey_store& store, const Tvalue_reader& reader) {
    if (reader.wrongly_typed().empty()) return {};
    return {reader.wrongly_typed(), store.keep_copy()};
}

// Ends a group's load the same way for every group: all read, or note what fell back and
// write the group's defaults in its place. Returns whether every value was read.
template <typename Group>
bool finish_load(Tkey_store& store, const Tvalue_reader& reader, Group& group) {
    group.fall_back = {};
    if (reader.ok()) return true;
    group.fall_back = prepare_fall_back(store, reader);
    group.set_defaults();
    group.save();
    return false;
}
