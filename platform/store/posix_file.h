#pragma once
// Small POSIX helpers for the two stores: a descriptor that closes itself, and whole
// reads and writes that retry after interruptions.

#include <cerrno>
#include <cstddef>
#include <unistd.h>

class Tfd {
public:
    explicit Tfd(int fd) : fd(fd) {}
    ~Tfd() {
        if (fd >= 0) ::close(fd);
    }
    Tfd(const Tfd&) = delete;
    Tfd& operator=(const Tfd&) = delete;
    int get() const { return fd; }
    // Closes now, reporting failure (a delayed write error shows here).
    bool close_now() {
        const int f = fd;
        fd = -1;
        return ::close(f) == 0;
    }

private:
    int fd;
};

inline bool write_exact(int fd, const void* from, size_t n) {
    const auto* at = static_cast<const unsigned char*>(from);
    while (n > 0) {
        const ssize_t put = ::write(fd, at, n);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        at += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

inline bool read_exact(int fd, void* into, size_t n) {
    auto* at = static_cast<unsigned char*>(into);
    while (n > 0) {
        const ssize_t got = ::read(fd, at, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        at += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}
