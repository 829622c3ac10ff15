// Drives the engine with a script read from the fuzzer's bytes: raw and well-formed server
// packets in arbitrary pieces, acknowledgements for arbitrary codes, enqueues, clock steps,
// failing sends, resets, and re-entry from inside boxes and the dispatch. After every step
// the engine's invariants must hold; a broken one aborts.

#include <memory>

#include "protocol/io_qvp3.h"
#include "tests/fuzz/fuzz_checks.h"
#include "tests/support/fakes.h"
#include "tests/support/qvp3_packets.h"

namespace {

using fuzz::pick_code;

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
        for (int32_t i = 0; i < size; ++i)
            sum += packet.data()[i];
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
            for (int skip = in_.ConsumeIntegralInRange(0, 3); skip > 0 && item->next; --skip)
                item = item->next;
            return static_cast<const TOrderQueueItem*>(item)->command;
        }
        return pick_code(in_);
    }

    std::vector<uint8_t> well_formed_packet() {
        const int32_t code = pick_code(in_);
        const uint16_t version = in_.ConsumeIntegralInRange(0, 15) == 0 ? in_.ConsumeIntegral<uint16_t>()
                                                                        : qvp3::version;
        const uint32_t magic = in_.ConsumeIntegralInRange(0, 15) == 0 ? in_.ConsumeIntegral<uint32_t>() : qvp3::magic;
        return qvp3_test::server_packet(code, in_.ConsumeIntegral<uint8_t>(), version, magic);
    }

    void arrive_in_pieces(const std::vector<uint8_t>& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            const size_t n = in_.ConsumeIntegralInRange<size_t>(1, bytes.size() - at);
            arrive(
                {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)});
            at += n;
        }
    }

    void arrive(std::vector<uint8_t> bytes) {
        sock_.push_chunk(std::move(bytes));
        io_.tcp_sock_read(sock_);
    }

    void check() {
        fuzz::check_engine(io_, runtime_, false);
        fuzz::check_sent(sock_.packets);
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
