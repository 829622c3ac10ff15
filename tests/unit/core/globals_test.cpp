/*
 * Builds and destroys the composition root on the fixture's fakes and checks what the rest of the
 * program can see at each moment. The shared state is the set of g_ pointers, which are filled in
 * during construction and must be null again after teardown or a failed start. Since the
 * constructor also opens the socket, each test installs its hooks on the fakes or in the
 * environment first and then creates Tglobals in a scope of its own where the teardown matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "globals_fixture.h"

using namespace logic_test;

namespace {

// Compared as a whole and filled by position, so the order of the fields must match the braces in
// published() and in the expectations.
struct Tsnapshot {
    bool minidisp, status, settings, runtime, io, globals;
    bool operator==(const Tsnapshot&) const = default;
};

Tsnapshot published() {
    return {g_minidisp != nullptr, g_status != nullptr,  g_settings != nullptr,
            g_runtime != nullptr,  g_io_qvp3 != nullptr, g_globals != nullptr};
}

// Lets a failed comparison print six digits in field order, for example 110000 for the moment when
// only the mini display and the status are published.
std::ostream& operator<<(std::ostream& o, const Tsnapshot& s) {
    return o << s.minidisp << s.status << s.settings << s.runtime << s.io << s.globals;
}

TEST_F(GlobalsTest, EachObjectIsPublishedOnlyOnceItsConstructionHasFinished) {
    Tsnapshot at_minidisp{}, at_apply{};
    std::string settings_at_minidisp_destruction;
    settings_view.on_apply_minidisp_choice = [&] { at_apply = published(); };
    auto e = env();
    e.make_minidisp = [&]() -> std::unique_ptr<Tminidisp_controller> {
        at_minidisp = published();
        auto minidisp = std::make_unique<Tfake_minidisp>(log);
        // Looks at g_settings at the moment the controller is destroyed, which can't be seen from
        // outside once the scope has ended.
        minidisp->on_destroy = [&] { settings_at_minidisp_destruction = g_settings ? "there" : "gone"; };
        return minidisp;
    };
    {
        Tglobals globals(e);
        // The factory runs before anything is published, so code in it must not rely on a g_
        // pointer, not even its own.
        EXPECT_EQ(at_minidisp, (Tsnapshot{false, false, false, false, false, false}));
        // apply_to_main_window runs inside the settings' construction.
        EXPECT_EQ(at_apply, (Tsnapshot{true, true, false, false, false, false}));
        EXPECT_EQ(published(), (Tsnapshot{true, true, true, true, true, true}));
        EXPECT_EQ(g_globals, &globals);
        EXPECT_EQ(status_view.client_text, "disconnected");
        EXPECT_EQ(status_view.line_text, "closed");
        EXPECT_EQ(socket.opens, 1);
        EXPECT_EQ(only(log, {"box"}), Tlog{}) << "start-up itself reports nothing";
    }
    EXPECT_EQ(published(), (Tsnapshot{false, false, false, false, false, false}));
    // The mini display controller goes first, while the settings still exist.
    EXPECT_EQ(settings_at_minidisp_destruction, "there");
    EXPECT_TRUE(std::filesystem::exists(folder.path / "config" / "qvt.toml")) << "the settings were saved";
}

TEST_F(GlobalsTest, ASettingsFileThatCouldNotBeUsedIsToldInANoticeBeforeTheSocketOpens) {
    const auto config = folder.path / "config";
    std::filesystem::create_directories(config);
    // An address without quotes is no valid TOML value, so parsing fails on the second line, which
    // is the line number the notice has to name.
    std::ofstream(config / "qvt.toml") << "[SOFTWARE.Quorvel.DADivuz]\nip = 127.0.0.1\n";
    socket.on_open = [&] { log.push_back("open"); };
    Tglobals globals(env());
    // A notice: a box waiting for OK would hold the connection back until somebody answers.
    const Tlog seen = only(log, {"box", "notice", "open"});
    // Stops the test here on a wrong count, because the checks below index both entries.
    ASSERT_EQ(seen.size(), 2u) << testing::PrintToString(seen);
    EXPECT_TRUE(seen[0].starts_with("notice [The settings file " + (config / "qvt.toml").string())) << seen[0];
    EXPECT_NE(seen[0].find("line 2"), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find((config / "qvt.toml.broken").string()), std::string::npos) << seen[0];
    EXPECT_TRUE(seen[0].ends_with("] Settings file")) << seen[0];
    EXPECT_EQ(seen[1], "open");
}

TEST_F(GlobalsTest, AFailingOpenIsIgnored) {
    socket.on_open = [] { throw std::runtime_error("bad address"); };
    Tglobals globals(env());
    EXPECT_EQ(published(), (Tsnapshot{true, true, true, true, true, true}));
    EXPECT_EQ(g_status->client_state(), cs_disconnected);
}

TEST_F(GlobalsTest, AFailedStartLeavesNothingPublished) {
    auto e = env();
    // No destructor runs for an object whose constructor throws, so anything published by then has
    // to be withdrawn as its parts are cleaned up.
    e.open_key_store = []() -> std::unique_ptr<Tkey_store> { throw std::runtime_error("no home folder"); };
    EXPECT_THROW(Tglobals globals(e), std::runtime_error);
    EXPECT_EQ(published(), (Tsnapshot{false, false, false, false, false, false}));
    EXPECT_EQ(socket.opens, 0);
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
    // The socket outlives the globals, so a pointer left here would lead its next event into a
    // destroyed object.
    EXPECT_EQ(socket.events, nullptr);
}

}  // namespace
