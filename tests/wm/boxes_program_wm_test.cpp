// The program's notices as a user meets them: one box per kind however many reports come,
// and the notices of the start-up above a main window that is there and connecting.
#include <gtest/gtest.h>

#include "tests/wm/program_session.h"
#include "tests/wm/wm_session.h"

namespace {

using namespace program_test;

const QString main_title = QStringLiteral("QVT - ISDN");

// Every packet before it has been dispatched once the client acknowledges it.
void wait_dispatched(Tscripted_peer& peer) {
    const int before = peer.count(cmd_ack);
    peer.send(status_packet(1004, cs_connected));
    ASSERT_TRUE(wait_until([&] { return peer.count(cmd_ack) > before; }));
}

struct Tpile_case {
    const char* name;
    QString caption;
    Twire (*report)(int n);
    friend void PrintTo(const Tpile_case& c, std::ostream* out) { *out << c.name; }
};

class BoxesOfTheProgram : public ::testing::TestWithParam<Tpile_case> {};

TEST_P(BoxesOfTheProgram, OneBoxPerKindHoweverManyReportsCome) {
    SKIP_WITHOUT_WINDOW_MANAGER();
    const Tpile_case& c = GetParam();
    Tscripted_peer peer;
    Tqvt_process qvt(peer.port(), {{"showisdn", "true"}, {"minidisp_use", "false"}});
    ASSERT_TRUE(qvt.start());
    ASSERT_TRUE(peer.wait_logged_in()) << qvt.output().toStdString();

    for (int n = 0; n < 100; ++n)
        peer.send(c.report(n));
    wait_dispatched(peer);
    ASSERT_TRUE(wait_until([&] { return !viewable_windows_titled(c.caption).empty(); }));
    const long before = qvt.resident_kib();
    for (int n = 100; n < 1100; ++n)
        peer.send(c.report(n));
    wait_dispatched(peer);
    screenshot(QStringLiteral("boxes-%1").arg(c.name));

    EXPECT_EQ(windows_titled(c.caption).size(), 1u) << "a box for each report piles up";
    EXPECT_EQ(viewable_windows_titled(c.caption).size(), 1u);
    // The calls list keeps its entries; a thousand windows would take tens of megabytes.
    const long grown = qvt.resident_kib() - before;
    EXPECT_LT(grown, 8 * 1024) << grown << " KiB more after a thousand reports";
    EXPECT_EQ(viewable_windows_titled(main_title).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Reports, BoxesOfTheProgram,
                         ::testing::Values(Tpile_case{"calls", QStringLiteral("QVT, incoming isdn call"),
                                                      [](int n) { return call_packet("caller " + std::to_string(n)); }},
                                           Tpile_case{"channel_failed", QStringLiteral("QVR message"),
                                                      [](int) {
                                                          return status_packet(cmd_channel_failed, cs_connected);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StartNotice, ComesAboveTheMainWindowWithoutHoldingTheProgramBack) {
    SKIP_WITHOUT_WINDOW_MANAGER();
    Tscripted_peer peer;
    // A value of the wrong type resets its group (the automatic hangup's, so that the
    // online at start stays) and says so at start.
    Tqvt_process qvt(peer.port(), {{"down", "'slow'"}, {"online_on_startup", "true"}, {"minidisp_use", "false"}});
    ASSERT_TRUE(qvt.start());

    // Nobody answers the box: the program goes on by itself.
    EXPECT_TRUE(peer.wait_logged_in()) << "the start waits for the notice's OK";
    EXPECT_TRUE(peer.wait_command(cmd_online)) << "the online at start waits for the notice's OK";
    ASSERT_TRUE(wait_until([&] { return viewable_windows_titled(main_title).size() == 1; }))
        << "no main window while the notice is open";
    const QString caption = QStringLiteral("Settings file");
    ASSERT_TRUE(wait_until([&] { return viewable_windows_titled(caption).size() == 1; }));
    const Txid main = viewable_windows_titled(main_title).front();
    const Txid box = viewable_windows_titled(caption).front();
    screenshot(QStringLiteral("start-notice"));
    EXPECT_FALSE(modal(box));
    EXPECT_TRUE(wait_until([&] { return stacking_index(box) > stacking_index(main); }))
        << "the notice is under the main window";
}

}  // namespace
