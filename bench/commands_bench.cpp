// Command-line benchmark: each command a fresh process, timed from its spawn to its end,
// in pairs with a program that does the same work without qvt:
//   qvt --usage             sqlite3 running the same statements on the same file
//   qvt --usage --csv       the same, the sessions
//   qvt --usage --month     the same, the month's days and its use (four statements)
//   qvt --status            busctl --user get-property of the running qvt's bus object
//   qvt --help              busctl --help
// on a history of a year of sessions and 14 days of traffic reports at one a second (about
// 1.2 million rows), beside a running qvt (offscreen, on a session bus of its own, its
// profile on 127.0.0.1 with the server port closed). The pair's order alternates.
//
//   bench_commands [RUNS] [--qvt PATH]
//                 min / median / max of each, and the median of the pairs' ratios (20 pairs
//                 unless RUNS says); PATH: another qvt binary

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/profile_writer.h"
#include "bench/environment.h"
#include "history/usage_month.h"
#include "history/usage_queries.h"
#include "history/usage_store.h"
#include "tests/support/private_bus.h"
#include "tests/support/usage_fill.h"

namespace {

using Tclock = std::chrono::steady_clock;

// Runs the program with its output thrown away; the milliseconds it took, or a negative
// number when it could not start or did not end with status 0.
double timed_run(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    std::vector<std::string> args = command, env = environment;
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = Tclock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto t1 = Tclock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

struct Tpair {
    const char* name;
    std::vector<std::string> qvt;
    const char* reference_name;
    std::vector<std::string> reference;
    std::vector<double> qvt_ms, reference_ms, ratios;
};

struct Tspread {
    double min, median, max;
};

Tspread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// A statement's named parameters (none the start of another) replaced by our own
// integers and texts, for the shell.
std::string with_values(std::string sql, const std::vector<std::pair<std::string, std::string>>& values) {
    for (const auto& [name, value] : values)
        for (size_t at = sql.find(name); at != std::string::npos; at = sql.find(name, at + value.size()))
            sql.replace(at, name.size(), value);
    return sql;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 20;
    std::string qvt = QVT_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--qvt") == 0 && i + 1 < argc)
            qvt = std::filesystem::absolute(argv[++i]).string();
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    QTemporaryDir dir;
    const QString base = dir.path();
    Tprivate_bus bus(base);
    if (!bus.running()) {
        std::fprintf(stderr, "bench_commands: no session bus: %s\n", qPrintable(bus.why_not()));
        return 1;
    }
    int closed_port = 0;
    {
        QTcpServer probe;  // a loopback port known to be closed: bound for a moment, then released
        probe.listen(QHostAddress::LocalHost, 0);
        closed_port = probe.serverPort();
    }
    QDir().mkpath(base + "/runtime");
    ::chmod(QFile::encodeName(base + "/runtime").constData(), 0700);
    Tprofile profile;
    profile.config_folder = (base + "/config/quorvel").toStdString();
    profile.data_folder = (base + "/data/quorvel").toStdString();
    profile.port = closed_port;
    if (!write_profile(profile)) return 1;
    const std::filesystem::path file = usage_file_in(profile.data_folder);
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    {
        Tusage_store store;
        if (store.open(file, Tusage_store::Tmode::write) || usage_fill::sessions(store, now, 365, 9) < 0 ||
            !usage_fill::reports(store, now - Tusage_store::report_keep_ms, now, 1000)) {
            std::fputs("bench_commands: the history could not be filled\n", stderr);
            return 1;
        }
    }
    const std::vector<std::string> environment = environment_with({
        "XDG_CONFIG_HOME=" + (base + "/config").toStdString(), "XDG_DATA_HOME=" + (base + "/data").toStdString(),
        "XDG_RUNTIME_DIR=" + (base + "/runtime").toStdString(),
        "DBUS_SESSION_BUS_ADDRESS=" + bus.address().toStdString(), "QT_QPA_PLATFORM=offscreen",
        "HOME=" + base.toStdString(),  // no ~/.sqliterc
    });

    // The running qvt that --status asks and whose bus object busctl reads; started again
    // should it end before it answers (a start seen now and then to end at once, status 0).
    QProcess instance;
    QProcessEnvironment instance_env;
    for (const std::string& e : environment) {
        const size_t equals = e.find('=');
        instance_env.insert(QString::fromStdString(e.substr(0, equals)), QString::fromStdString(e.substr(equals + 1)));
    }
    instance.setProcessEnvironment(instance_env);
    instance.setStandardOutputFile(base + "/instance.log");  // shown when it does not answer
    instance.setStandardErrorFile(base + "/instance.log", QIODevice::Append);
    const std::vector<std::string> busctl{"busctl", "--user",           "get-property", "org.quorvel.Qvt",
                                          "/Qvt",   "org.quorvel.Qvt1", "ClientState"};
    const auto deadline = Tclock::now() + std::chrono::seconds(60);
    int starts = 0;
    while (timed_run({qvt, "--status"}, environment) < 0 || timed_run(busctl, environment) < 0) {
        if (instance.state() == QProcess::NotRunning && starts < 5) {
            if (starts > 0)
                std::fprintf(stderr, "bench_commands: the qvt started ended (%d); again\n", instance.exitCode());
            QFile::remove(base + "/runtime/qvt-none.lock");
            instance.start(QString::fromStdString(qvt), {});
            instance.waitForStarted(20000);
            ++starts;
        }
        if (Tclock::now() > deadline || (instance.state() == QProcess::NotRunning && starts >= 5)) {
            std::fputs("bench_commands: the running qvt does not answer --status or on the bus\n", stderr);
            QFile log(base + "/instance.log");
            if (log.open(QIODevice::ReadOnly)) std::fputs(log.readAll().constData(), stderr);
            instance.kill();
            instance.waitForFinished(20000);
            return 1;
        }
        ::usleep(100 * 1000);
    }

    const std::string database = file.string();
    const Tmonth month = month_of(now);
    const Tmonth_range range = month_range(month);
    const std::vector<std::pair<std::string, std::string>> values{
        {":format", "'%Y-%m-%d'"},
        {":since", "0"},
    };
    const std::vector<std::pair<std::string, std::string>> month_values{
        {":format", "'%Y-%m-%d'"},
        {":since", std::to_string(range.from_ms)},  // the month's days: those from its start on
        {":from", std::to_string(range.from_ms)},
        {":to", std::to_string(range.to_ms)},
    };
    const auto shell = [&](const std::vector<const char*>& statements, bool of_month = false) {
        std::string script;
        for (const char* s : statements)
            script += with_values(s, of_month ? month_values : values) + ";\n";
        return std::vector<std::string>{"sqlite3", "-batch", database, script};
    };
    std::vector<Tpair> pairs{
        {"--usage",
         {qvt, "--usage"},
         "sqlite3",
         shell({usage_queries::user_version, usage_queries::period_totals}),
         {},
         {},
         {}},
        {"--usage --csv",
         {qvt, "--usage", "--csv"},
         "sqlite3",
         shell({usage_queries::user_version, usage_queries::sessions_since}),
         {},
         {},
         {}},
        {"--usage --month",
         {qvt, "--usage", "--month"},
         "sqlite3",
         shell({usage_queries::user_version, usage_queries::period_totals, usage_queries::month_sum(true),
                usage_queries::month_edge(true)},
               true),
         {},
         {},
         {}},
        {"--status", {qvt, "--status"}, "busctl get-property", busctl, {}, {}, {}},
        {"--help", {qvt, "--help"}, "busctl --help", {"busctl", "--help"}, {}, {}, {}},
    };
    for (Tpair& p : pairs)  // warm-up: file cache, the reference's own start
        if (timed_run(p.qvt, environment) < 0 || timed_run(p.reference, environment) < 0) {
            std::fprintf(stderr, "bench_commands: %s or its reference failed\n", p.name);
            return 1;
        }
    for (int i = 0; i < runs; ++i)
        for (Tpair& p : pairs) {
            double q = 0, r = 0;
            if (i % 2 == 0) {
                q = timed_run(p.qvt, environment);
                r = timed_run(p.reference, environment);
            } else {
                r = timed_run(p.reference, environment);
                q = timed_run(p.qvt, environment);
            }
            if (q < 0 || r < 0) {
                std::fprintf(stderr, "bench_commands: %s or its reference failed\n", p.name);
                return 1;
            }
            p.qvt_ms.push_back(q);
            p.reference_ms.push_back(r);
            p.ratios.push_back(q / r);
        }
    ::kill(pid_t(instance.processId()), SIGTERM);
    instance.waitForFinished(20000);

    std::printf("runs: %d pairs each, the order alternating; history of %s\n", runs, database.c_str());
    std::printf("%-16s %24s   %-20s %24s %8s\n", "qvt", "ms: min / median / max", "reference", "ms: min / median / max",
                "ratio");
    for (const Tpair& p : pairs) {
        const Tspread q = spread(p.qvt_ms), r = spread(p.reference_ms), ratio = spread(p.ratios);
        std::printf("%-16s %6.2f / %6.2f / %6.2f   %-20s %6.2f / %6.2f / %6.2f %7.2fx\n", p.name, q.min, q.median,
                    q.max, p.reference_name, r.min, r.median, r.max, ratio.median);
    }
    std::puts("ratio: the median of the pairs' ratios (qvt / reference)");
    return 0;
}
