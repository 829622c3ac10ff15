// The main window's rules on a recording view and surroundings: the command each handler
// queues, the mini display choice, the resize, the teardown, and the application's
// minimize, restore and first activation, each with its effects in their order.

#include "core/main_window_rules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "protocol/client_states.h"
#include "settings/settings.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"

using namespace logic_test;

namespace {

std::string on_off(bool on) { return on ? "on" : "off"; }
// Used both by the fake surroundings and by the expectations, so the two can't drift apart in
// wording.
std::string queued(int32_t command) { return "queue " + std::to_string(command); }

// The getters return the public fields, which a test sets freely. The setters for the marks write
// the field as well as the log, so a second click sees the result of the first. The log is shared
// with the fake surroundings, which makes the order of effects across both checkable.
class Tfake_main_view final : public Tmain_window_view {
public:
    explicit Tfake_main_view(Tlog& log) : log_(log) {}
    int32_t outer_width() const override { return width; }
    int32_t outer_height() const override { return height; }
    int32_t window_left() const override { return left; }
    int32_t window_top() const override { return top; }
    void layout_status_panels(int32_t panel1, int32_t panel2) override {
        log_.push_back("panels " + std::to_string(panel1) + " " + std::to_string(panel2));
    }
    void focus_rule() override { log_.push_back("focus rule"); }
    bool minidisp_checked() const override { return minidisp; }
    // The assignment inside the call updates the field and hands the new value to the log in one
    // step.
    void set_minidisp_checked(bool checked) override { log_.push_back("minidisp mark " + on_off(minidisp = checked)); }
    bool showisdn_checked() const override { return showisdn; }
    void set_showisdn_checked(bool checked) override { log_.push_back("showisdn mark " + on_off(showisdn = checked)); }
    bool isdn_channels_checked() const override { return channels; }
    void set_isdn_channels_mark(bool checked) override {
        log_.push_back("channels mark " + on_off(channels = checked));
    }

    int32_t width = 333, height = 210, left = 395, top = 273;
    bool minidisp = false, showisdn = false, channels = false;

private:
    Tlog& log_;
};

// Settings and runtime are handed out as pointers that a test can set to null, which stands for
// the time before those objects are published. The application services write into the same log,
// so questions and minimizing appear in sequence with the queued commands.
class Tfake_env final : public Tfrm_qvr_env {
public:
    explicit Tfake_env(Tlog& log) : app_services(log), log_(log) {}
    void enqueue(int32_t command) override { log_.push_back(queued(command)); }
    // The suffix separates commands the user asked for from those queued by the program itself,
    // such as the refresh tick.
    void enqueue_asked(int32_t command) override { log_.push_back(queued(command) + " asked"); }
    Tsettings* settings() override { return settings_ptr; }
    Truntime* runtime() override { return runtime_ptr; }
    uint32_t line_state() const override { return line; }
    Tapp_services& app() override { return app_services; }
    void minidisp_show() override { log_.push_back("minidisp show"); }
    void minidisp_hide() override { log_.push_back("minidisp hide"); }
    void minidisp_sync_autohangup_mark() override { log_.push_back("minidisp sync mark"); }
    void server_connect() override { log_.push_back("connect"); }
    void server_disconnect() override {
        log_.push_back("disconnect");
        // Runs while the disconnect is still in progress, so a test can check what had to be done
        // before it.
        if (on_disconnect) on_disconnect();
    }
    void show_server_status(bool shown) override { log_.push_back("server status " + on_off(shown)); }
    void run_client_config() override { log_.push_back("client config"); }
    void run_server_locations() override { log_.push_back("server locations"); }
    void run_about() override { log_.push_back("about"); }
    void exit_asked() override { log_.push_back("exit"); }
    void destroy_globals() override { log_.push_back("destroy globals"); }

    Tlog_app app_services;
    Tsettings* settings_ptr = nullptr;
    Truntime runtime_record;
    Truntime* runtime_ptr = &runtime_record;
    uint32_t line = ls_closed;
    std::function<void()> on_disconnect;

private:
    Tlog& log_;
};

class MainWindowRules : public testing::Test {
protected:
    // Done in the body because settings is declared after env and exists only once all the members
    // are built.
    MainWindowRules() { env.settings_ptr = &*settings; }

    // The settings variable still unset, as while the settings apply themselves.
    void unpublished() { env.settings_ptr = nullptr; }

    // The order of these members matters: the log comes first because the fakes keep a reference
    // to it, the settings need the surroundings' application services and the socket, and the
    // rules refer to the view and the surroundings. Destruction runs the other way round.
    Tlog log;
    Tfake_main_view view{log};
    Tfake_env env{log};
    Tfake_socket socket;
    Tmemory_settings settings{env.app_services, socket};
    Tmain_window_rules rules{view, env};
};

// Expected whether the answer is yes or no. Only the queued command after it tells the two cases
// apart.
const std::string shutdown_question = "ask [Do you really want to shutdown the server?] QV Server shutdown";

TEST_F(MainWindowRules, EachCommandHandlerQueuesItsCommand) {
    struct Row {
        const char* name;
        std::function<void()> prepare;
        // A pointer to a member, so one loop can call different handlers on the same rules object.
        // View and surroundings carry over from row to row, which is why a row that depends on a
        // mark or an answer sets it in prepare.
        void (Tmain_window_rules::*handler)();
        Tlog effects;
    };
    const Row rows[] = {
        {"online", {}, &Tmain_window_rules::bt_onlineClick, {queued(cmd_online) + " asked"}},
        {"offline", {}, &Tmain_window_rules::bt_offlineClick, {queued(cmd_offline) + " asked"}},
        {"refresh tick", {}, &Tmain_window_rules::do_refresh, {queued(cmd_refresh)}},
        {"second channel switched on",
         [&] { view.channels = false; },
         &Tmain_window_rules::mn_client_isdnchannelsClick,
         {"channels mark on", queued(cmd_channel2_on) + " asked"}},
        {"second channel switched off",
         [&] { view.channels = true; },
         &Tmain_window_rules::mn_client_isdnchannelsClick,
         {"channels mark off", queued(cmd_channel2_off) + " asked"}},
        {"shutdown confirmed",
         [&] { env.app_services.answer_yes = true; },
         &Tmain_window_rules::mn_server_shutdownClick,
         {shutdown_question, queued(cmd_shutdown) + " asked"}},
        {"shutdown declined",
         [&] { env.app_services.answer_yes = false; },
         &Tmain_window_rules::mn_server_shutdownClick,
         {shutdown_question}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An empty std::function tests as false. Calling it would throw std::bad_function_call.
        if (row.prepare) row.prepare();
        // Cleared after the preparation, so that only what the handler does is compared.
        log.clear();
        (rules.*row.handler)();
        EXPECT_EQ(log, row.effects);
    }
}

TEST_F(MainWindowRules, MiniDisplayChoiceOpensOnlyOnAnUpLineAndStoresTheMark) {
    struct Row {
        const char* name;
        bool checked;
        uint32_t line;
        bool published;
        Tlog effects;
        bool stored;  // minidisp_use afterwards; it starts as the opposite of the mark
    };
    // A checked mark opens the mini display only when the line is established or manually opened.
    // When it is closed or dialing, the choice is just stored. Unchecking hides it in both line
    // states tried. Without published settings the display still follows the mark, but nothing is
    // stored.
    const Row rows[] = {
        {"checked, line closed: left to the state machine", true, ls_closed, true, {}, true},
        {"checked, line dialing", true, ls_dialing, true, {}, true},
        {"checked, line established", true, ls_established, true, {"minidisp show"}, true},
        {"checked, line manually opened", true, ls_manually_opened, true, {"minidisp show"}, true},
        {"unchecked, line established", false, ls_established, true, {"minidisp hide"}, false},
        {"checked, settings unpublished", true, ls_established, false, {"minidisp show"}, false},
        {"unchecked, settings unpublished", false, ls_closed, false, {"minidisp hide"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        env.settings_ptr = row.published ? &*settings : nullptr;
        // Starting from the opposite value makes a missing write visible. It goes through the
        // settings object and not through the pointer in env, which is null in the unpublished
        // rows: there a checked mark starts at false and must still be false afterwards.
        settings->minidisp_use = !row.checked;
        view.minidisp = row.checked;
        env.line = row.line;
        log.clear();
        rules.apply_minidisp_choice();
        EXPECT_EQ(log, row.effects);
        EXPECT_EQ(settings->minidisp_use, row.stored);
    }
}

TEST_F(MainWindowRules, MiniDisplayItemFlipsBothMarksBeforeApplyingThem) {
    // With the line up, a checked mark leads to a show, so the log proves that each click flips
    // the mark first and applies the new value.
    env.line = ls_established;
    rules.mn_minidisplayClick();
    rules.mn_minidisplayClick();
    EXPECT_EQ(log, (Tlog{"minidisp mark on", "minidisp show", "minidisp mark off", "minidisp hide"}));
    EXPECT_FALSE(settings->minidisp_use);
}

TEST_F(MainWindowRules, ShowIsdnItemFlipsTheMarkAndStoresItOnceTheSettingsExist) {
    // The view's mark starts off as well, so the first click must turn both on. The second turns
    // off the mark alone.
    settings->showisdn = false;
    rules.mn_client_showisdnClick();
    EXPECT_TRUE(settings->showisdn);
    unpublished();
    rules.mn_client_showisdnClick();
    EXPECT_TRUE(settings->showisdn);  // not stored, the mark still flips
    EXPECT_EQ(log, (Tlog{"showisdn mark on", "showisdn mark off"}));
}

TEST_F(MainWindowRules, ResizeStoresTheSizeAndSplitsTheSpareWidthSixtyForty) {
    struct Row {
        const char* name;
        int32_t width;
        const char* panels;
    };
    // The figures fit a fixed width of 71 with fractions dropped. At 333 the spare width is 262,
    // of which 60 percent is 157.2 and 40 percent 104.8, giving 157 and 104. At 433 it is 362,
    // giving 217 and 144. At 40 the spare width would be -31, and both panels must stay at 0.
    const Row rows[] = {
        {"layout width", 333, "panels 157 104"},
        {"wider", 433, "panels 217 144"},
        {"no spare width", 71, "panels 0 0"},
        {"narrower than the fixed panel: no negative share", 40, "panels 0 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        view.width = row.width;
        view.height = 250;
        log.clear();
        rules.frm_qvr_resize();
        EXPECT_EQ(log, (Tlog{row.panels, "focus rule"}));
        EXPECT_EQ(settings->qvr_width, row.width);
        EXPECT_EQ(settings->qvr_height, 250);
    }
}

TEST_F(MainWindowRules, ResizeWhileTheSettingsAreUnpublishedDoesNothing) {
    // A marker value: if the handler stored the new width of 433 anyway, the 1 would be gone. The
    // empty log also shows that the panels are not laid out.
    settings->qvr_width = 1;
    unpublished();
    view.width = 433;
    rules.frm_qvr_resize();
    EXPECT_EQ(settings->qvr_width, 1);
    EXPECT_TRUE(log.empty());
}

TEST_F(MainWindowRules, DestroyStoresThePlaceThenDisconnectsThenEndsTheGlobalsOnce) {
    view.left = 211;
    view.top = 137;
    // Checked from inside the disconnect, because looking after the teardown could not tell
    // whether the place was stored before or after it.
    env.on_disconnect = [&] {
        EXPECT_EQ(settings->qvr_left, 211);
        EXPECT_EQ(settings->qvr_top, 137);
    };
    rules.frm_qvr_destroy();
    // The second call must add nothing: each entry may appear in the log just once, or the globals
    // would be destroyed twice.
    rules.frm_qvr_destroy();
    EXPECT_EQ(log, (Tlog{"disconnect", "destroy globals"}));
}

TEST_F(MainWindowRules, DestroyWithoutSettingsStillDisconnectsAndEndsTheGlobals) {
    // With no settings there is nowhere to store the place, but skipping the rest as well would
    // leave the connection and the globals alive.
    unpublished();
    rules.frm_qvr_destroy();
    EXPECT_EQ(log, (Tlog{"disconnect", "destroy globals"}));
}

TEST_F(MainWindowRules, MinimizeCountsAsTheUsersOnlyWithoutTheMiniDisplayAndRestoreClearsIt) {
    struct Row {
        const char* name;
        bool minidisp_shown;
        bool user_minimized;
    };
    const Row rows[] = {
        {"mini display hidden: the user minimized", false, true},
        {"mini display shown: the program minimized", true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        env.runtime_record.minidisp_shown = row.minidisp_shown;
        // Starts as the opposite of what is expected, so the handler has to write the flag in both
        // rows. With the mini display shown it must actively set it to false and not just leave it
        // alone.
        env.runtime_record.user_minimized = !row.user_minimized;
        rules.ApplicationEvents1Minimize();
        EXPECT_EQ(env.runtime_record.user_minimized, row.user_minimized);
        // Set again by hand, since in the second row it is already false and the restore would
        // have nothing to clear.
        env.runtime_record.user_minimized = true;
        rules.ApplicationEvents1Restore();
        EXPECT_FALSE(env.runtime_record.user_minimized);
    }
    env.runtime_ptr = nullptr;  // before the runtime record exists: nothing to set
    rules.ApplicationEvents1Minimize();
    rules.ApplicationEvents1Restore();
    // Covers the rows above too, as the log is not cleared in between: minimizing and restoring
    // change the flag and have no other effect.
    EXPECT_TRUE(log.empty());
}

TEST_F(MainWindowRules, FirstActivationMinimizesOnceWhenStartingMinimized) {
    struct Row {
        const char* name;
        bool minimize_on_startup;
        bool published;
        Tlog effects;
        bool still_pending;
    };
    // The order of the rows counts, because they share one runtime record. The first two leave the
    // pending flag set, the third uses it up, and the fourth finds it used and must do nothing
    // although the setting is still on.
    const Row rows[] = {
        {"not wanted: kept for a later switch-on", false, true, {}, true},
        {"settings unpublished", true, false, {}, true},
        {"wanted: minimized, off the taskbar", true, true, {"minimize", "hide taskbar"}, false},
        {"wanted, already done", true, true, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        settings->minimize_on_startup = row.minimize_on_startup;
        env.settings_ptr = row.published ? &*settings : nullptr;
        log.clear();
        rules.ApplicationEvents1Activate();
        EXPECT_EQ(log, row.effects);
        EXPECT_EQ(env.runtime_record.startup_minimize_pending, row.still_pending);
    }
}

}  // namespace
