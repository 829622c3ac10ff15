#pragma once
// The rules for the files the program keeps for itself (the usage history with its
// journals, the password key, the instance lock and socket): they live in a folder of this
// user that nobody else may enter, and each one is a regular file of this user or absent.
// Anything else found under such a name (a symbolic link, a FIFO, a folder, a device, a
// file of another user) is left exactly as it is and the file is not used: following it
// could make the program write, create or change the mode of something outside the
// user's folders.

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace private_files {

// What stands at `path` (not followed), for the messages.
inline std::string kind_of(const struct stat& st) {
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    if (S_ISREG(st.st_mode)) return "a regular file";
    return "not a regular file";
}

// Empty when `path` is absent or a regular file of this user; else why it may not be used.
inline std::string entry_problem(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {};
        return path.string() + " cannot be examined: " + std::strerror(errno);
    }
    if (!S_ISREG(st.st_mode)) return path.string() + " is " + kind_of(st) + ", not a regular file";
    if (st.st_uid != ::geteuid()) return path.string() + " belongs to another user";
    return {};
}

// Makes `folder` (its parents with the usual modes) 0700 when it is missing. One that
// exists must be a folder of this user; a folder named directly that others may enter is
// made 0700 (an earlier version created it 0755), one reached through a symbolic link must
// be private already, since its mode is its owner's choice. Empty when the folder is
// private now; else why it is not.
inline std::string ensure_private_folder(const std::filesystem::path& folder) {
    if (folder.empty()) return "no folder for the program's files (neither XDG_DATA_HOME nor HOME is set)";
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return folder.string() + " cannot be created: " + std::strerror(errno);
    struct stat link {};
    if (::lstat(folder.c_str(), &link) != 0) return folder.string() + " cannot be examined: " + std::strerror(errno);
    const bool through_link = S_ISLNK(link.st_mode);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (through_link ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP || errno == ENOENT)
            return folder.string() + " is " +
                   (through_link ? std::string("a symbolic link to no folder") : kind_of(link)) + ", not a folder";
        return folder.string() + " cannot be opened: " + std::strerror(errno);
    }
    std::string problem;
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        problem = folder.string() + " cannot be examined: " + std::strerror(errno);
    else if (!S_ISDIR(st.st_mode))
        problem = folder.string() + " is not a folder";
    else if (st.st_uid != ::geteuid())
        problem = folder.string() + " belongs to another user";
    else if ((st.st_mode & 077) != 0 && (through_link || ::fchmod(fd, 0700) != 0))
        problem = folder.string() + " may be entered by other users (mode 0" +
                  std::to_string(((st.st_mode >> 6) & 7) * 100 + ((st.st_mode >> 3) & 7) * 10 + (st.st_mode & 7)) + ")";
    ::close(fd);
    return problem;
}

}  // namespace private_files
