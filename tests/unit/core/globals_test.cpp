#include <gtest/gtest.h>

#include <stdexcept>

#include "globals_fixture.h"

using namespace logic_test;

namespace {

struct Tsnapshot {
    bool minidisp, status, settings, runtime, io, globals;
    bool operator==(const Tsnapshot&) const = default;
};

Tsnapshot published() {
    return {g_minidisp != nullptr, g_status != nullptr,  g_settings != nullptr,
            g_runtime != nullptr,  g_io_qvp3 != nullptr, g_globals != nullptr};
}

std::ostream& operator<<(std::ostream& o, const Tsnapshot& s) {
    return o << s.minidisp << s.status << s.settings << s.runtime << s.io << s.globals;
}

// A mini display controller that notes what was published when it was made and destroyed.
class Tnoting_minidisp final : public Tminidisp_controller {
public:
    explicit Tnoting_minidisp(Tlog& log) : log_(log) {}
    ~Tnoting_minidisp() override {
        log_.push_back(std::string("minidisp destroyed, settings ") + (g_settings ? "there" : "gone"));
    }
    void hide() override {}
    void show() override {}
    void show_if(uint8_t) override {}
    bool is_shown() const override { return false; }
    void sync_color() override {}
    void sync_values() override {}
    void sync_online_time() override {}
    void sync_autohangup_mark() override {}

private:
    Tlog& log_;
};

// The settings main-window view, noting what was published while the settings load.
class Tnoting_settings_view final : public Tmain_window_settings_view {
public:
    void set_window_geometry(int32_t, int32_t, int32_t, int32_t) override {}
    void set_size_limits(int32_t, int32_t, int32_t, int32_t) override {}
    void set_minidisp_checked(bool) override {}
    void set_showisdn_checked(bool) override {}
    void apply_minidisp_choice() override { seen = published(); }
    Tsnapshot seen{};
};

TEST_F(GlobalsTest, EachObjectIsPublishedOnlyOnceItsConstructionHasFinished) {
    Tsnapshot at_minidisp{};
    Tnoting_settings_view noting_view;
    Tglobals_env env2{.socket = socket, .clock = clock, .app = app, .protection = protection,
                      .open_key_store = env().open_key_store, .status_view = status_view,
                      .traffic_view = traffic_view, .settings_view = noting_view,
                      .server_status_view = server_status_view, .login_dialog = login_dialog,
                      .make_minidisp = [&]() -> std::unique_ptr<Tminidisp_controller> {
                          at_minidisp = published();
                          return std::make_unique<Tnoting_minidisp>(log);
                      }};
    {
        Tglobals globals(env2);
        EXPECT_EQ(at_minidisp, (Tsnapshot{false, false, false, false, false, false}));
        // apply_to_main_window runs inside the settings' construction.
        EXPECT_EQ(noting_view.seen, (Tsnapshot{true, true, false, false, false, false}));
        EXPECT_EQ(published(), (Tsnapshot{true, true, true, true, true, true}));
        EXPECT_EQ(g_globals, &globals);
        EXPECT_EQ(status_view.client_text, "disconnected");
        EXPECT_EQ(status_view.line_text, "closed");
        EXPECT_EQ(socket.opens, 1);
        EXPECT_EQ(only(log, {"box"}), Tlog{}) << "start-up itself reports nothing";
    }
    EXPECT_EQ(published(), (Tsnapshot{false, false, false, false, false, false}));
    // The mini display controller goes first, while the settings still exist.
    EXPECT_EQ(only(log, {"minidisp destroyed"}), Tlog{"minidisp destroyed, settings there"});
    EXPECT_TRUE(std::filesystem::exists(folder.path / "config" / "qvt.toml")) << "the settings were saved";
}

TEST_F(GlobalsTest, AFailingOpenIsIgnored) {
    socket.on_open = [] { throw std::runtime_error("bad address"); };
    Tglobals globals(env());
    EXPECT_EQ(published(), (Tsnapshot{true, true, true, true, true, true}));
    EXPECT_EQ(g_status->client_state(), cs_disconnected);
}

TEST_F(GlobalsTest, TheServerLocationReachesTheSocketBeforeItOpens) {
    std::string address_at_open;
    socket.on_open = [&] { address_at_open = socket.address; };
    Tglobals globals(env());
    EXPECT_EQ(address_at_open, default_server_ip);  // nothing is sent: the fake socket stays closed
    EXPECT_EQ(socket.port, default_server_port);
}

TEST_F(GlobalsTest, TheSocketsEventsReachTheConnectionLogicUntilTeardown) {
    server_accepts();
    {
        Tglobals globals(env());
        EXPECT_EQ(only(log, {"client text", "send"}),
                  (Tlog{"client text disconnected", "client text looking up server IP...",
                        "client text connecting to server...", "client text server found", "send 7"}));
        EXPECT_EQ(socket.events, &globals.connection());
    }
    EXPECT_EQ(socket.events, nullptr);
}

}  // namespace
