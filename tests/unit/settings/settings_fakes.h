/*
 * Lets the settings tests watch what the settings do without a real window or dialog. The store
 * wrapper hands each call to the store it owns and notes reads, writes, deletes and group ends in
 * a log that the test holds. The view fakes keep what they are given in public fields, which a
 * test can fill beforehand or look at afterwards. The file helpers read and write whole files as
 * raw bytes, past any store.
 */
#pragma once
// Fakes for the settings tests: a temporary settings folder, a store wrapper that records
// every operation, and the views that the main window and the two dialogs implement.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/key_store.h"
#include "settings/client_config_view.h"
#include "settings/main_window_settings_view.h"
#include "settings/server_config_view.h"

namespace fs = std::filesystem;

// A fresh folder below the test's temporary folder, removed afterwards.
class Ttemp_folder {
public:
    Ttemp_folder() {
        // mkdtemp replaces the six X in place, so it needs a string that it may change.
        std::string pattern = (fs::path(testing::TempDir()) / "qvt-settings-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~Ttemp_folder() {
        // With an error_code nothing here throws, which a destructor must not do; a removal that
        // fails goes unnoticed.
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A file that is missing or cannot be opened gives "", so compare with a non-empty text to prove
// that a file exists.
inline std::string file_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the old content but creates no folders, so the parent must exist. The unnamed stream is
// closed at the end of the statement, and the text can be read back at once.
inline void put_file(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Passes every operation on to a real store and writes "<op> <name>" into a shared log.
class Trecording_store final : public Tkey_store {
public:
    // Takes over the inner store but keeps only a reference to the log, which must live longer
    // than the recorder.
    Trecording_store(std::unique_ptr<Tkey_store> inner, std::vector<std::string>& log)
        : inner(std::move(inner)), log(log) {}

    // The inner call is an argument of note(), so it has finished before its entry is logged, and
    // a failed operation leaves an entry as well.
    std::optional<int32_t> read_integer(std::string_view n) override { return note("read", n, inner->read_integer(n)); }
    std::optional<bool> read_boolean(std::string_view n) override { return note("read", n, inner->read_boolean(n)); }
    std::optional<std::string> read_text(std::string_view n) override { return note("read", n, inner->read_text(n)); }
    bool write_integer(std::string_view n, int32_t v) override { return note("write", n, inner->write_integer(n, v)); }
    bool write_boolean(std::string_view n, bool v) override { return note("write", n, inner->write_boolean(n, v)); }
    bool write_text(std::string_view n, std::string_view v) override {
        return note("write", n, inner->write_text(n, v));
    }
    bool delete_value(std::string_view n) override { return note("delete", n, inner->delete_value(n)); }
    // Not logged, and neither is begin_changes(), so tests that compare the whole log need not
    // expect them.
    bool has_value(std::string_view n) override { return inner->has_value(n); }
    void begin_changes() override { inner->begin_changes(); }
    bool end_changes() override {
        // Logged at each end of a group, before the store decides whether the file needs a new
        // version. To count real replaces, use the store's hook instead.
        log.push_back("replace");
        return inner->end_changes();
    }
    std::string location() const override { return inner->location(); }
    std::string opening_problem() const override { return inner->opening_problem(); }
    std::string keep_copy() override { return inner->keep_copy(); }

private:
    // Returns the result untouched, so the caller sees what the inner store answered.
    template <typename T>
    T note(const char* op, std::string_view name, T result) {
        log.push_back(std::string(op) + " " + std::string(name));
        return result;
    }

    std::unique_ptr<Tkey_store> inner;
    std::vector<std::string>& log;
};

// Keeps the latest values and also the order of the calls, because a test checks the sequence as
// well as the outcome.
class Tfake_main_window final : public Tmain_window_settings_view {
public:
    void set_window_geometry(int32_t top, int32_t left, int32_t height, int32_t width) override {
        geometry = {top, left, height, width};
        calls.push_back("geometry");
    }
    void set_size_limits(int32_t min_h, int32_t max_h, int32_t min_w, int32_t max_w) override {
        limits = {min_h, max_h, min_w, max_w};
        calls.push_back("limits");
    }
    void set_minidisp_checked(bool c) override {
        minidisp_checked = c;
        calls.push_back("minidisp_checked");
    }
    void set_showisdn_checked(bool c) override {
        showisdn_checked = c;
        calls.push_back("showisdn_checked");
    }
    void apply_minidisp_choice() override { calls.push_back("apply_minidisp_choice"); }

    Tgeometry geometry;
    std::vector<int32_t> limits;  // min height, max height, min width, max width
    bool minidisp_checked = false, showisdn_checked = false;
    std::vector<std::string> calls;
};

class Tfake_client_config final : public Tclient_config_view {
public:
    // An edit that was never set reads as empty; at() alone would throw for it.
    std::string text(Tclientcfg_edit e) const override { return texts.count(e) ? texts.at(e) : ""; }
    void set_text(Tclientcfg_edit e, std::string_view t) override { texts[e] = std::string(t); }
    bool checked(Tclientcfg_check b) const override { return checks.count(b) && checks.at(b); }
    void set_checked(Tclientcfg_check b, bool c) override { checks[b] = c; }
    // One flag stands for both radio buttons, so exactly one of them is selected at any time.
    bool selected(Tclientcfg_radio r) const override {
        return r == Tclientcfg_radio::rb_pwd_save ? save_selected : !save_selected;
    }
    void select(Tclientcfg_radio r) override {
        save_selected = r == Tclientcfg_radio::rb_pwd_save;
        // The password edit follows the choice, as a side effect of select().
        passwd_enabled = save_selected;
    }
    void focus(Tclientcfg_edit e) override { focused.push_back(e); }
    Tgeometry geometry() const override { return geom; }
    void set_geometry(const Tgeometry& g) override { geom = g; }

    std::map<Tclientcfg_edit, std::string> texts;
    std::map<Tclientcfg_check, bool> checks;
    bool save_selected = false;
    // Starts true although save_selected starts false; the two agree only after the first
    // select().
    bool passwd_enabled = true;
    std::vector<Tclientcfg_edit> focused;
    Tgeometry geom;
};

class Tfake_server_config final : public Tserver_config_view {
public:
    std::string text(Tsrvcfg_edit e) const override { return texts.count(e) ? texts.at(e) : ""; }
    void set_text(Tsrvcfg_edit e, std::string_view t) override { texts[e] = std::string(t); }
    void set_enabled(Tsrvcfg_edit e, bool on) override { enabled[e] = on; }
    void focus(Tsrvcfg_edit e) override { focused.push_back(e); }
    // Each button has its own flag here, unlike in the client dialog, so both can be on or both
    // off.
    bool selected(Tsrvcfg_radio r) const override { return radios.count(r) && radios.at(r); }
    void set_selected(Tsrvcfg_radio r, bool on) override { radios[r] = on; }
    // Fixed at -1, whatever the test does before.
    int32_t selected_item_index() const override { return -1; }
    Tgeometry geometry() const override { return geom; }
    void set_geometry(const Tgeometry& g) override { geom = g; }

    std::map<Tsrvcfg_edit, std::string> texts;
    std::map<Tsrvcfg_edit, bool> enabled;
    std::map<Tsrvcfg_radio, bool> radios;
    std::vector<Tsrvcfg_edit> focused;
    Tgeometry geom;
};
