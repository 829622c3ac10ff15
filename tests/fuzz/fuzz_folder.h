#pragma once
// Folders for the fuzz targets that need files: one per process and target, on a memory
// file system where there is one, and the fixed data protection key (bytes 0 to 31), so
// that seeds may hold a password sealed under it.

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fuzz {

// <memory fs>/qvt-fuzz-<name>-<pid>, created 0700 and removed when the process exits.
// One per target: a second call would not be removed.
inline std::filesystem::path private_folder(const std::string& name) {
    namespace fs = std::filesystem;
    struct Tremoved_at_exit {
        fs::path path;
        ~Tremoved_at_exit() {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    };
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    static const Tremoved_at_exit folder{base / ("qvt-fuzz-" + name + "-" + std::to_string(::getpid()))};
    fs::create_directories(folder.path);
    ::chmod(folder.path.c_str(), 0700);
    return folder.path;
}

// The key file the protection reads from `folder`: 0600, bytes 0 to 31.
inline void write_fixed_key(const std::filesystem::path& folder) {
    std::ofstream key(folder / "qvt.key", std::ios::binary);
    for (char b = 0; b < 32; ++b)
        key.put(b);
    key.close();
    ::chmod((folder / "qvt.key").c_str(), 0600);
}

}  // namespace fuzz
