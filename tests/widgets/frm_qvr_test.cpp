// The main window on its own: its layout right after the state machine's first apply, that
// clicks, keys, shortcuts, the default button and window events reach their handlers, the
// view operations, and the tray menu's marks. What the handlers decide is tested with the
// rules they forward to (tests/unit/core/main_window_rules_test.cpp).

#include "windows/frm_qvr.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/status.h"
#include "settings/settings.h"
#include "tests/support/fakes.h"
#include "tests/support/logic_fakes.h"

namespace {

// The main window's surroundings: records what the window asks of the client.
class Tfake_qvr_env final : public Tfrm_qvr_env {
public:
    // Commands are kept in call order and never acted on, so a test can check the order as well as
    // the choice. take_queued reads them out.
    void enqueue(int32_t command) override { queued.push_back(command); }
    Tsettings* settings() override { return settings_ptr; }
    Truntime* runtime() override { return runtime_ptr; }
    const Tstatus* status() const override { return status_ptr; }
    uint32_t line_state() const override { return line; }
    Tapp_services& app() override { return app_services; }
    void minidisp_show() override { ++minidisp_shows; }
    void minidisp_hide() override { ++minidisp_hides; }
    void minidisp_sync_autohangup_mark() override { ++mark_syncs; }
    void autohangup_switched(bool on) override { autohangup = on; }
    void auto_online_switched(bool on) override { auto_online = on; }
    void reconnect_switched(bool on) override { reconnect = on; }
    void server_connect() override { ++connects; }
    void server_disconnect() override { ++disconnects; }
    // Keeps each call's value instead of a count, so a show followed by a hide can be told from
    // two shows.
    void show_server_status(bool shown) override { status_shown.push_back(shown); }
    void run_client_config() override { ++client_configs; }
    void run_server_locations() override { ++server_locations; }
    void run_about() override { ++abouts; }
    void exit_asked() override { ++exits; }
    void destroy_globals() override { ++globals_destroyed; }

    std::vector<int32_t> queued;
    // Null until SetUp has built the settings. Window handlers that run during construction
    // therefore get null from settings(), and TearDown restores that state for the destructor.
    Tsettings* settings_ptr = nullptr;
    const Tstatus* status_ptr = nullptr;
    Truntime runtime_record;
    // Points at this object's own record, so a copied environment would still refer to the
    // original's.
    Truntime* runtime_ptr = &runtime_record;
    uint32_t line = ls_closed;
    Tfake_app app_services;
    int minidisp_shows = 0, minidisp_hides = 0, mark_syncs = 0, connects = 0, disconnects = 0;
    int client_configs = 0, server_locations = 0, abouts = 0, globals_destroyed = 0, exits = 0;
    std::vector<bool> status_shown;
    bool autohangup = false;
    // Optional, because an empty value means the window never told the client, which a plain bool
    // could not tell apart from being told false.
    std::optional<bool> auto_online, reconnect;
};

// The window as start-up leaves it: the state machine has applied client 1 and line 0,
// the settings (from an empty key: defaults) have applied themselves while unpublished.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // The pointer is handed to the environment only after the constructor returns. While the
        // state machine makes its first apply to the window, env.status() is therefore still null.
        status = std::make_unique<Tstatus>(window, minidisp, env.app_services);
        env.status_ptr = status.get();
        auto key = std::make_unique<logic_test::Tmemory_key_store>();
        settings = std::make_unique<Tsettings>(std::move(key), protection, env.app_services, socket, window);
        env.settings_ptr = settings.get();
        // Construction already drives the window's handlers, so what it recorded is dropped here
        // and tests count from zero. The counters not reset here, mark_syncs for one, keep what
        // construction left, and tests that expect exact totals rely on that being nothing.
        env.queued.clear();
        env.app_services.boxes.clear();
        env.minidisp_hides = env.minidisp_shows = 0;
    }
    // The settings go before the window, whose destructor still runs the destroy handler.
    void TearDown() override { env.settings_ptr = nullptr; }

    // Puts the window into client state 3 (online button enabled) without a server.
    void logged_in() {
        // Linked before the state changes, so that whatever the state machine queues on login goes
        // to state_queue. env.queued then holds only what the window itself asked for through its
        // environment.
        status->link(state_queue, *settings, env.runtime_record);
        status->set_client_state(cs_connected);
    }

    // Hands over the recorded commands and leaves the list empty, so each call returns only what
    // was queued since the previous one.
    std::vector<int32_t> take_queued() { return std::exchange(env.queued, {}); }

    // The declaration order matters. The window is built with env, and the state machine and the
    // settings are built later on top of both. Members are destroyed in reverse, so the settings
    // go first and env is still alive when the window's destructor calls it.
    Tfake_qvr_env env;
    Tfrm_qvrmain window{env};
    Tminidisp_none minidisp;
    logic_test::Tplain_protection protection;
    // Must stand before state_queue, which is built from it.
    logic_test::Tlog state_log;
    logic_test::Tfake_queue state_queue{state_log};  // what the state machine queues
    Tfake_socket socket;
    std::unique_ptr<Tstatus> status;
    std::unique_ptr<Tsettings> settings;
};

TEST_F(MainWindow, StartsWithTheLayoutTextsAndTheDisconnectedView) {
    EXPECT_EQ(window.windowTitle(), "QVT - ISDN");
    EXPECT_EQ(window.sb_panel[0]->text(), "0:00:00");
    EXPECT_EQ(window.sb_panel[1]->text(), "disconnected");
    EXPECT_EQ(window.sb_panel[2]->text(), "closed");
    EXPECT_EQ(window.sb_main->toolTip(), "online time   -   client status   -   line status");
    for (QLabel* label : {window.lb_down, window.lb_up, window.lb_downl, window.lb_upl, window.lb_tdown, window.lb_tup,
                          window.lb_calls})
        EXPECT_EQ(label->text(), "0") << label->objectName().toStdString();
    EXPECT_EQ(window.bt_online->text(), "&online");
    EXPECT_EQ(window.bt_offline->text(), "o&ffline");
    EXPECT_TRUE(window.bt_online->isDefault());
    EXPECT_EQ(window.bt_online->geometry(), QRect(8, 8, 57, 25));
    EXPECT_EQ(window.gb_load->geometry(), QRect(75, 3, 246, 86));
    EXPECT_EQ(window.pb_up->geometry(), QRect(133, 38, 104, 9));
    EXPECT_EQ(window.cb_calls->geometry(), QRect(8, 96, 313, 21));

    // Client state 1: only "Server locations" and "Connect" enabled; desktop colour; no timer.
    EXPECT_TRUE(window.mn_server_location->isEnabled());
    EXPECT_TRUE(window.mn_server_connect->isEnabled());
    for (QAction* off : {window.mn_client_isdnchannels, window.mn_server_status, window.mn_server_shutdown,
                         window.mn_server_disconnect})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    EXPECT_FALSE(window.bt_online->isEnabled());
    EXPECT_FALSE(window.bt_offline->isEnabled());
    EXPECT_EQ(window.pn_statuscolor_color(), desktop_background_stand_in);
    EXPECT_EQ(window.pn_statuscolor_caption(), "");
    EXPECT_FALSE(window.tmr_refresh->isActive());
    // The interval, one minute in milliseconds, is set from the start although the timer is idle
    // in this state. Login only has to start it.
    EXPECT_EQ(window.tmr_refresh->interval(), 60000);
    // Unstored marks start clear; the stored ones follow the (default) settings.
    EXPECT_FALSE(window.mn_auto_online->isChecked());
    EXPECT_FALSE(window.mn_client_autohangup->isChecked());
    EXPECT_FALSE(window.mn_server_status->isChecked());
    // Compared with the settings object and not with a literal, so a changed default does not
    // break the test.
    EXPECT_EQ(window.mn_minidisplay->isChecked(), settings->minidisp_use);
    EXPECT_EQ(window.mnsystray_minidisp->isChecked(), settings->minidisp_use);
    EXPECT_EQ(window.mn_client_showisdn->isChecked(), settings->showisdn);
}

TEST_F(MainWindow, LoggedInViewEnablesOnlineRedAndStartsTheRefresh) {
    logged_in();
    EXPECT_EQ(window.sb_panel[1]->text(), "connected to server");
    EXPECT_TRUE(window.bt_online->isEnabled());
    EXPECT_EQ(window.pn_statuscolor_color(), QColor(255, 0, 0));
    EXPECT_TRUE(window.tmr_refresh->isActive());
    // Only a part is looked for, because the tooltip also carries the line status and the traffic
    // figures.
    EXPECT_TRUE(window.systray_icon->toolTip().contains("connected to server"));
}

TEST_F(MainWindow, LineChangesInStateThreeLeaveTheRunningRefreshTimerAlone) {
    logged_in();
    // start(300) also replaces the interval, so even a restart without an argument would wait 300
    // ms again. With a change every 50 ms, such a timer would be set back about six times before
    // it could run out.
    window.tmr_refresh->start(300);  // the minute, shortened
    // Drops what the login may have queued, so a cmd_refresh found below can only come from a
    // later tick.
    take_queued();
    // The line changes every 50 ms, far more often than the timer runs out: a timer that
    // each change restarted would never tick.
    QTimer changes;
    uint32_t line = ls_closed;
    QObject::connect(&changes, &QTimer::timeout, [&] {
        line = line == ls_closed ? ls_established : ls_closed;
        status->set_line_state(line);
    });
    changes.start(50);
    // qWaitFor runs the event loop, which both timers need in order to fire. It returns at the
    // first refresh, and the 5000 ms are spent only on failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::ranges::count(env.queued, cmd_refresh) > 0; }, 5000));
    // Confirms that the line changes did not move the client out of state 3. Otherwise the tick
    // would say nothing about that state.
    EXPECT_EQ(status->client_state(), cs_connected);
}

TEST_F(MainWindow, CallsListKeepsTheNewestTenThousandEntries) {
    for (int i = 1; i <= 10001; ++i)
        window.append_call("call " + std::to_string(i));
    // One entry more than the limit was appended, so exactly the oldest, "call 1", has gone. Index
    // 0 now holds "call 2" and the last index, 9999, holds "call 10001".
    EXPECT_EQ(window.call_count(), 10000);
    EXPECT_EQ(window.cb_calls->itemText(0), "call 2");
    EXPECT_EQ(window.cb_calls->itemText(9999), "call 10001");
}

TEST_F(MainWindow, CommandsQueuedByButtonsTrayTimerAndMenus) {
    logged_in();
    // Enabled by hand because a simulated click on a disabled button does not reach its handler.
    window.bt_offline->setEnabled(true);
    struct Row {
        const char* what;
        std::function<void()> act;
        std::vector<int32_t> queued;
    };
    // The two rows with an empty list are switches: they are told to the client through the
    // environment's own calls and must queue nothing. The refresh row emits the timer's signal
    // directly, so no minute has to pass; the empty braces stand for the private argument of
    // QTimer's signal. Shutdown asks first, and the row counts on the fake application answering
    // yes.
    const std::vector<Row> rows = {
        {"online button", [&] { QTest::mouseClick(window.bt_online, Qt::LeftButton); }, {cmd_online}},
        {"offline button", [&] { QTest::mouseClick(window.bt_offline, Qt::LeftButton); }, {cmd_offline}},
        {"tray Online", [&] { window.mnsystray_online->trigger(); }, {cmd_online}},
        {"tray Offline", [&] { window.mnsystray_offline->trigger(); }, {cmd_offline}},
        {"refresh tick", [&] { emit window.tmr_refresh->timeout({}); }, {cmd_refresh}},
        {"auto online", [&] { window.mn_auto_online->trigger(); }, {}},
        {"auto hangup", [&] { window.mn_client_autohangup->trigger(); }, {}},
        {"Shutdown, answered yes", [&] { window.mn_server_shutdown->trigger(); }, {cmd_shutdown}},
    };
    for (const Row& row : rows) {
        row.act();
        // The queue is emptied after each row, so a command left by one row cannot make the next
        // one pass or fail.
        EXPECT_EQ(take_queued(), row.queued) << row.what;
    }
}

TEST_F(MainWindow, TrayCommandsQueueEvenWithoutAConnection) {
    // There is no login here: in client state 1 both buttons are disabled, yet the tray items
    // still queue their commands.
    window.mnsystray_online->trigger();
    window.mnsystray_offline->trigger();
    EXPECT_EQ(take_queued(), (std::vector<int32_t>{cmd_online, cmd_offline}));
}

TEST_F(MainWindow, IsdnChannelsToggleQueuesOnThenOffAndFollowsTheServer) {
    // The item is disabled in client state 1, and triggering a disabled action does nothing.
    window.mn_client_isdnchannels->setEnabled(true);
    window.mn_client_isdnchannels->trigger();
    EXPECT_TRUE(window.mn_client_isdnchannels->isChecked());
    window.mn_client_isdnchannels->trigger();
    EXPECT_FALSE(window.mn_client_isdnchannels->isChecked());
    EXPECT_EQ(take_queued(), (std::vector<int32_t>{cmd_channel2_on, cmd_channel2_off}));
    // Sets the mark again so that there is something to clear. The channel count of 1 from the
    // state machine then overrides the user's choice.
    window.mn_client_isdnchannels->trigger();
    status->set_channel_count(1);
    EXPECT_FALSE(window.mn_client_isdnchannels->isChecked());
}

// The switches are the state machine's: the menu tells each, and its mark shows what the
// state machine holds (the reconnection's, for one, as stored).
TEST_F(MainWindow, SwitchChoicesAreToldAndTheirMarksFollowTheStateMachine) {
    // "told" is a reference into env, so each check reads the current value, not the one from when
    // the table was built. "set" goes to the state machine directly, because the fake environment
    // records a choice without passing it on.
    const struct {
        const char* name;
        QAction* item;
        std::optional<bool>& told;
        std::function<void(bool)> set;
    } rows[] = {
        {"Automatic online", window.mn_auto_online, env.auto_online, [&](bool on) { status->set_auto_online(on); }},
        {"Reconnect automatically", window.mn_client_reconnect, env.reconnect,
         [&](bool on) { status->set_reconnect(on); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The first trigger gives true only if the mark starts clear. For the reconnection that
        // depends on the default settings having it off.
        row.item->trigger();
        EXPECT_TRUE(row.item->isChecked());
        EXPECT_EQ(row.told, std::optional<bool>(true));
        row.item->trigger();
        EXPECT_EQ(row.told, std::optional<bool>(false));
        // The last choice told was off. Switching the state machine on now shows that the mark
        // follows the state machine and not the latest click.
        row.set(true);
        EXPECT_TRUE(row.item->isChecked());
    }
}

TEST_F(MainWindow, AutomaticHangupShowsAOnThePanelAndClickingThePanelDoesTheSame) {
    window.mn_client_autohangup->trigger();
    EXPECT_TRUE(window.mn_client_autohangup->isChecked());
    EXPECT_EQ(window.pn_statuscolor->text(), "A");
    EXPECT_EQ(env.mark_syncs, 1);
    // The panel is a second way to the same switch, so this click undoes the menu's choice: mark
    // and letter go, and the mini display is synced a second time.
    QTest::mouseClick(window.pn_statuscolor, Qt::LeftButton);
    EXPECT_FALSE(window.mn_client_autohangup->isChecked());
    EXPECT_EQ(window.pn_statuscolor->text(), "");
    EXPECT_EQ(env.mark_syncs, 2);
    EXPECT_EQ(env.autohangup, window.mn_client_autohangup->isChecked()) << "each switch told to the client";
}

TEST_F(MainWindow, MiniDisplayItemsKeepBothMarksInStepAndStoreTheChoice) {
    // The setting and both marks are first put to off, so the first trigger is a switch to on
    // whatever the default is.
    settings->minidisp_use = false;
    window.set_minidisp_checked(false);
    env.line = ls_closed;
    window.mn_minidisplay->trigger();
    EXPECT_TRUE(window.mn_minidisplay->isChecked());
    EXPECT_TRUE(window.mnsystray_minidisp->isChecked());
    EXPECT_TRUE(settings->minidisp_use);
    EXPECT_EQ(env.minidisp_shows, 0);  // the state machine opens it when the line is up

    window.mnsystray_minidisp->trigger();
    EXPECT_FALSE(window.mn_minidisplay->isChecked());
    EXPECT_FALSE(window.mnsystray_minidisp->isChecked());
    EXPECT_FALSE(settings->minidisp_use);
    // Switching off hides the mini display even though the line is closed. Only showing it depends
    // on the line.
    EXPECT_EQ(env.minidisp_hides, 1);

    // With the line already up, no line change is coming that would open the mini display, so the
    // menu item has to show it at once.
    env.line = ls_established;
    window.mn_minidisplay->trigger();
    EXPECT_EQ(env.minidisp_shows, 1);
}

TEST_F(MainWindow, ShowIsdnMarkIsStored) {
    // The test works from the value found, so it holds for either default.
    const bool before = settings->showisdn;
    window.mn_client_showisdn->trigger();
    EXPECT_EQ(settings->showisdn, !before);
    EXPECT_EQ(window.mn_client_showisdn->isChecked(), !before);
}

TEST_F(MainWindow, ServerStatusItemShowsAndHidesTheStatusWindow) {
    window.mn_server_status->setEnabled(true);
    window.mn_server_status->trigger();
    window.mn_server_status->trigger();
    EXPECT_EQ(env.status_shown, (std::vector<bool>{true, false}));
    EXPECT_FALSE(window.mn_server_status->isChecked());
}

TEST_F(MainWindow, MenuItemsReachTheirWindowsAndTheConnection) {
    window.mn_server_location->trigger();
    window.mn_about->trigger();
    window.mn_server_connect->trigger();
    // The fake server_connect only counts, so the client state has not changed and this item is
    // still disabled.
    window.mn_server_disconnect->setEnabled(true);
    window.mn_server_disconnect->trigger();
    window.mnsystray_restore->trigger();
    EXPECT_EQ(env.server_locations, 1);
    EXPECT_EQ(env.abouts, 1);
    EXPECT_EQ(env.connects, 1);
    EXPECT_EQ(env.disconnects, 1);
    EXPECT_EQ(env.app_services.restore_calls, 1);
}

TEST_F(MainWindow, TheTrayIconRestoresOnOneClickOrTwoAndItsTooltipGivesStatesTimeAndRates) {
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        int restores;
    } rows[] = {{QSystemTrayIcon::Trigger, 1},
                {QSystemTrayIcon::DoubleClick, 1},
                {QSystemTrayIcon::Context, 0},
                {QSystemTrayIcon::MiddleClick, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.reason));
        const int before = env.app_services.restore_calls;
        // The signal is emitted directly, so the test needs no real notification area. Counting
        // the difference keeps the rows independent of each other.
        emit window.systray_icon->activated(row.reason);
        EXPECT_EQ(env.app_services.restore_calls - before, row.restores);
    }

    logged_in();
    // A report, as the dispatch makes it: the window's labels, then the state's figures,
    // which the tooltip says.
    window.set_online_time("1:02:03");
    window.set_label(Ttraffic_label::lb_down, "4321");
    window.set_label(Ttraffic_label::lb_up, "87");
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds (3600 + 120 + 3), the same time as the
    // label text set above.
    status->set_traffic({.down_rate = 4321, .up_rate = 87, .online_secs = 3723});
    // The figures follow within a second, the states at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.systray_icon->toolTip().contains("4321"); }, 3000));
    const QString tip = window.systray_icon->toolTip();
    EXPECT_TRUE(tip.startsWith("QVT - connected to server, line closed")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("online 1:02:03, download 4321 B/s, upload 87 B/s")) << tip.toStdString();
}

TEST_F(MainWindow, ClearEmptiesTheCallsAndFocusFollowsTheRule) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.bt_clearClick();  // already empty: still "0"
    EXPECT_EQ(window.lb_calls->text(), "0");
    window.append_call("call one");
    window.append_call("call two");
    // The index counts from zero, so 1 selects the second entry, "call two".
    window.select_call(1);
    window.set_label(Ttraffic_label::lb_calls, "2");
    EXPECT_EQ(window.call_count(), 2);
    EXPECT_EQ(window.cb_calls->currentText(), "call two");

    logged_in();  // online enabled: it takes the focus
    // The focus is put on the list first, so that finding it on a button afterwards is the
    // handler's doing.
    window.cb_calls->setFocus();
    window.bt_clearClick();
    EXPECT_EQ(window.call_count(), 0);
    EXPECT_EQ(window.lb_calls->text(), "0");
    EXPECT_TRUE(window.bt_online->hasFocus());

    window.bt_online->setEnabled(false);
    window.bt_offline->setEnabled(true);
    // Qt moves the focus by itself when the focused button is disabled, so it is put back on the
    // list before the handler runs. With online disabled, the rule falls to offline.
    window.cb_calls->setFocus();
    window.cb_callsChange();
    EXPECT_TRUE(window.bt_offline->hasFocus());

    window.bt_offline->setEnabled(false);
    window.cb_calls->setFocus();
    window.cb_callsChange();  // neither enabled: the focus stays
    EXPECT_TRUE(window.cb_calls->hasFocus());
}

TEST_F(MainWindow, ResizeSplitsTheSpareWidthSixtyFortyAndStoresTheSize) {
    struct Row {
        int width;
        int panel1, panel2;
    };
    // The shares themselves are the rules' (tested there); here they reach the panels.
    for (const Row& row : {Row{333, 157, 104}, Row{40, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "window width " << row.width);
        window.setMinimumSize(0, 0);
        window.set_outer_size(row.width, 250);
        // Called directly, because Qt holds back resize events while a widget has not been shown.
        window.frm_qvr_resize();
        EXPECT_EQ(window.sb_panel[0]->width(), 65) << row.width;
        EXPECT_EQ(window.sb_panel[1]->width(), row.panel1) << row.width;
        EXPECT_EQ(window.sb_panel[2]->width(), row.panel2) << row.width;
        EXPECT_EQ(settings->qvr_width, row.width);
        EXPECT_EQ(settings->qvr_height, 250);
    }
    // Too narrow for the two shares: they are left out, never given a negative width.
    EXPECT_FALSE(window.sb_panel[1]->isVisibleTo(window.sb_main));
    // The status bar stays at the bottom edge.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.set_outer_size(333, 300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.outer_height() == 300; }, 2000));
    // QRect::bottom() is top + height - 1, the last row inside the rectangle, hence the -1 on the
    // other side.
    EXPECT_EQ(window.sb_main->geometry().bottom(), window.centralWidget()->height() - 1);
    EXPECT_EQ(window.sb_main->height(), 19);
}

TEST_F(MainWindow, StoredGeometryRoundTripsAndFixedLimitsHold) {
    // The order is top, left, height, width, so 230 is the height and 360 the width.
    window.set_window_geometry(100, 120, 230, 360);
    EXPECT_EQ(window.outer_width(), 360);
    EXPECT_EQ(window.outer_height(), 230);
    // The height pair comes first, then the width pair. Equal values fix the size, so the request
    // for 500 by 500 changes nothing; four zeros further down lift the limits again.
    window.set_size_limits(230, 230, 360, 360);
    window.set_outer_size(500, 500);
    EXPECT_EQ(window.outer_width(), 360);
    EXPECT_EQ(window.outer_height(), 230);
    window.set_size_limits(0, 0, 0, 0);
    window.set_outer_size(500, 400);
    EXPECT_EQ(window.outer_width(), 500);
}

TEST_F(MainWindow, AStoredPlaceOffEveryScreenGivesTheLayoutPlaceAPartlyVisibleOneIsKept) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* name;
        QPoint stored;
        QPoint shown;
    };
    // The first two cases lie wholly outside: one starts 50 pixels past the right edge, the other
    // ends at -1000 + 210 = -790. Both give the layout's place, 395, 273. The third starts at -200
    // but is 333 wide, so on a screen beginning at 0 it still shows 133 pixels and keeps its
    // place.
    const Case cases[] = {
        {"beyond the right edge", {screen.right() + 50, 100}, {395, 273}},
        {"above the top", {100, -1000}, {395, 273}},
        {"partly off to the left", {-200, 40}, {-200, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.set_window_geometry(c.stored.y(), c.stored.x(), 210, 333);
        EXPECT_EQ(window.pos(), c.shown);
    }
}

TEST_F(MainWindow, ShortcutsReachTheirItems) {
    window.show();
    // Qt delivers shortcuts only to the active window, so being exposed is not enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // The shortcut of a disabled action does not fire, and client state 1 leaves this item
    // disabled.
    window.mn_server_status->setEnabled(true);
    QTest::keyClick(&window, Qt::Key_F2);
    EXPECT_EQ(env.client_configs, 1);
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(window.mn_client_autohangup->isChecked());
    QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(env.status_shown, std::vector<bool>{true});
}

TEST_F(MainWindow, AccessKeysSharedWithButtonsOpenTheMenusAtTheFirstPress) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    logged_in();
    window.set_enabled(Tview_command::bt_offline, true);  // "o&ffline" now shares Alt+F
    // Gives Clear something to remove. The count of 1 checked after each case proves that Alt+C
    // did not press that button, as the empty queue proves that Alt+F did not press offline.
    window.append_call("call 1");
    const bool minidisp_mark = window.mn_minidisplay->isChecked();
    struct Case {
        const char* name;
        Qt::Key title;
        Qt::Key item;
        std::function<bool()> reached;
    };
    const Case cases[] = {
        {"Alt+C, M: the Client menu's Mini Display, not Clear", Qt::Key_C, Qt::Key_M,
         [&] { return window.mn_minidisplay->isChecked() != minidisp_mark; }},
        {"Alt+F, C: the File menu's Configure client, not offline", Qt::Key_F, Qt::Key_C,
         [&] { return env.client_configs == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::keyClick(&window, c.title, Qt::AltModifier);
        // An assertion and not an expectation, because the next line sends its key to the popup
        // and would otherwise use a null pointer.
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
        QTest::keyClick(QApplication::activePopupWidget(), c.item);
        EXPECT_TRUE(QTest::qWaitFor(c.reached, 2000));
        EXPECT_EQ(window.cb_calls->count(), 1);
        EXPECT_EQ(take_queued(), std::vector<int32_t>{});
    }
}

TEST_F(MainWindow, EnterPressesOnlineUnlessAnotherButtonHasTheFocus) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    logged_in();
    window.bt_offline->setEnabled(true);
    window.cb_calls->setFocus();
    QTest::keyClick(window.cb_calls, Qt::Key_Return);
    EXPECT_EQ(take_queued(), std::vector<int32_t>{cmd_online});
    window.bt_offline->setFocus();
    QTest::keyClick(window.bt_offline, Qt::Key_Return);
    EXPECT_EQ(take_queued(), std::vector<int32_t>{cmd_offline});
    // With the default button disabled, Enter must queue nothing and must not fall through to
    // offline, which is still enabled. This step uses the keypad's Enter, the earlier ones Return.
    window.bt_online->setEnabled(false);
    window.cb_calls->setFocus();
    QTest::keyClick(window.cb_calls, Qt::Key_Enter);
    EXPECT_TRUE(take_queued().empty());
}

TEST_F(MainWindow, TabOrderRunsOnlineOfflineCallsClear) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Tab skips disabled widgets, so both buttons are enabled to make the whole chain visible. The
    // last step returns to online, which shows that the order closes into a ring.
    window.bt_online->setEnabled(true);
    window.bt_offline->setEnabled(true);
    window.bt_online->setFocus();
    for (QWidget* next : std::vector<QWidget*>{window.bt_offline, window.cb_calls, window.bt_clear, window.bt_online}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->objectName().toStdString();
    }
}

TEST_F(MainWindow, MinimizeAndRestoreSetTheUserMinimizedFlag) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    env.runtime_record.minidisp_shown = false;
    window.showMinimized();
    // The window's change of state arrives as an event, so the flag is waited for and not read at
    // once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return env.runtime_record.user_minimized; }, 2000));
    window.showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !env.runtime_record.user_minimized; }, 2000));
}

TEST_F(MainWindow, MinimizedWindowLeavesForTheTrayOnlyWhenThereIsATray) {
    for (bool tray : {false, true}) {
        window.set_tray_available(tray);
        window.showNormal();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.showMinimized();
        // A fixed wait, because without a tray the expected result is that nothing happens, and
        // there is no change to wait for.
        QTest::qWait(50);
        // Without a notification area nothing could bring a hidden window back.
        EXPECT_EQ(window.isVisible(), !tray) << "tray " << tray;
    }
}

TEST_F(MainWindow, TrafficViewWritesLabelsBarsAndTheOnlineTime) {
    window.set_label(Ttraffic_label::lb_down, "1234");
    window.set_label(Ttraffic_label::lb_tup, "56");
    window.set_bar(Ttraffic_bar::pb_down, 40);
    window.set_bar(Ttraffic_bar::pb_up, 100);
    window.set_online_time("1:02:03");
    EXPECT_EQ(window.lb_down->text(), "1234");
    EXPECT_EQ(window.lb_tup->text(), "56");
    EXPECT_EQ(window.pb_down->value(), 40);
    EXPECT_EQ(window.pb_up->value(), 100);
    EXPECT_EQ(window.sb_panel[0]->text(), "1:02:03");
}

// Every way out is the one exit of the client's command port, which closes the mini display
// and ends the event loop; the window does neither itself.
TEST_F(MainWindow, FileExitTrayExitAndClosingTheWindowAskForTheExit) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The fake exit_asked only counts, so the window survives each way out and the next one can be
    // tried on it.
    const struct {
        const char* name;
        std::function<void()> act;
    } ways[] = {
        {"File > Exit", [&] { window.mn_file_exit->trigger(); }},
        {"the tray's Exit", [&] { window.mnsystray_exit->trigger(); }},
        {"closing the window", [&] { window.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const int before = env.exits;
        way.act();
        EXPECT_EQ(env.exits - before, 1);
        EXPECT_EQ(env.minidisp_hides, 0) << "the port closes it";
    }
}

TEST_F(MainWindow, DestroyHandlerStoresThePositionDisconnectsAndEndsTheGlobalsOnce) {
    window.move(211, 137);
    window.frm_qvr_destroy();
    // The second call must do nothing more, because the window's destructor runs this handler
    // again after an explicit call. The totals of 1 below check that.
    window.frm_qvr_destroy();
    EXPECT_EQ(settings->qvr_left, 211);
    EXPECT_EQ(settings->qvr_top, 137);
    EXPECT_EQ(env.disconnects, 1);
    EXPECT_EQ(env.globals_destroyed, 1);
}

}  // namespace
