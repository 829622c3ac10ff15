#pragma once
// An X server for a test process: Xvfb picks a free display itself and writes its number
// to a pipe once it accepts connections.

#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts it; its pid, or -1 (then nothing runs). `display` gets ":N".
inline pid_t start_xvfb(std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (pid > 0 && number.empty()) waitpid(pid, nullptr, 0);
    if (pid <= 0 || number.empty()) return -1;
    display = ":" + number;
    return pid;
}
