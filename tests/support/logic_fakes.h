/*
 * Stands in for the window, dialogs, command queue, key store and application services around the
 * client logic, and builds the packets a server would send it. Most fakes keep the latest state in
 * public fields and append a text entry to a log they hold by reference, so that log must outlive
 * them. Where a fake has a hook, the entry is written first, and whatever the hook logs follows
 * it. The packet builders return plain bytes that a test can feed to Tfake_socket, and sent_name
 * turns bytes going the other way into log entries.
 */
#pragma once
// Recording fakes for the client logic's tests. Every fake writes what happens to it into
// one shared log, so a test can check the order of effects across socket, boxes, state
// changes and view writes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/status_view.h"
#include "platform/app_services.h"
#include "platform/data_protection.h"
#include "platform/key_store.h"
#include "protocol/client_ports.h"
#include "protocol/minidisp_controller.h"
#include "protocol/qvp3.h"
#include "settings/main_window_settings_view.h"
#include "settings/settings.h"
#include "tests/support/fakes.h"

namespace logic_test {

using Tlog = std::vector<std::string>;

// The entries of the log that start with one of the prefixes, in order.
inline Tlog only(const Tlog& log, std::initializer_list<std::string_view> prefixes) {
    // An empty prefix list gives an empty result. Prefixes match plain text, so "send" also picks
    // up "send ack 1007".
    Tlog out;
    for (const auto& e : log)
        for (auto p : prefixes)
            if (std::string_view(e).starts_with(p)) {
                out.push_back(e);
                // Stops at the first matching prefix, so an entry that fits two of them, such as
                // "send" and "send ack", is taken once.
                break;
            }
    return out;
}

inline std::string command_name(Tview_command c) {
    // There is no default case, so a compiler that checks switches over enums can point out an
    // enumerator without a name. The "?" below is left for values outside the enum.
    switch (c) {
    case Tview_command::mn_server_location: return "mn_server_location";
    case Tview_command::mn_client_isdnchannels: return "mn_client_isdnchannels";
    case Tview_command::mn_server_status: return "mn_server_status";
    case Tview_command::mn_server_shutdown: return "mn_server_shutdown";
    case Tview_command::mn_server_connect: return "mn_server_connect";
    case Tview_command::mn_server_disconnect: return "mn_server_disconnect";
    case Tview_command::bt_online: return "bt_online";
    case Tview_command::bt_offline: return "bt_offline";
    }
    return "?";
}

inline std::string color_name(Trgb c) {
    // Tested first because the flag decides by itself; the red, green and blue parts are not
    // looked at for such a colour.
    if (c.desktop_background) return "desktop";
    if (c == colors::yellow) return "yellow";
    if (c == colors::red) return "red";
    if (c == colors::lime) return "lime";
    if (c == colors::blue) return "blue";
    // A colour without a name is written as its parts in decimal, for example "192,192,192".
    return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
}

// The main window as the state machine sees it; keeps the current state of each element.
class Tfake_status_view final : public Tstatus_view {
public:
    // Keeps a reference, not a copy: entries from several fakes land in the same vector in the
    // order of the calls.
    explicit Tfake_status_view(Tlog& log) : log_(log) {}
    void set_enabled(Tview_command c, bool on) override {
        // Setting an element to the state it already has still adds a log entry, so a test can see
        // redundant updates too.
        enabled[c] = on;
        log_.push_back("enable " + command_name(c) + (on ? " on" : " off"));
    }
    void set_client_text(std::string_view t) override {
        client_text = t;
        log_.push_back("client text " + client_text);
    }
    void set_line_text(std::string_view t) override {
        line_text = t;
        log_.push_back("line text " + line_text);
    }
    void set_status_color(Trgb c) override {
        color = c;
        log_.push_back("color " + color_name(c));
    }
    void set_refresh_timer(bool running) override {
        timer = running;
        log_.push_back(running ? "timer start" : "timer stop");
    }
    void set_isdn_channels_mark(bool checked) override {
        isdn_mark = checked;
        log_.push_back(checked ? "isdn mark on" : "isdn mark off");
    }
    // This mark and the next two write no log entry; a test checks them through their fields, and
    // their place among other effects is not recorded.
    void set_autohangup_mark(bool checked) override { autohangup_mark = checked; }
    void set_auto_online_mark(bool checked) override { auto_online_mark = checked; }
    void set_reconnect_mark(bool checked) override { reconnect_mark = checked; }

    // A command that was never set has no entry here, which differs from one that was disabled.
    // Reading with find or at keeps that difference, while operator[] would insert false.
    std::map<Tview_command, bool> enabled;
    // The placeholder tells a text that was never written from one that was set to empty.
    std::string client_text = "(unset)", line_text = "(unset)";
    // Empty until the first call, so "never touched" can be told from any real colour, and
    // likewise for the timer and the ISDN mark below.
    std::optional<Trgb> color;
    std::optional<bool> timer, isdn_mark;
    bool auto_online_mark = false;
    bool reconnect_mark = false;
    bool autohangup_mark = false;

private:
    Tlog& log_;
};

inline std::string label_name(Ttraffic_label l) {
    switch (l) {
    case Ttraffic_label::lb_down: return "lb_down";
    case Ttraffic_label::lb_downl: return "lb_downl";
    case Ttraffic_label::lb_tdown: return "lb_tdown";
    case Ttraffic_label::lb_up: return "lb_up";
    case Ttraffic_label::lb_upl: return "lb_upl";
    case Ttraffic_label::lb_tup: return "lb_tup";
    case Ttraffic_label::lb_calls: return "lb_calls";
    }
    return "?";
}

// Labels and bars keep their last value, while calls grow by one line per append_call. The log
// holds every intermediate value, so a label written twice shows up there twice.
class Tfake_traffic_view final : public Ttraffic_view {
public:
    explicit Tfake_traffic_view(Tlog& log) : log_(log) {}
    void set_label(Ttraffic_label l, std::string_view t) override {
        labels[l] = t;
        log_.push_back(label_name(l) + "=" + std::string(t));
    }
    void set_bar(Ttraffic_bar b, int32_t position) override {
        // Anything other than pb_down is logged as pb_up, so a further bar would need its own name
        // here.
        const std::string name = b == Ttraffic_bar::pb_down ? "pb_down" : "pb_up";
        bars[b] = position;
        log_.push_back(name + "=" + std::to_string(position));
    }
    void set_online_time(std::string_view t) override {
        online_time = t;
        log_.push_back("panel0=" + online_time);
    }
    void append_call(std::string_view line) override {
        calls.emplace_back(line);
        log_.push_back("call+ [" + std::string(line) + "]");
    }
    void select_call(int32_t index) override {
        // The index is stored as given and not compared with the number of calls.
        selected = index;
        log_.push_back("call select " + std::to_string(index));
    }
    // Answers from the lines appended so far, so code that selects the last call by this count
    // gets a consistent index: after three appends it returns 3, and the last line is index 2.
    int32_t call_count() const override { return static_cast<int32_t>(calls.size()); }

    std::map<Ttraffic_label, std::string> labels;
    std::map<Ttraffic_bar, int32_t> bars;
    std::string online_time = "0:00:00";
    std::vector<std::string> calls;
    int32_t selected = -1;

private:
    Tlog& log_;
};

class Tfake_server_status_view final : public Tserver_status_view {
public:
    explicit Tfake_server_status_view(Tlog& log) : log_(log) {}
    void set_label(Tsrvstat_label l, std::string_view t) override {
        // Indexed by the enum's numeric value, so the names must stand in the enumerators' order
        // and cover all of them; value 0 is logged as "lb_regged".
        static constexpr const char* names[] = {"lb_regged", "lb_online", "lb_constatus", "lb_channels"};
        labels[l] = t;
        log_.push_back(std::string(names[static_cast<int>(l)]) + "=" + std::string(t));
    }
    std::map<Tsrvstat_label, std::string> labels;

private:
    Tlog& log_;
};

// Keeps `shown` like the real controller, so hide/show_if calls can be checked.
class Tfake_minidisp final : public Tminidisp_controller {
public:
    explicit Tfake_minidisp(Tlog& log) : log_(log) {}
    ~Tfake_minidisp() override {
        // Runs in the destructor's body, while the fake's members still exist, so a test can
        // notice the moment its owner lets go of it. The destruction itself writes no log entry.
        if (on_destroy) on_destroy();
    }
    void hide() override { log_.push_back("minidisp hide"), shown = false; }
    void show() override { log_.push_back("minidisp show"), shown = true; }
    void show_if(uint8_t flag) override {
        log_.push_back("minidisp show_if " + std::to_string(flag));
        // 0 hides and 1 shows; any other flag leaves `shown` as it was, though the call is still
        // logged. With `shown` true, show_if(2) keeps it true.
        if (flag == 0) shown = false;
        if (flag == 1) shown = true;
    }
    bool is_shown() const override { return shown; }
    void sync_color() override { log_.push_back("minidisp sync_color"); }
    void sync_values() override {
        log_.push_back("minidisp sync_values");
        // Called at the moment of the sync, so a test can capture the values as they stand then
        // rather than after the logic has moved on.
        if (on_sync_values) on_sync_values();
    }
    void sync_online_time() override { log_.push_back("minidisp sync_online_time"); }
    void sync_autohangup_mark() override { log_.push_back("minidisp sync_autohangup_mark"); }
    bool shown = false;
    std::function<void()> on_destroy;
    std::function<void()> on_sync_values;  // what the mini display would read then

private:
    Tlog& log_;
};

// Application services that log every box (and run code "inside" it, as a nested event
// loop would) and hand each process_events call to a test's pump.
class Tlog_app final : public Tapp_services {
public:
    explicit Tlog_app(Tlog& log) : log_(log) {}
    void message_box(std::string_view text, std::string_view caption) override {
        log_.push_back("box [" + std::string(text) + "] " + std::string(caption));
        // The hook is taken out before it runs, so a second box opened from inside it does not
        // start it again. Notices and yes/no boxes leave it in place for the next message_box.
        if (auto f = std::exchange(inside_next_box, nullptr)) f();
    }
    void notice_box(std::string_view text, std::string_view caption) override {
        log_.push_back("notice [" + std::string(text) + "] " + std::string(caption));
    }
    bool ask_yes_no(std::string_view text, std::string_view caption) override {
        log_.push_back("ask [" + std::string(text) + "] " + std::string(caption));
        // Returns at once with the preset answer; to give different answers to successive
        // questions, a test has to change the field in between.
        return answer_yes;
    }
    void process_events(int32_t max_wait_ms) override {
        log_.push_back("process_events " + std::to_string(max_wait_ms));
        // Unlike inside_next_box this hook stays set and runs on every call. A loop in the logic
        // that waits by processing events makes progress through it, since the fake itself neither
        // waits nor delivers anything.
        if (on_process_events) on_process_events(max_wait_ms);
    }
    void bring_to_front() override { log_.push_back("front"); }
    void minimize() override { log_.push_back("minimize"); }
    void restore() override { log_.push_back("restore"); }
    void hide_taskbar_window() override { log_.push_back("hide taskbar"); }
    void quit() override { log_.push_back("quit"); }
    Tscreen_size screen_size() const override { return {1024, 768}; }

    std::function<void()> inside_next_box;
    std::function<void(int32_t)> on_process_events;
    bool answer_yes = true;  // the answer to every yes/no box

private:
    Tlog& log_;
};

// Records commands without carrying them out or removing them: `items` keeps growing in the order
// of the calls until a test clears it.
class Tfake_queue final : public Tcommand_queue {
public:
    explicit Tfake_queue(Tlog& log) : log_(log) {}
    void enqueue(int32_t command, std::unique_ptr<uint8_t[]> payload, int32_t length, Tcommand_origin origin) override {
        log_.push_back("queue " + std::to_string(command));
        std::vector<uint8_t> bytes;
        // The bytes are copied because the payload array is freed when this call returns. A null
        // payload gives an empty vector whatever `length` says; otherwise `length` must not exceed
        // the array.
        if (payload) bytes.assign(payload.get(), payload.get() + length);
        items.push_back({command, std::move(bytes), origin});
        // Comes after the item is stored, so the hook finds it in `items` and may itself enqueue
        // more.
        if (on_enqueue) on_enqueue(command);
    }
    // Just the codes, in queue order, for tests that do not care about payload or origin.
    std::vector<int32_t> commands() const {
        std::vector<int32_t> out;
        for (const auto& i : items)
            out.push_back(i.command);
        return out;
    }
    struct Item {
        int32_t command;
        std::vector<uint8_t> payload;
        Tcommand_origin origin = Tcommand_origin::routine;
    };
    std::vector<Item> items;
    std::function<void(int32_t)> on_enqueue;

private:
    Tlog& log_;
};

// A modal dialog that closes immediately. What the user would have typed is played by on_run,
// which may change the settings it is given; without it they come back untouched.
class Tfake_login_dialog final : public Tlogin_dialog {
public:
    explicit Tfake_login_dialog(Tlog& log) : log_(log) {}
    void run_modal(Tsettings& settings) override {
        log_.push_back("login dialog");
        if (on_run) on_run(settings);
    }
    std::function<void(Tsettings&)> on_run;

private:
    Tlog& log_;
};

// Takes what the settings push to the main window and drops most of it. It has no log, so these
// calls do not appear among the other effects.
class Tfake_settings_view final : public Tmain_window_settings_view {
public:
    void set_window_geometry(int32_t, int32_t, int32_t, int32_t) override {}
    void set_size_limits(int32_t min_h, int32_t max_h, int32_t min_w, int32_t max_w) override {
        // Heights come before widths, in the order of the parameters.
        limits = {min_h, max_h, min_w, max_w};
    }
    void set_minidisp_checked(bool) override {}
    void set_showisdn_checked(bool) override {}
    void apply_minidisp_choice() override {
        if (on_apply_minidisp_choice) on_apply_minidisp_choice();
    }
    std::function<void()> on_apply_minidisp_choice;
    std::array<int32_t, 4> limits{};  // min height, max height, min width, max width
};

// A settings key in memory: a missing value fails its read, as in the real store. Its values
// are its own, or a map of the caller's that outlives it (to reopen the same key later).
class Tmemory_key_store final : public Tkey_store {
public:
    using Tvalue = std::variant<int32_t, bool, std::string>;
    using Tvalues = std::map<std::string, Tvalue, std::less<>>;

    // Binds `values` to the store's own map, which goes away with the store.
    Tmemory_key_store() : values(own_values_) {}
    // Writes go straight into the caller's map, so a second store built on it finds what the first
    // one wrote. own_values_ stays empty in this case.
    explicit Tmemory_key_store(Tvalues& shared) : values(shared) {}

    std::optional<int32_t> read_integer(std::string_view n) override { return find<int32_t>(n); }
    std::optional<bool> read_boolean(std::string_view n) override { return find<bool>(n); }
    std::optional<std::string> read_text(std::string_view n) override {
        auto v = find<std::string>(n);
        // Text reads do not fail: a missing name, or a value of another type, gives an empty
        // string. To tell missing from empty, use has_value.
        return v ? v : std::optional<std::string>(std::string());
    }
    bool write_integer(std::string_view n, int32_t v) override { return put(n, v); }
    bool write_boolean(std::string_view n, bool v) override { return put(n, v); }
    // The explicit string is needed because a string_view does not convert to one implicitly, and
    // so not to the variant either.
    bool write_text(std::string_view n, std::string_view v) override { return put(n, std::string(v)); }
    bool delete_value(std::string_view n) override {
        values.erase(std::string(n));
        // Deleting a name that is not there also counts as success.
        return true;
    }
    bool has_value(std::string_view n) override { return values.find(n) != values.end(); }

private:
    Tvalues own_values_;  // declared before `values`, which may refer to it

public:
    Tvalues& values;

private:
    template <typename T>
    std::optional<T> find(std::string_view n) const {
        // The map's transparent comparison lets a string_view be looked up without building a
        // string first.
        auto it = values.find(n);
        // The stored type must match exactly: 1 written as an integer is not found by
        // read_boolean, just as if it were missing.
        if (it == values.end() || !std::holds_alternative<T>(it->second)) return std::nullopt;
        return std::get<T>(it->second);
    }
    bool put(std::string_view n, Tvalue v) {
        // Replaces an earlier value together with its type, so a name written as text and then as
        // a boolean is a boolean from then on.
        values[std::string(n)] = std::move(v);
        return true;
    }
};

// Protection that marks the secret instead of hiding it (enough where nothing is stored).
// "lost:..." has the protected form but never opens, as under a key that is gone.
class Tplain_protection final : public Tdata_protection {
public:
    // Succeeds for any input, the empty one included: "abc" becomes "p:abc" and "" becomes "p:".
    std::optional<std::string> protect(std::string_view s) override { return "p:" + std::string(s); }
    std::optional<std::string> unprotect(std::string_view s) override {
        // This is where "lost:abc" fails although looks_protected accepts it, which gives tests a
        // secret that is recognised but cannot be opened. Plain text without a prefix fails as
        // well.
        if (!s.starts_with("p:")) return std::nullopt;
        return std::string(s.substr(2));
    }
    bool looks_protected(std::string_view s) const override { return s.starts_with("p:") || s.starts_with("lost:"); }
};

// The real settings on a key in memory. The socket is made idle while they load, so that it
// takes their server location, and is active again afterwards.
class Tmemory_settings {
public:
    Tmemory_settings(Tapp_services& app, Tfake_socket& socket) {
        // Tfake_socket refuses set_address, set_host and set_port while it is active, so this must
        // come before the settings are built.
        socket.active = false;
        // The key store is new and empty, so each instance starts without saved values.
        settings = std::make_unique<Tsettings>(std::make_unique<Tmemory_key_store>(), protection, app, socket, view);
        // Set to true whatever it was before; a test that needs an idle socket has to clear it
        // after this constructor.
        socket.active = true;
    }
    Tsettings* operator->() { return settings.get(); }
    Tsettings& operator*() { return *settings; }

private:
    Tplain_protection protection;
    Tfake_settings_view view;
    // Declared after `protection` and `view`, which are handed to it: they are built before it and
    // destroyed after it.
    std::unique_ptr<Tsettings> settings;
};

// --- packets from the server ------------------------------------------------------------

struct Tstatus_fields {
    // With 0 here the packet is marked as carrying no status, whatever the fields below say;
    // status_of sets it to 1.
    uint32_t has_status = 0;
    uint32_t client_state = 0;
    uint32_t line_no = 1;
    uint32_t line_state = 0;
    int32_t channels = 0;
};

// A zeroed server packet of the size its code gives, with the header's status fields.
inline qvp3_test::Twire server_packet(int32_t code, Tstatus_fields s = {}) {
    // The header is written through a bare pointer that knows no length, so `code` must be one for
    // which size_of covers at least the whole header. Payload bytes stay zero until a caller fills
    // them.
    qvp3_test::Twire p(static_cast<size_t>(Tqvp3_supp::size_of(code)), 0);
    const qvp3::Theader_view<uint8_t> h(p.data());
    h.set_magic(qvp3::magic);
    h.set_version(qvp3::version);
    h.set_command(code);
    h.set_has_status(s.has_status);
    h.set_client_state(s.client_state);
    h.set_line_no(s.line_no);
    h.set_line_state(s.line_state);
    h.set_channels(s.channels);
    return p;
}

inline Tstatus_fields status_of(uint32_t client, uint32_t line, int32_t channels = 1) {
    // Filled by position, so the order must follow Tstatus_fields. status_of(3, 2) gives
    // has_status 1, client state 3, line number 1, line state 2 and one channel.
    return {1, client, 1, line, channels};
}

inline qvp3_test::Twire traffic_packet(const Ttraffic_figures& f, Tstatus_fields s = {}) {
    auto p = server_packet(cmd_traffic, s);
    // The view writes directly into p's bytes, so p must not be resized while it is in use.
    const auto t = qvp3::Tpayload_view<uint8_t>(p.data()).traffic();
    t.set_down_rate(f.down_rate);
    t.set_down_rate_l(f.down_rate_l);
    t.set_down_bytes(f.down_bytes);
    t.set_up_rate(f.up_rate);
    t.set_up_rate_l(f.up_rate_l);
    t.set_up_bytes(f.up_bytes);
    t.set_online_secs(f.online_secs);
    return p;
}

inline qvp3_test::Twire login_request_packet(uint32_t encryption, Tstatus_fields s = {}) {
    // Starts from the common builder, so a status can travel in the same packet as the request.
    auto p = server_packet(cmd_login_request, s);
    qvp3::Tpayload_view<uint8_t>(p.data()).login_request().set_encryption(encryption);
    return p;
}

inline qvp3_test::Twire ack_packet(int32_t code) {
    // Built with the default fields, so an acknowledgement made here carries no status.
    auto p = server_packet(cmd_ack);
    qvp3::Tpayload_view<uint8_t>(p.data()).ack().set_acked_command(code);
    return p;
}

// The 40-byte payload of cmd_login as the server must see it.
inline std::vector<uint8_t> login_record_bytes(uint32_t encryption, std::string_view name, std::string_view password) {
    // The zero fill supplies the padding after a shorter name or password. The encryption takes
    // bytes 0 to 3, the name starts at 4 and the password at 21, which leaves 17 bytes for the
    // name and 19 for the password. The copies do not check this, so callers must stay within it.
    std::vector<uint8_t> r(40, 0);
    qvp3::store_u32(r.data(), encryption);
    std::copy(name.begin(), name.end(), r.begin() + 4);
    std::copy(password.begin(), password.end(), r.begin() + 21);
    return r;
}

// What a sent packet was, for the log: "send 7", or "send ack 1007".
inline std::string sent_name(std::span<const uint8_t> bytes) {
    // Anything shorter than 32 bytes is not read at all. The command sits at offset 8 and the
    // payload begins at 32.
    if (bytes.size() < 32) return "send ?";
    const int32_t command = qvp3::load_i32(bytes.data() + 8);
    // The acknowledged code needs four more bytes, hence 36. A cmd_ack packet with 1007 at offset
    // 32 gives "send ack 1007"; a shorter one falls through and is logged under cmd_ack's own
    // number.
    if (command == cmd_ack && bytes.size() >= 36)
        return "send ack " + std::to_string(qvp3::load_i32(bytes.data() + 32));
    return "send " + std::to_string(command);
}

}  // namespace logic_test
