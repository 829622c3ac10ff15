// Every file the qvt binary writes, replaced before a start by something it must not write
// through: a link to another user's file, a link to nothing, a FIFO, a folder, a device.
// The run goes on and ends cleanly, nothing outside the user's folders is created or
// changed (neither contents nor modes), what stands in place keeps its mode, and where the
// program has a way to say so it says what it does without.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "app/profile_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t other_user = 65534;  // nobody
constexpr int run_ms = 1500;         // long enough for the start-up to have opened everything
constexpr int end_wait_ms = 20000;

enum class Tkind { foreign_link, dangling_link, fifo, folder, device };

const char* name_of(Tkind k) {
    switch (k) {
    case Tkind::foreign_link: return "link to another user's file";
    case Tkind::dangling_link: return "link to nothing";
    case Tkind::fifo: return "FIFO";
    case Tkind::folder: return "folder";
    case Tkind::device: return "device";
    }
    return "";
}

struct Tpath_row {
    const char* name;
    const char* path;  // under the test's home
    const char* told;  // on standard error, "" when the program has no word for it there
};

// What a folder holds, not followed: names with kind, owner, mode, size and change time.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        out[it->path().string()] = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                                   std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                                   std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_nsec);
    }
    return out;
}

// Puts the thing of that kind at `at`; false when this machine does not allow it.
bool plant(Tkind kind, const fs::path& at, const fs::path& outside) {
    std::error_code ec;
    fs::remove_all(at, ec);
    fs::create_directories(at.parent_path(), ec);
    switch (kind) {
    case Tkind::foreign_link: return ::symlink((outside / "victim").c_str(), at.c_str()) == 0;
    case Tkind::dangling_link: return ::symlink((outside / "nothing").c_str(), at.c_str()) == 0;
    case Tkind::fifo: return ::mkfifo(at.c_str(), 0644) == 0;
    case Tkind::folder: return ::mkdir(at.c_str(), 0755) == 0;
    case Tkind::device: return ::mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;  // as /dev/null
    }
    return false;
}

struct Trun {
    std::string label;
    const Tpath_row* row = nullptr;
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<QProcess> qvt;
    std::map<std::string, std::string> outside_before;
    mode_t planted_mode = 0;
    std::string err;
};

fs::path root_of(const Trun& run) { return run.home->path().toStdString(); }

// A home with a loopback profile and a saved password (its key is read at start).
// `wrong_value`: one wrongly typed value, for which the file is copied to .bak (and a box
// at start says so).
bool make_home(const fs::path& root, bool wrong_value) {
    Tprofile profile;
    profile.config_folder = root / "config" / "quorvel";
    profile.data_folder = root / "data" / "quorvel";
    profile.port = 9;  // nothing listens there
    profile.user_name = "alice";
    profile.user_password = "secret";
    if (!write_profile(profile)) return false;
    const fs::path settings = profile.config_folder / "qvt.toml";
    std::string text;
    {
        std::ifstream in(settings);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string header = "[SOFTWARE.Quorvel.DADivuz]\n";
    if (text.find(header) != 0) return false;
    if (wrong_value) {
        const size_t at = text.find("maxtput = 8100");
        if (at == std::string::npos) return false;
        text.replace(at, 14, "maxtput = 'wide'");
    }
    std::ofstream(settings, std::ios::trunc) << text;
    std::error_code ec;
    fs::create_directories(root / "run", ec);
    fs::permissions(root / "run", fs::perms::owner_all, ec);
    // A world-writable folder of another user beside the home: outside the user's folders.
    fs::create_directories(root / "outside", ec);
    std::ofstream(root / "outside" / "victim") << "not qvt's\n";
    if (::geteuid() == 0) {
        if (::chown((root / "outside" / "victim").c_str(), other_user, other_user) != 0) return false;
        if (::chown((root / "outside").c_str(), other_user, other_user) != 0) return false;
    }
    fs::permissions(root / "outside", fs::perms::all, ec);
    return !ec;
}

TEST(PathSafety, NothingOutsideTheUsersFoldersIsTouchedAndTheRunGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user and devices can only be made as root";
    const Tpath_row rows[] = {
        {"history database", "data/quorvel/usage.sqlite", "Usage history is off"},
        {"history write-ahead log", "data/quorvel/usage.sqlite-wal", "Usage history is off"},
        {"history shared memory", "data/quorvel/usage.sqlite-shm", "Usage history is off"},
        {"history journal", "data/quorvel/usage.sqlite-journal", "Usage history is off"},
        {"history lock", "data/quorvel/usage.sqlite.lock", "Usage history is off"},
        {"history log", "data/quorvel/usage.sqlite.log", "Usage history is off"},
        {"data folder", "data/quorvel", "Usage history is off"},
        {"key file", "data/quorvel/qvt.key", ""},
        {"settings file", "config/quorvel/qvt.toml", ""},
        {"settings copy", "config/quorvel/qvt.toml.bak", ""},
        {"instance lock", "run/qvt-none.lock", "running without the one-instance lock"},
        {"control socket", "run/qvt-none.socket", "cannot reach this run"},
    };
    const Tkind kinds[] = {Tkind::foreign_link, Tkind::dangling_link, Tkind::fifo, Tkind::folder, Tkind::device};

    std::vector<Trun> runs;
    for (const Tpath_row& row : rows)
        for (const Tkind kind : kinds) {
            // A folder there is the data folder as it should be.
            if (std::string_view(row.path) == "data/quorvel" && kind == Tkind::folder) continue;
            Trun run;
            run.label = std::string(row.name) + " as " + name_of(kind);
            run.row = &row;
            run.home = std::make_unique<QTemporaryDir>();
            ASSERT_TRUE(run.home->isValid());
            const fs::path root = root_of(run);
            ASSERT_TRUE(make_home(root, std::string_view(row.path).ends_with(".bak"))) << run.label;
            ASSERT_TRUE(plant(kind, root / row.path, root / "outside")) << run.label << ": " << std::strerror(errno);
            struct stat st {};
            ::lstat((root / row.path).c_str(), &st);
            run.planted_mode = st.st_mode;
            run.outside_before = snapshot(root / "outside");
            runs.push_back(std::move(run));
        }

    // In groups, so that a loaded machine is not handed fifty starts at once.
    constexpr size_t group = 10;
    for (size_t first = 0; first < runs.size(); first += group) {
        const size_t last = std::min(runs.size(), first + group);
        for (size_t i = first; i < last; ++i) {
            Trun& run = runs[i];
            const QString home = run.home->path();
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("HOME", home);
            env.insert("XDG_CONFIG_HOME", home + "/config");
            env.insert("XDG_DATA_HOME", home + "/data");
            env.insert("XDG_CACHE_HOME", home + "/cache");
            env.insert("XDG_RUNTIME_DIR", home + "/run");
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.remove("DBUS_SESSION_BUS_ADDRESS");
            run.qvt = std::make_unique<QProcess>();
            run.qvt->setProcessEnvironment(env);
            run.qvt->setProcessChannelMode(QProcess::MergedChannels);  // its messages are on standard error
            run.qvt->start(QStringLiteral(QVT_PATH), {});
        }
        for (size_t i = first; i < last; ++i) {
            Trun& run = runs[i];
            SCOPED_TRACE(run.label);
            ASSERT_TRUE(run.qvt->waitForStarted(end_wait_ms));
            // Until it has said what it does without (the history opens on its own thread),
            // else a moment for the start-up to be over.
            if (*run.row->told) {
                QDeadlineTimer deadline(end_wait_ms);
                while (run.err.find(run.row->told) == std::string::npos && !deadline.hasExpired() &&
                       run.qvt->state() == QProcess::Running) {
                    run.qvt->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
                    run.err += run.qvt->readAllStandardOutput().toStdString();
                }
            }
            EXPECT_FALSE(run.qvt->waitForFinished(i == first ? run_ms : 1)) << "it ended by itself";
        }
        for (size_t i = first; i < last; ++i)
            ::kill(pid_t(runs[i].qvt->processId()), SIGTERM);
        for (size_t i = first; i < last; ++i) {
            Trun& run = runs[i];
            SCOPED_TRACE(run.label);
            const bool ended = run.qvt->waitForFinished(end_wait_ms);
            if (!ended) {
                run.qvt->kill();
                run.qvt->waitForFinished(end_wait_ms);
            }
            EXPECT_TRUE(ended);
            EXPECT_EQ(run.qvt->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(run.qvt->exitCode(), 0);
            const std::string err = run.err + run.qvt->readAllStandardOutput().toStdString();
            if (*run.row->told) {
                EXPECT_NE(err.find(run.row->told), std::string::npos) << err;
            }
            const fs::path root = root_of(run);
            EXPECT_EQ(snapshot(root / "outside"), run.outside_before);
            struct stat st {};
            ASSERT_EQ(::lstat((root / run.row->path).c_str(), &st), 0) << "what stood there is gone";
            EXPECT_EQ(st.st_mode, run.planted_mode) << "its kind or mode changed";
        }
    }
}

}  // namespace
