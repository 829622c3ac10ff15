// Drives the engine with a script read from the fuzzer's bytes: raw and well-formed server
// packets in arbitrary pieces, acknowledgements for arbitrary codes, enqueues, clock steps,
// failing sends, resets, and re-entry from inside boxes and the dispatch. After every step
// the engine's invariants must hold; a broken one aborts.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "protocol/io_qvp3.h"
#include "tests/support/fakes.h"
#include "tests/support/qvp3_packets.h"

namespace {

#define QVT_CHECK(cond)                                                             \
    do {                                                                            \
        if (!(cond)) {                                                              \
            std::fprintf(stderr, "invariant broken: %s (line %d)\n", #cond, __LINE__); \
            std::abort();                                                           \
        }                                                                           \
    } while (0)

const int32_t known_codes[] = {cmd_login, cmd_online, cmd_offline, cmd_status_request, cmd_refresh,
                               cmd_auth_failed, 1002, cmd_status_report, 1004, cmd_login_request,
                               cmd_refused, cmd_channel_failed, cmd_ack, cmd_disconnect, 2999,
                               cmd_traffic, cmd_terminated, cmd_incoming_call, 0, -1};

int32_t pick_code(FuzzedDataProvider& in) {
    if (in.ConsumeBool()) return in.ConsumeIntegral<int32_t>();
    return in.PickValueInArray(known_codes);
}

void check_queue(const TListAnchor& queue) {
    const MyTListItem* before = nullptr;
    int32_t n = 0;
    for (const MyTListItem* item = queue.first; item; item = item->next) {
        QVT_CHECK(item->prev == before);
        QVT_CHECK(item->index == n);
        QVT_CHECK(item->anchor == &queue);
        const auto& order = static_cast<const TOrderQueueItem&>(*item);
        QVT_CHECK(order.tries >= 0 && order.tries <= 3);
        QVT_CHECK(order.sent == (order.tries > 0));
        before = item;
        ++n;
        QVT_CHECK(n <= queue.count);
    }
    QVT_CHECK(queue.last == before);
    QVT_CHECK(queue.count == n);
    for (const MyTListItem* item = queue.last; item; item = item->prev) {
        --n;
        QVT_CHECK(item->index == n);
    }
    QVT_CHECK(n == 0);
}

class Tfuzz_run;

// Checks each packet handed on, then lets the script act inside the dispatch.
class Tchecking_dispatcher final : public Tpacket_dispatcher {
public:
    explicit Tchecking_dispatcher(Tfuzz_run& run) : run_(run) {}
    void dispatch(const Tqvp3& packet) override;

private:
    Tfuzz_run& run_;
};

class Tfuzz_run {
public:
    explicit Tfuzz_run(FuzzedDataProvider& in) : in_(in), dispatcher_(*this) { io_.set_dispatcher(&dispatcher_); }

    void run() {
        while (in_.remaining_bytes() > 0) {
            step();
            check();
        }
    }

    // Called from the dispatch of a checked packet.
    void on_dispatch(const Tqvp3& packet) {
        const int32_t size = Tqvp3_supp::size_of(packet.header().command());
        QVT_CHECK(io_.fill() >= size);
        QVT_CHECK(&packet == &io_.receive_buffer());
        QVT_CHECK(packet.header().magic() == qvp3::magic);
        QVT_CHECK(packet.header().version() == qvp3::version);
        QVT_CHECK(packet.header().command() != cmd_ack);
        QVT_CHECK(runtime_.read_depth == 1);
        unsigned sum = 0;  // every byte of the packet is readable
        for (int32_t i = 0; i < size; ++i) sum += packet.data()[i];
        (void)sum;
        act_inside();
    }

private:
    void step() {
        switch (in_.ConsumeIntegralInRange(0, 8)) {
        case 0: arrive(in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 120))); break;
        case 1: arrive_in_pieces(well_formed_packet()); break;
        case 2: arrive_in_pieces(qvp3_test::ack_packet(acked_code())); break;
        case 3: enqueue(); break;
        case 4: clock_.now += in_.ConsumeIntegralInRange(0, 10); break;
        case 5:
            sock_.fail_sends = in_.ConsumeBool();
            sock_.connected = in_.ConsumeBool();
            break;
        case 6: io_.reset(); break;
        case 7: io_.remove_acked(acked_code()); break;
        case 8: arm_box(); break;
        }
    }

    // Something that a handler of a nested event loop does.
    void act_inside() {
        switch (in_.ConsumeIntegralInRange(0, 4)) {
        case 0: break;
        case 1: io_.reset(); break;  // the dispatch closed the connection
        case 2: enqueue(); break;
        case 3: {  // a box whose nested loop gets a read event with new bytes
            auto bytes = in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 100));
            app_.inside_next_box = [this, bytes] {
                sock_.push_chunk(bytes);
                io_.tcp_sock_read(sock_);
                QVT_CHECK(runtime_.read_depth == 1);
            };
            app_.message_box("message", "QVR message");
            break;
        }
        case 4: arm_box(); break;
        }
    }

    // Runs inside the next box the engine opens (send failure, protocol conflict).
    void arm_box() {
        const int action = in_.ConsumeIntegralInRange(0, 2);
        const int32_t code = pick_code(in_);
        app_.inside_next_box = [this, action, code] {
            if (action == 0) io_.reset();
            if (action == 1) io_.enqueue(code);
            if (action == 2) io_.remove_acked(code);
        };
    }

    void enqueue() {
        const int32_t code = pick_code(in_);
        const int32_t length = in_.ConsumeBool() ? Tqvp3_supp::size_of(code) - qvp3::header_size
                                                 : in_.ConsumeIntegralInRange(-4, 120);
        std::unique_ptr<uint8_t[]> payload;
        if (length > 0 && in_.ConsumeBool()) payload = std::make_unique<uint8_t[]>(static_cast<size_t>(length));
        io_.enqueue(code, std::move(payload), length);
    }

    int32_t acked_code() {
        // Mostly a code that is queued, so that acknowledgements do remove commands.
        const MyTListItem* item = io_.queue().first;
        if (item && in_.ConsumeBool()) {
            for (int skip = in_.ConsumeIntegralInRange(0, 3); skip > 0 && item->next; --skip) item = item->next;
            return static_cast<const TOrderQueueItem*>(item)->command;
        }
        return pick_code(in_);
    }

    std::vector<uint8_t> well_formed_packet() {
        const int32_t code = pick_code(in_);
        const uint16_t version = in_.ConsumeIntegralInRange(0, 15) == 0 ? in_.ConsumeIntegral<uint16_t>() : qvp3::version;
        const uint32_t magic = in_.ConsumeIntegralInRange(0, 15) == 0 ? in_.ConsumeIntegral<uint32_t>() : qvp3::magic;
        return qvp3_test::server_packet(code, in_.ConsumeIntegral<uint8_t>(), version, magic);
    }

    void arrive_in_pieces(const std::vector<uint8_t>& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t n = in_.ConsumeIntegralInRange<size_t>(1, bytes.size() - at);
            arrive({bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)});
            at += n;
        }
    }

    void arrive(std::vector<uint8_t> bytes) {
        sock_.push_chunk(std::move(bytes));
        io_.tcp_sock_read(sock_);
    }

    void check() {
        QVT_CHECK(io_.fill() >= 0 && io_.fill() <= 94);
        QVT_CHECK(runtime_.read_depth == 0);
        check_queue(io_.queue());
        for (const auto& p : sock_.packets) {
            QVT_CHECK(p.size() >= 32);
            const qvp3::Theader_view<const uint8_t> h(p.data());
            QVT_CHECK(static_cast<int32_t>(p.size()) == Tqvp3_supp::size_of(h.command()));
            QVT_CHECK(h.magic() == qvp3::magic && h.version() == qvp3::version && h.line_no() == 1);
        }
        sock_.packets.clear();
        sock_.sent.clear();
        app_.boxes.clear();
    }

    FuzzedDataProvider& in_;
    Tfake_socket sock_;
    Tfake_clock clock_;
    Tfake_app app_;
    Truntime runtime_;
    Tchecking_dispatcher dispatcher_;
    Tio_qvp3 io_{sock_, clock_, app_, runtime_};
};

void Tchecking_dispatcher::dispatch(const Tqvp3& packet) { run_.on_dispatch(packet); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Tfuzz_run run(in);
    run.run();
    return 0;
}
