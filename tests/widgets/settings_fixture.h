#pragma once
// Real settings objects over an in-memory key, for the dialog tests: the dialogs' checks
// and messages belong to the settings, so the tests run them for real.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "settings/tsettings.h"
#include "tests/support/fakes.h"

class Tmemory_key final : public Tkey_store {
public:
    using Tvalue = std::variant<int32_t, bool, std::string>;
    explicit Tmemory_key(std::map<std::string, Tvalue>& values) : values(values) {}

    std::optional<int32_t> read_integer(std::string_view name) override { return read<int32_t>(name); }
    std::optional<bool> read_boolean(std::string_view name) override { return read<bool>(name); }
    std::optional<std::string> read_text(std::string_view name) override
    {
        if (!values.contains(std::string(name))) return std::string();
        return read<std::string>(name);
    }
    bool write_integer(std::string_view name, int32_t v) override { return write(name, v); }
    bool write_boolean(std::string_view name, bool v) override { return write(name, v); }
    bool write_text(std::string_view name, std::string_view v) override { return write(name, std::string(v)); }
    bool delete_value(std::string_view name) override { return values.erase(std::string(name)), true; }

private:
    template <class T>
    std::optional<T> read(std::string_view name)
    {
        auto it = values.find(std::string(name));
        if (it == values.end() || !std::holds_alternative<T>(it->second)) return std::nullopt;
        return std::get<T>(it->second);
    }
    bool write(std::string_view name, Tvalue v) { return values[std::string(name)] = std::move(v), true; }
    std::map<std::string, Tvalue>& values;
};

class Tplain_protection final : public Tdata_protection {
public:
    std::optional<std::string> protect(std::string_view s) override { return "p:" + std::string(s); }
    std::optional<std::string> unprotect(std::string_view s) override
    {
        if (!s.starts_with("p:")) return std::nullopt;
        return std::string(s.substr(2));
    }
};

class Tfake_main_settings final : public Tmain_window_settings_view {
public:
    void set_window_geometry(int32_t, int32_t, int32_t, int32_t) override {}
    void set_size_limits(int32_t min_h, int32_t max_h, int32_t min_w, int32_t max_w) override
    {
        limits = {min_h, max_h, min_w, max_w};
    }
    void set_minidisp_checked(bool) override {}
    void set_showisdn_checked(bool) override {}
    void apply_minidisp_choice() override {}
    std::array<int32_t, 4> limits{};
};

// Everything a Tsettings needs; the values live in `stored` across runs of the settings.
struct Tsettings_rig {
    Tsettings_rig() { socket.active = false; }
    std::unique_ptr<Tsettings> open()
    {
        return std::make_unique<Tsettings>(std::make_unique<Tmemory_key>(stored), protection, app,
                                           socket, main_window);
    }
    std::map<std::string, Tmemory_key::Tvalue> stored;
    Tplain_protection protection;
    Tfake_app app;
    Tfake_socket socket;
    Tfake_main_settings main_window;
};

// Runs `act` once the next modal dialog is open (inside its exec), bounded: after
// `tries` polls without one it gives up, so that no test can hang on a modal loop.
inline void when_modal(std::function<void(QWidget*)> act, int tries = 200)
{
    QTimer::singleShot(5, [act = std::move(act), tries]() mutable {
        if (QWidget* modal = QApplication::activeModalWidget())
            act(modal);
        else if (tries > 0)
            when_modal(std::move(act), tries - 1);
    });
}
