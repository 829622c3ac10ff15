// A traffic report on its way from the receive loop to the main window's labels, bars and
// status bar and to the mini display: figures that repeat cost no heap allocation, and
// figures that change still reach every control.

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <algorithm>
#include <memory>

#include "history/usage_recorder.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/traffic_rig.h"
#include "windows/Minidisp_support.h"
#include "windows/frm_minidisp.h"
#include "windows/label_text.h"

namespace {

TEST(TrafficReportPath, RepeatedFiguresAllocateNothingAndChangedOnesAreShown) {
    if (!alloc_counter::available()) GTEST_SKIP() << "allocations cannot be counted in this build";
    Ttraffic_rig rig;
    ASSERT_TRUE(rig.start());
    const Ttraffic_figures first{4050, 4000, 5242880, 120, 100, 10240, 3725};
    const std::vector<uint8_t> report = traffic_report_packet(first);
    rig.feed(report);  // the first report changes everything and opens the mini display
    ASSERT_TRUE(g_minidisp->is_shown());

    std::vector<uint8_t> repeats;
    for (int i = 0; i < 10; ++i)
        repeats.insert(repeats.end(), report.begin(), report.end());
    // The usage history keeps each report until its next write; once its buffer has grown
    // (it keeps the room across writes), that costs nothing either.
    for (int i = 0; i < 4; ++i)
        rig.feed(repeats);
    EXPECT_EQ(alloc_counter::allocations_in([&] { rig.feed(repeats); }), 0);

    const Ttraffic_figures second{9000, 8000, 1023, -5, 7, -1024, 360000};
    rig.feed(traffic_report_packet(second));
    Tfrm_qvrmain& w = rig.window();
    EXPECT_EQ(w.lb_down->text(), "9000");
    EXPECT_EQ(w.lb_tdown->text(), "0");
    EXPECT_EQ(w.lb_up->text(), "-5");
    EXPECT_EQ(w.lb_tup->text(), "-1");
    EXPECT_EQ(w.sb_panel[0]->text(), "100:00:00");
    EXPECT_EQ(w.pb_down->value(), 100);  // the default full scale is below 9000
    EXPECT_EQ(w.pb_up->value(), 0);
}

// A label's changing figure is written into the room of the text it showed before last,
// so that after the first few it costs no allocation; a reader that still holds an older
// text keeps it as it was, and a text that is not ASCII shows as to_qstring decodes it.
TEST(LabelText, ChangedFiguresReuseTheirRoomAndNoReaderSeesItsCopyChange) {
    if (!alloc_counter::available()) GTEST_SKIP() << "allocations cannot be counted in this build";
    QLabel label;  // hidden: setText then asks no repaint, whose region allocates
    // Named, as the windows' figures are: otherwise each new text is announced to
    // accessibility, which looks the label up at a cost of its own.
    label.setAccessibleName(QStringLiteral("download rate"));
    Tlabel_text text;
    EXPECT_TRUE(text.show(label, "7"));
    EXPECT_FALSE(text.show(label, "7"));
    EXPECT_TRUE(text.show(label, "-2147483648"));
    const char* figures[] = {"0", "12345", "1", "596523:14:07", "4096", "99"};
    int wrong = 0;
    const long allocations = alloc_counter::allocations_in([&] {
        for (int i = 0; i < 60; ++i) {
            const char* figure = figures[i % std::size(figures)];
            text.show(label, figure);
            if (label.text() != QLatin1String(figure)) ++wrong;
        }
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(wrong, 0);

    const QString kept = label.text();  // "99"
    for (const char* figure : {"5", "6", "7"})
        text.show(label, figure);
    EXPECT_EQ(kept, "99");
    EXPECT_EQ(label.text(), "7");

    const struct {
        const char* bytes;
        QString shown;
    } texts[] = {
        {"gr\xc3\xbcn", QString::fromUtf8("gr\xc3\xbcn")},
        {"caf\xe9", QString::fromLatin1("caf\xe9")},  // not UTF-8: each byte as Latin-1
        {"12", "12"},
    };
    for (const auto& t : texts) {
        EXPECT_TRUE(text.show(label, t.bytes));
        EXPECT_EQ(label.text(), t.shown);
        EXPECT_FALSE(text.show(label, t.bytes));
    }
}

// Counts the paint events a widget receives.
class Tpaint_counter final : public QObject {
public:
    explicit Tpaint_counter(QWidget* w) { w->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A report paints its bars with the next frame, not while the receive loop runs: each bar
// repainted at once costs a paint pass per bar and report.
TEST(TrafficReportPath, TheBarsOfBothWindowsRepaintThroughTheEventLoop) {
    Ttraffic_rig rig;
    ASSERT_TRUE(rig.start());
    rig.feed(traffic_report_packet({100, 100, 1024, 100, 100, 1024, 1}));
    ASSERT_TRUE(g_minidisp->is_shown());
    auto* mini = static_cast<TMinidispSupport*>(g_minidisp)->window();
    ASSERT_NE(mini, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mini));
    QCoreApplication::processEvents();  // the first frames of both windows
    Tfrm_qvrmain& w = rig.window();
    std::vector<std::unique_ptr<Tpaint_counter>> counters;
    for (QProgressBar* bar : {mini->pb_down, mini->pb_up, w.pb_down, w.pb_up})
        counters.push_back(std::make_unique<Tpaint_counter>(bar));

    rig.feed(traffic_report_packet({4000, 3000, 8192, 2000, 1000, 4096, 2}));
    for (const auto& c : counters)
        EXPECT_EQ(c->paints, 0);
    EXPECT_EQ(mini->pb_down->value(), w.pb_down->value());
    EXPECT_GT(w.pb_down->value(), 0);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(counters.begin(), counters.end(), [](const auto& c) { return c->paints >= 1; }); }));
}

// What the first window does not need waits for its first paint: the history's writer
// thread (with Qt SQL and the file) and what main() hands over (the bus interface).
TEST(StartUp, TheHistoryAndTheBusWaitForTheMainWindowsFirstPaint) {
    QTemporaryDir dir;
    Tprofile profile;
    profile.config_folder = dir.path().toStdString() + "/config";
    profile.data_folder = dir.path().toStdString() + "/data";
    profile.port = 1;
    ASSERT_TRUE(write_profile(profile));
    std::unique_ptr<Tpaint_counter> window_paints;
    int paints_then = -1;  // the main window's paints when the deferred start ran
    Tqvt_program program(Tqvt_options{.config_folder = profile.config_folder,
                                      .data_folder = profile.data_folder,
                                      .after_first_paint = [&] { paints_then = window_paints->paints; }});
    program.main_window().tcp_sock().set_error_report([](const QString&, const QString&) {});
    window_paints = std::make_unique<Tpaint_counter>(&program.main_window());
    program.main_window().show();
    EXPECT_FALSE(program.usage_recorder()->recording());
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints_then >= 0; }));
    EXPECT_GE(paints_then, 1);
    EXPECT_TRUE(program.usage_recorder()->recording());
}

}  // namespace
