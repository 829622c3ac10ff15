#pragma once
// A socket over a prepared byte stream that allocates nothing while it runs: bytes become
// readable in pieces (`arrive`), and sends are only counted. For measuring the receive loop
// (benchmark, allocation count) where the recording fake socket would itself allocate.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/client_socket.h"
#include "protocol/io_qvp3.h"
#include "protocol/qvp3.h"
#include "protocol/runtime.h"
#include "tests/support/fakes.h"

class Tstream_socket final : public Tclient_socket {
public:
    void load(std::span<const uint8_t> stream) {
        stream_ = stream;
        pos_ = 0;
        readable_ = 0;
    }
    // Makes up to n more bytes of the stream readable; returns how many.
    size_t arrive(size_t n) {
        const size_t add = std::min(n, stream_.size() - pos_ - readable_);
        readable_ += add;
        return add;
    }
    bool exhausted() const { return pos_ + readable_ >= stream_.size(); }
    size_t readable() const { return readable_; }

    bool set_address(std::string_view) override { return true; }
    bool set_host(std::string_view) override { return true; }
    bool set_port(int32_t) override { return true; }
    bool is_active() const override { return true; }
    void open() override {}
    void close() override {}
    int32_t receive(std::span<uint8_t> into) override {
        const size_t n = std::min(into.size(), readable_);
        if (n == 0) return 0;
        std::memcpy(into.data(), stream_.data() + pos_, n);
        pos_ += n;
        readable_ -= n;
        return static_cast<int32_t>(n);
    }
    int32_t send(std::span<const uint8_t> bytes) override {
        ++sends;
        if (bytes.size() >= qvp3::header_size && qvp3::load_i32(bytes.data() + 8) == cmd_ack) ++acks_sent;
        return fail_sends ? 0 : static_cast<int32_t>(bytes.size());
    }
    void set_events(Tsocket_events*) override {}

    bool fail_sends = false;
    uint64_t sends = 0;
    uint64_t acks_sent = 0;

private:
    std::span<const uint8_t> stream_;
    size_t pos_ = 0;
    size_t readable_ = 0;
};

// Counts the packets handed on and does nothing else.
class Tcounting_dispatcher final : public Tpacket_dispatcher {
public:
    void dispatch(const Tqvp3&) override { ++count; }
    int64_t count = 0;
};

// The engine over a stream socket, with a counting dispatch: the receive loop alone.
struct Tstream_rig {
    Tstream_rig() { io.set_dispatcher(&dispatcher); }
    Tstream_socket sock;
    Tfake_clock clock;
    Tfake_app app;
    Truntime runtime;
    Tcounting_dispatcher dispatcher;
    Tio_qvp3 io{sock, clock, app, runtime};
};
