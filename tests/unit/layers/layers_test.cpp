// The include graph of the sources, read from the files themselves: every layer includes
// only itself and the layers below it, and the Qt-free layers include no Qt header.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The layers form one table, and code compares a layer by its address there and not by its
// contents. A layer with several prefixes owns a path as soon as one of them starts it.
struct Layer {
    // Names are matched as text: may_include lists them and layer_of asks for "platform_api", so a
    // rename has to be made in those places too. A name in may_include that belongs to no layer
    // permits nothing.
    const char* name;
    // Folders ("core/") or the starts of file names ("desktop/desktop_model").
    std::vector<std::string_view> prefixes;
    bool qt;                               // may it include Qt headers?
    // The list is not followed further: a layer that stands on core does not get protocol through
    // it, but must name protocol itself. The layer's own name need not be listed.
    std::vector<std::string> may_include;  // the other layers it stands on
};

// Bottom to top. A file belongs to the layer with the longest matching prefix.
const std::vector<Layer>& layers() {
    // Built at the first call and unchanged afterwards, so pointers to its elements stay good for
    // the whole run; layer_of hands them out and verdict compares them.
    static const std::vector<Layer> table = {
        {"platform_api", {"platform/"}, false, {}},
        {"platform_store", {"platform/store/"}, false, {"platform_api"}},
        {"platform_qt", {"platform/qt/"}, true, {"platform_api"}},
        {"platform_keyring", {"platform/keyring/"}, true, {"platform_api"}},
        {"settings", {"settings/"}, false, {"platform_api"}},
        {"protocol", {"protocol/"}, false, {"platform_api", "settings"}},
        {"core", {"core/"}, false, {"platform_api", "settings", "protocol"}},
        {"desktop_model", {"desktop/desktop_model"}, false, {"platform_api", "settings", "protocol", "core"}},
        // The usage history watches the client from beside it; its session logic, its text
        // and the command line's reader are Qt-free.
        {"history_core",
         {"history/usage_types", "history/usage_tracker", "history/usage_month", "history/budget_monitor",
          "history/usage_queries", "history/usage_text", "history/usage_database", "history/usage_reader"},
         false,
         {"platform_api", "settings", "protocol", "core"}},
        {"history", {"history/"}, true, {"platform_api", "settings", "protocol", "core", "history_core"}},
        {"windows",
         {"windows/"},
         true,
         {"platform_api", "platform_qt", "settings", "protocol", "core", "history_core", "history"}},
        // Beside the windows, not above them: it reads the state machine and sends
        // through the command port, and reaches the main window by a shell interface.
        {"desktop",
         {"desktop/"},
         true,
         {"platform_api", "platform_qt", "settings", "protocol", "core", "desktop_model"}},
        // The executable itself and the usage report's module it prints through: no Qt, so
        // that `qvt --usage` loads none; everything else is in modules it loads.
        {"app_cli",
         {"app/main", "app/usage_command", "app/usage_report_entry", "app/run_commands.h"},
         false,
         {"platform_api", "platform_store", "settings", "history_core"}},
        {"app",
         {"app/"},
         true,
         {"platform_api", "platform_store", "platform_qt", "platform_keyring", "settings", "protocol", "core",
          "desktop_model", "history_core", "history", "windows", "desktop", "app_cli"}},
        // The simulator's framer is built into the Qt-free fuzz build.
        {"sim_framer", {"tools/qvp3-sim/sim_framer"}, false, {"platform_api", "protocol"}},
        {"sim", {"tools/qvp3-sim/"}, true, {"platform_api", "protocol", "sim_framer"}},
        // The tests and benchmarks stand on everything; those of the Qt-free build (and
        // the fakes they share) bring no Qt in, since that build has none.
        {"test_support",
         {"tests/support/"},
         false,
         {"platform_api", "platform_store", "settings", "protocol", "core", "desktop_model", "history_core"}},
        {"test_support_qt",
         {"tests/support/hanging_listener", "tests/support/traffic_rig", "tests/support/private_bus",
          "tests/support/usage_fill", "tests/support/modal_box_watch"},
         true,
         {"platform_api", "platform_qt", "settings", "protocol", "core", "history_core", "history", "windows",
          "app_cli", "app", "test_support"}},
        {"tests_qt_free",
         {"tests/unit/", "tests/fuzz/", "tests/desktop/desktop_model_test"},
         false,
         {"platform_api", "platform_store", "settings", "protocol", "core", "desktop_model", "history_core",
          "sim_framer", "test_support"}},
        {"tests",
         {"tests/"},
         true,
         {"platform_api", "platform_store", "platform_qt", "platform_keyring", "settings", "protocol", "core",
          "desktop_model", "history_core", "history", "windows", "desktop", "app_cli", "app", "sim_framer", "sim",
          "test_support", "test_support_qt", "tests_qt_free"}},
        {"bench",
         {"bench/"},
         true,
         {"platform_api", "platform_store", "platform_qt", "platform_keyring", "settings", "protocol", "core",
          "desktop_model", "history_core", "history", "windows", "desktop", "app_cli", "app", "sim_framer", "sim",
          "test_support", "test_support_qt"}},
    };
    return table;
}

// One exception: both fields must equal what the scan finds, so it covers a single header in a
// single file and not a folder.
struct Include {
    // Relative to the source root, with forward slashes, as source_files returns it.
    std::string file;
    // The header as it is written in the include line, without its quotes or angle brackets.
    std::string target;
};

// Includes let through although they run up a layer, each with its reason.
// An entry no longer needed fails the test, so the list cannot outlive its reason.
const std::vector<Include>& allowed_exceptions() {
    // While this is empty, each reason verdict returns for a scanned file becomes a failure.
    static const std::vector<Include> list = {};
    return list;
}

// Takes files and quoted headers alike, both as paths from the source root.
// "history/usage_tracker.h" matches "history/" with 8 characters and "history/usage_tracker" with
// 21, so it belongs to history_core and not to history.
const Layer* layer_of(std::string_view path) {
    const Layer* best = nullptr;
    // Length of the best prefix so far. A prefix must be longer than this to win, so the order of
    // the table does not decide between a folder and a file name inside it.
    size_t matched = 0;
    // The whole table is searched, since a longer match may come after a shorter one.
    for (const Layer& layer : layers())
        for (std::string_view prefix : layer.prefixes)
            if (path.starts_with(prefix) && prefix.size() > matched) {
                best = &layer;
                // The length is needed again after the loop. "platform/" has 9 characters, so the
                // search for another slash starts just behind it: "platform/clock.h" has none and
                // stays in platform_api, while a subfolder without a layer of its own gets null.
                matched = prefix.size();
            }
    // platform_api is the headers right in platform/, not those of its subfolders.
    if (best && std::string_view(best->name) == "platform_api" && path.find('/', matched) != std::string_view::npos)
        return nullptr;
    // Null when no prefix matches. For an including file that means no rules apply; for an
    // included header it means the include is refused.
    return best;
}

// Goes by the spelling of the header alone, without looking for it on disk. The first pattern
// takes a capital Q name with or without a path behind it, so "QtCore/qstring.h" is caught by its
// folder.
bool is_qt_header(std::string_view header) {
    // <QString>, <QtCore/QString>, and the lower-case forms <qstring.h>, <QtCore/qstring.h>.
    static const std::regex qt(R"(^Q[A-Za-z0-9]*(/.*)?$)");
    // The required ".h" keeps the standard header <queue> out, which also starts with a small q.
    static const std::regex lower(R"(^q[a-z0-9]+\.h$)");
    // The last two tests are for the names that Qt's own tools uic and moc give to the headers
    // they generate.
    return std::regex_match(header.begin(), header.end(), qt) ||
           std::regex_match(header.begin(), header.end(), lower) || header.starts_with("ui_") ||
           header.starts_with("moc_");
}

// Why the include is forbidden, or nothing when it is fine.
std::optional<std::string> verdict(std::string_view file, bool angle, std::string_view header) {
    // The including file decides which rules apply; the header is looked up only for a quoted
    // include with a path.
    const Layer* from = layer_of(file);
    // Files outside the table, such as another tool under tools/, are scanned but not judged.
    if (!from) return std::nullopt;
    // Angle brackets are judged for Qt alone and never against may_include, so a library header
    // like <sqlite3.h> is fine even in a Qt-free layer.
    if (angle) {
        if (!from->qt && is_qt_header(header))
            return std::string(from->name) + " is Qt-free and includes the Qt header <" + std::string(header) + ">";
        return std::nullopt;
    }
    if (header.find('/') == std::string_view::npos) return std::nullopt;  // beside the file
    // A quoted path is read as starting at the source root. One written as "../x.h" matches no
    // prefix, gets null and ends up refused below.
    const Layer* to = layer_of(header);
    // Comparing addresses is enough because both come from the same table. A null target cannot
    // pass here, since from is not null by now.
    if (to == from) return std::nullopt;
    if (to && std::ranges::find(from->may_include, to->name) != from->may_include.end()) return std::nullopt;
    // The text names both layers, or says that the target lies in none, so the failure can be
    // understood without the table at hand.
    return std::string(from->name) + " may not include " + (to ? to->name : "outside the source layers") + " (\"" +
           std::string(header) + "\")";
}

// One include line as it stands in a source file, with what verdict needs to judge it and what the
// failure message needs to point at it.
struct Found {
    std::string file;
    // Counted from 1, as editors and compilers do.
    int line;
    // True for <...>, false for "...".
    bool angle;
    std::string header;
};

// Reads the text line by line and runs no preprocessor, so an include inside an #if branch counts
// whatever the platform or build options are. A file that cannot be opened gives an empty list.
std::vector<Found> includes_of(const fs::path& root, const std::string& relative) {
    // Group 1 is the opening bracket or quote and group 2 the header. Only white space may stand
    // before the #, so an include behind // is not taken.
    static const std::regex include(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
    std::vector<Found> found;
    std::ifstream in(root / relative);
    std::string text;
    // The match points into text, which the next getline overwrites; the fields are therefore
    // copied into found within the same step.
    std::smatch m;
    for (int number = 1; std::getline(in, text); ++number)
        if (std::regex_search(text, m, include)) found.push_back({relative, number, m[1] == "<", m[2]});
    return found;
}

// Returns paths relative to the root in generic form, with forward slashes, because the prefixes
// of the table are written that way.
std::vector<std::string> source_files(const fs::path& root) {
    std::vector<std::string> files;
    // A new top folder has to be added here as well as to the table. With a layer but no entry
    // here, the test below reports that the layer has no files.
    for (const char* top : {"platform", "settings", "protocol", "core", "desktop", "history", "windows", "app", "tools",
                            "tests", "bench"}) {
        // The directory iterator would throw on a missing folder. Skipping it leaves the report to
        // the check that each layer has files.
        if (!fs::is_directory(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            auto ext = entry.path().extension();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
                files.push_back(fs::relative(entry.path(), root).generic_string());
        }
    }
    // Directory order is unspecified; sorting gives the failures the same order on each machine.
    std::ranges::sort(files);
    return files;
}

// One include and whether it is to be refused. The paths are only text to verdict, so the files
// need not exist.
struct Row {
    // Becomes part of the test's name, so it has to be unique and made of letters and digits.
    const char* name;
    const char* file;
    bool angle;
    const char* header;
    bool forbidden;
};

class Verdict : public testing::TestWithParam<Row> {};

// Tests the rule apart from the sources: a mistake in verdict or in the table could otherwise let
// the scan below pass unnoticed.
TEST_P(Verdict, FollowsTheLayerTable) {
    const Row& row = GetParam();
    auto why = verdict(row.file, row.angle, row.header);
    // Compares only whether there is a reason; its wording is free to change and is shown when the
    // test fails.
    EXPECT_EQ(why.has_value(), row.forbidden)
        << row.file << " including " << row.header << ": " << why.value_or("allowed");
}

// Many rows come in pairs around one border. "platform/store/posix_file.h" is refused to
// core/globals.cpp, since core does not list platform_store, and allowed to app/qvt_program.cpp,
// since app does. Changing the table on purpose may mean changing a row here.
INSTANTIATE_TEST_SUITE_P(
    Includes, Verdict,
    testing::Values(
        Row{"DownwardIsFine", "core/status.cpp", false, "protocol/qvp3.h", false},
        Row{"OwnLayerIsFine", "protocol/dispatch.cpp", false, "protocol/list_anchor.h", false},
        Row{"StandardLibraryInQtFreeLayer", "settings/settings.h", true, "string", false},
        Row{"QtInQtLayer", "windows/frm_qvr.h", true, "QMainWindow", false},
        Row{"ModuleQtHeaderInQtFreeLayer", "core/status.cpp", true, "QtCore/QString", true},
        Row{"QtClassInQtFreeLayer", "platform/store/toml_key_store.cpp", true, "QFile", true},
        Row{"QtInPlatformInterface", "platform/clock.h", true, "QElapsedTimer", true},
        Row{"QtInQtFreeModel", "desktop/desktop_model.cpp", true, "QString", true},
        Row{"QtInSimulatorFramer", "tools/qvp3-sim/sim_framer.h", true, "QByteArray", true},
        Row{"LowerCaseQtHeaderInQtFreeLayer", "protocol/dispatch.cpp", true, "qstring.h", true},
        Row{"LowerCaseQtHeaderInQtLayer", "windows/frm_qvr.cpp", true, "qstring.h", false},
        Row{"SystemHeaderStartingWithQ", "core/status.cpp", true, "queue", false},
        Row{"QtInAQtFreeTest", "tests/unit/core/status_test.cpp", true, "QString", true},
        Row{"QtInAQtFreeFake", "tests/support/fakes.h", true, "QObject", true},
        Row{"QtFakeFromAQtFreeTest", "tests/unit/core/status_test.cpp", false, "tests/support/private_bus.h", true},
        Row{"WindowsFromAQtFreeTest", "tests/unit/core/status_test.cpp", false, "windows/frm_qvr.h", true},
        Row{"AppFromAWidgetTest", "tests/e2e/e2e_test.cpp", false, "app/qvt_program.h", false},
        Row{"TestSupportFromABenchmark", "bench/traffic_bench.cpp", false, "tests/support/traffic_rig.h", false},
        Row{"BenchmarkFromATest", "tests/e2e/e2e_test.cpp", false, "bench/receive_bench.cpp", true},
        Row{"UpALayer", "settings/settings.cpp", false, "core/globals.h", true},
        Row{"WindowsFromCore", "core/connection.cpp", false, "windows/frm_qvr.h", true},
        Row{"AppFromWindows", "windows/frm_qvr.cpp", false, "app/qvt_program.h", true},
        Row{"QtAdapterFromQtFreeLayer", "core/globals.cpp", false, "platform/qt/qt_ui.h", true},
        Row{"StoreBackendOutsideTheRoot", "core/globals.cpp", false, "platform/store/posix_file.h", true},
        Row{"StoreBackendFromTheRoot", "app/qvt_program.cpp", false, "platform/store/posix_file.h", false},
        Row{"SimulatorFromTheClient", "protocol/qvp3.cpp", false, "tools/qvp3-sim/sim_framer.h", true},
        Row{"TestsFromTheSources", "core/status.cpp", false, "tests/support/fakes.h", true},
        Row{"QtModelFromItsWidgets", "desktop/desktop.cpp", false, "desktop/desktop_model.h", false},
        Row{"WidgetsFromTheModel", "desktop/desktop_model.cpp", false, "desktop/notifier.h", true},
        Row{"QtInHistorySessionLogic", "history/usage_tracker.cpp", true, "QDateTime", true},
        Row{"HistoryDatabaseFromItsLogic", "history/usage_tracker.h", false, "history/usage_store.h", true},
        Row{"HistoryLogicFromItsDatabase", "history/usage_store.cpp", false, "history/usage_types.h", false},
        Row{"HistoryFromTheClientLogic", "core/status.cpp", false, "history/usage_tracker.h", true},
        Row{"QtInTheExecutable", "app/main.cpp", true, "QCoreApplication", true},
        Row{"QtInTheUsageReportsModule", "app/usage_report_entry.cpp", true, "QString", true},
        Row{"QtInTheUsageReader", "history/usage_reader.cpp", true, "QSqlQuery", true},
        Row{"SqliteInTheUsageReader", "history/usage_reader.cpp", true, "sqlite3.h", false},
        Row{"QtInTheHistoryDatabase", "history/usage_database.cpp", true, "QString", true},
        Row{"TheHistoryDatabaseFromTheExecutable", "app/main.cpp", false, "history/usage_store.h", true},
        Row{"TheReaderFromTheExecutable", "app/usage_command.cpp", false, "history/usage_reader.h", false},
        Row{"TheModulesFromTheExecutable", "app/main.cpp", false, "app/run_windows.h", true}),
    [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// Judges the real sources with the same verdict the rows above have tested.
TEST(Layers, EverySourceFileIncludesOnlyDownward) {
    // The build defines this macro as the root of the source tree.
    const fs::path root = QVT_SOURCE_DIR;
    const auto files = source_files(root);
    // Each layer has files: a wrong root or a renamed folder cannot make this pass empty.
    for (const Layer& layer : layers())
        EXPECT_TRUE(std::ranges::any_of(files, [&](const std::string& f) { return layer_of(f) == &layer; }))
            << "no source file found for layer " << layer.name;

    // The exceptions that were really needed in this run, as pairs of file and header; the last
    // loop compares the list against it.
    std::set<std::pair<std::string, std::string>> excepted_and_seen;
    for (const auto& file : files)
        for (const auto& inc : includes_of(root, file)) {
            // No reason means the include is fine, so exceptions are looked up for forbidden
            // includes only. One whose include has become legal therefore counts as unused.
            auto why = verdict(inc.file, inc.angle, inc.header);
            if (!why) continue;
            bool excepted = std::ranges::any_of(allowed_exceptions(), [&](const Include& e) {
                return e.file == inc.file && e.target == inc.header;
            });
            if (excepted) {
                excepted_and_seen.insert({inc.file, inc.header});
                continue;
            }
            // Does not stop the test, so one run lists the offending includes of all files.
            ADD_FAILURE() << inc.file << ":" << inc.line << ": " << *why;
        }
    // An exception is stale when its include is gone or is no longer forbidden; in both cases it
    // was never put into the set.
    for (const auto& e : allowed_exceptions())
        EXPECT_TRUE(excepted_and_seen.contains({e.file, e.target}))
            << e.file << " no longer includes " << e.target << " across layers: drop it from the exceptions";
}

}  // namespace
