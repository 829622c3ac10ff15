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

    void integer(std::string_view name, int32_t& field) { take([&] { return store.read_integer(name); }, field); }
    void boolean(std::string_view name, bool& field) { take([&] { return store.read_boolean(name); }, field); }
    void text(std::string_view name, std::string& field) { take([&] { return store.read_text(name); }, field); }
    bool ok() const { return all_read; }

private:
    template <typename Read, typename Field>
    void take(Read&& read, Field& field) {
        if (!all_read) return;  // reading stops at the first failure
        auto value = read();
        if (value) field = std::move(*value);
        else all_read = false;
    }

    Tkey_store& store;
    bool all_read = true;
};

class Tvalue_writer {
public:
    explicit Tvalue_writer(Tkey_store& store) : store(store) {}

    void integer(std::string_view name, int32_t v) { go([&] { return store.write_integer(name, v); }); }
    void boolean(std::string_view name, bool v) { go([&] { return store.write_boolean(name, v); }); }
    void text(std::string_view name, std::string_view v) { go([&] { return store.write_text(name, v); }); }
    void remove(std::string_view name) { go([&] { return store.delete_value(name); }); }
    // Counts as a failed write (for a value that could not be prepared).
    void fail() { all_written = false; }
    bool ok() const { return all_written; }

private:
    template <typename Write>
    void go(Write&& write) {
        if (all_written) all_written = write();
    }

    Tkey_store& store;
    bool all_written = true;
};
