// The auxiliary windows in the whole client against the real simulator on loopback: the
// mini display follows the line and mirrors the main window, a right click on it hangs
// up, and the server status window fills itself once the client is logged in.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "app/qvt_program.h"
#include "core/globals.h"
#include "protocol/client_states.h"
#include "tests/sim/sim_harness.h"
#include "windows/Minidisp_support.h"
#include "windows/frm_minidisp.h"
#include "windows/frm_srvstatus.h"

namespace {

constexpr int line_wait_ms = 8000;      // dialing takes the simulator's --dial-seconds
constexpr int profile_wait_ms = 20000;  // a loaded machine may be slow to start a process

// A throwaway profile pointing at the simulator, written by the real settings store.
bool write_profile(const QTemporaryDir& dir, uint16_t port) {
    QProcess maker;
    maker.start(QStringLiteral(QVT_MAKE_PROFILE_PATH),
                {"--config", dir.filePath("config"), "--data", dir.filePath("data"), "--ip", "127.0.0.1", "--port",
                 QString::number(port), "--online-on-startup", "--no-auto-minimize"});
    const bool done = maker.waitForFinished(profile_wait_ms) && maker.exitCode() == 0;
    if (!done) ADD_FAILURE() << maker.readAllStandardError().toStdString();
    return done;
}

class Windows_e2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.started());
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(write_profile(dir, sim.port()));
        program = std::make_unique<Tqvt_program>(Tqvt_options{
            .config_folder = dir.filePath("config").toStdString(),
            .data_folder = dir.filePath("data").toStdString(),
            .disconnect_wait_seconds = 5,
        });
        program->main_window().show();
    }
    void TearDown() override { program.reset(); }

    TMinidispSupport* minidisp() const { return dynamic_cast<TMinidispSupport*>(g_minidisp); }
    bool line_up() const { return g_status && g_status->line_state() == ls_established; }

    simtest::Tsim_process sim{
        {"--login-type", "4", "--dial-seconds", "1", "--traffic-interval", "1", "--hangup-seconds", "1", "--quiet"}};
    QTemporaryDir dir;
    std::unique_ptr<Tqvt_program> program;
};

TEST_F(Windows_e2e, MiniDisplayMirrorsTheMainWindowAndHangsUpOnARightClick) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return line_up(); }, line_wait_ms));
    ASSERT_NE(minidisp(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return minidisp()->is_shown(); }, simtest::wait_ms));

    // Wait for traffic, then compare after whatever report came last.
    Tfrm_qvrmain& main = program->main_window();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return main.lb_tdown->text() != "0" || main.lb_down->text() != "0"; }, line_wait_ms));
    Tfrm_minidisplay* window = minidisp()->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->lb_down->text(), main.lb_down->text());
    EXPECT_EQ(window->lb_up->text(), main.lb_up->text());
    EXPECT_EQ(window->lb_tdown->text(), main.lb_tdown->text());
    EXPECT_EQ(window->lb_tup->text(), main.lb_tup->text());
    EXPECT_EQ(window->pb_down->value(), main.pb_down->value());
    EXPECT_EQ(window->pb_up->value(), main.pb_up->value());
    EXPECT_EQ(window->lb_time->text(), main.sb_panel[0]->text());
    EXPECT_EQ(window->pn_stat_1->palette().color(QPalette::Window), main.pn_statuscolor_color());

    // The automatic hangup switch, from the main window's menu and from the mini display's
    // own switch: the state machine holds it and both windows show it at once.
    const struct {
        const char* name;
        std::function<void()> toggle;
    } toggles[] = {
        {"the menu", [&] { main.mn_client_autohangup->trigger(); }},
        {"the mini display's switch", [&] { window->pn_autohup_switchClick(); }},
    };
    bool on = false;
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.name);
        t.toggle();
        on = !on;
        EXPECT_EQ(g_status->autohangup_on(), on);
        EXPECT_EQ(main.pn_statuscolor_caption(), on ? "A" : "");
        EXPECT_EQ(window->pn_autohup_switch->text(), main.pn_statuscolor_caption());
    }

    QTest::mouseClick(window->pn_stat_1, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !minidisp()->is_shown(); }, line_wait_ms));
    EXPECT_TRUE(QTest::qWaitFor([&] { return g_status->line_state() == ls_closed; }, line_wait_ms));
}

TEST_F(Windows_e2e, ServerStatusWindowFillsItselfWhileShown) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return line_up(); }, line_wait_ms));
    Tfrm_srvstat& status = program->server_status_window();
    status.set_status_shown(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return status.lb_regged->text() == "1"; }, simtest::wait_ms));
    EXPECT_EQ(status.lb_online->text(), "1");
    EXPECT_EQ(status.lb_constatus->text(), QString::number(ls_established));
    EXPECT_EQ(status.lb_channels->text(), "1");
    status.set_status_shown(false);
}

}  // namespace
