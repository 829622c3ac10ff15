#pragma once
// A loopback listener that never answers a connection attempt, for tests of attempts that
// hang: its accept queue is kept full, so the kernel drops each further SYN.

#include <QHostAddress>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class Thanging_listener {
public:
    explicit Thanging_listener(int wait_ms) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof at;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&at), size) != 0 || ::listen(fd_, 0) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
            return;
        port_ = ntohs(at.sin_port);
        filler_.connectToHost(QHostAddress::LocalHost, port_);  // takes the one place in the queue
        if (!filler_.waitForConnected(wait_ms)) port_ = 0;
    }
    ~Thanging_listener() { ::close(fd_); }
    Thanging_listener(const Thanging_listener&) = delete;
    Thanging_listener& operator=(const Thanging_listener&) = delete;
    // 0 when the listener could not be set up.
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
    QTcpSocket filler_;
};
