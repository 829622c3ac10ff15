#pragma once
// A home of its own for one run of the qvt binary: its folders (the runtime folder 0700),
// a profile with those folders, and the environment that has the program use them, on
// xcb, with no session bus (nothing is launched; the program runs without its additions).

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "app/profile_writer.h"

namespace program_test {

// Makes the folders in `dir` and writes `profile` there (its folders set to them).
inline bool make_program_home(const QTemporaryDir& dir, Tprofile profile) {
    for (const char* folder : {"config", "data", "runtime", "home", "cache", "state"})
        QDir(dir.path()).mkpath(folder);
    QFile::setPermissions(dir.filePath("runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    profile.config_folder = (dir.filePath("config") + "/quorvel").toStdString();
    profile.data_folder = (dir.filePath("data") + "/quorvel").toStdString();
    return write_profile(profile);
}

inline QProcessEnvironment program_environment(const QTemporaryDir& dir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
    env.insert("XDG_DATA_HOME", dir.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
    env.insert("XDG_STATE_HOME", dir.filePath("state"));
    env.insert("HOME", dir.filePath("home"));
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.filePath("no-bus"));
    env.remove("WAYLAND_DISPLAY");
    return env;
}

}  // namespace program_test
