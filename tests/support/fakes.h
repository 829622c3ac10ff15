#pragma once
// Fakes of the platform interfaces for the Qt-free tests: a socket that records what is
// sent and hands out scripted chunks, a settable clock, and application services that
// record boxes and can run code while a box is "open" (to reproduce re-entry).

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_services.h"
#include "platform/client_socket.h"
#include "platform/clock.h"
#include "tests/support/qvp3_print.h"

class Tfake_clock final : public Tclock {
public:
    int64_t now_seconds() const override { return now; }
    int64_t now = 1000;
};

class Tfake_socket final : public Tclient_socket {
public:
    // --- scripting ---
    // Bytes waiting to be received; each receive hands out at most one chunk (or the part
    // of it that fits), like a socket that got them in separate segments.
    void push_chunk(std::vector<uint8_t> bytes) { chunks.push_back(std::move(bytes)); }
    qvp3_test::Twire take_sent() { return std::exchange(sent, {}); }

    // --- Tclient_socket ---
    bool set_address(std::string_view a) override { return !active && (address = a, true); }
    bool set_host(std::string_view h) override { return !active && (host = h, true); }
    bool set_port(int32_t p) override { return !active && (port = p, true); }
    bool is_active() const override { return active; }
    void open() override {
        ++opens;
        if (on_open) on_open();
    }
    void close() override {
        ++closes;
        if (!active) return;
        active = false;
        connected = false;
        if (events) events->on_disconnect();
    }
    int32_t receive(std::span<uint8_t> into) override {
        ++receives;
        if (chunks.empty() || into.empty()) return 0;
        auto& front = chunks.front();
        const size_t n = std::min(front.size(), into.size());
        std::copy_n(front.begin(), n, into.begin());
        front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(n));
        if (front.empty()) chunks.pop_front();
        return static_cast<int32_t>(n);
    }
    int32_t send(std::span<const uint8_t> bytes) override {
        ++sends;
        if (!connected || fail_sends) return 0;
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        packets.emplace_back(bytes.begin(), bytes.end());
        if (on_send) on_send(bytes);
        return static_cast<int32_t>(bytes.size());
    }
    void set_events(Tsocket_events* e) override { events = e; }

    // --- state, open for tests to read and set ---
    bool active = true;     // a connection is open or being opened
    bool connected = true;  // sends succeed
    bool fail_sends = false;
    std::string address, host;
    int32_t port = 0;
    int opens = 0, closes = 0, receives = 0, sends = 0;
    std::deque<std::vector<uint8_t>> chunks;
    qvp3_test::Twire sent;                  // every byte sent, in order
    std::vector<qvp3_test::Twire> packets;  // each successful send on its own
    Tsocket_events* events = nullptr;
    std::function<void()> on_open;
    std::function<void(std::span<const uint8_t>)> on_send;
};

class Tfake_app final : public Tapp_services {
public:
    struct Box {
        std::string text, caption;
        bool yes_no = false;
    };

    void message_box(std::string_view text, std::string_view caption) override {
        boxes.push_back({std::string(text), std::string(caption), false});
        run_inside_box();
    }
    void notice_box(std::string_view text, std::string_view caption) override {
        notices.push_back({std::string(text), std::string(caption), false});
    }
    bool ask_yes_no(std::string_view text, std::string_view caption) override {
        boxes.push_back({std::string(text), std::string(caption), true});
        run_inside_box();
        return answer_yes;
    }
    void process_events(int32_t max_wait_ms) override {
        ++process_calls;
        if (on_process_events) on_process_events(max_wait_ms);
    }
    void bring_to_front() override { ++front_calls; }
    void minimize() override { ++minimize_calls; }
    void restore() override { ++restore_calls; }
    void hide_taskbar_window() override { ++hide_taskbar_calls; }
    void quit() override { ++quit_calls; }
    Tscreen_size screen_size() const override { return screen; }

    std::vector<Box> boxes;
    std::vector<Box> notices;  // boxes without a nested loop
    // Runs while the next box is "open" (a nested event loop), then is cleared.
    std::function<void()> inside_next_box;
    std::function<void(int32_t)> on_process_events;
    bool answer_yes = true;
    int process_calls = 0, front_calls = 0, minimize_calls = 0, restore_calls = 0, hide_taskbar_calls = 0;
    int quit_calls = 0;
    Tscreen_size screen{1024, 768};

private:
    void run_inside_box() {
        if (auto f = std::exchange(inside_next_box, nullptr)) f();
    }
};
