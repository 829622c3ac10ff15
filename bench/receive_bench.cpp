// Throughput of the receive loop over a stream of mixed server packets, read in pieces of
// a fixed size, next to a reference framer that does the same per-packet work with no
// abstraction (reading the stream directly, and reading it through the socket interface)
// and a plain memcpy of the same stream in the same pieces.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "protocol/io_qvp3.h"
#include "tests/support/qvp3_packets.h"
#include "tests/support/stream_socket.h"

namespace {

constexpr int packets_in_stream = 20000;
const int64_t chunk_sizes[] = {1, 7, 64, 94, 4096};

// The mix a connected client sees: mostly traffic reports and status packets.
const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> bytes = [] {
        const int32_t codes[] = {cmd_traffic, cmd_traffic,       cmd_traffic, cmd_status_report,  1002, 1004,
                                 cmd_ack,     cmd_incoming_call, cmd_refused, cmd_channel_failed, 42};
        std::mt19937 rng(7);
        std::vector<uint8_t> s;
        for (int i = 0; i < packets_in_stream; ++i) {
            const int32_t code = codes[rng() % std::size(codes)];
            qvp3_test::append(s, code == cmd_ack ? qvp3_test::ack_packet(cmd_refresh)
                                                 : qvp3_test::server_packet(code, static_cast<uint8_t>(i)));
        }
        return s;
    }();
    return bytes;
}

void BM_receive(benchmark::State& state) {
    const auto chunk = static_cast<size_t>(state.range(0));
    Tstream_rig rig;
    for (auto _ : state) {
        rig.sock.load(stream());
        while (rig.sock.arrive(chunk) > 0)
            rig.io.tcp_sock_read(rig.sock);
    }
    if (rig.dispatcher.count == 0 || rig.io.fill() != 0) state.SkipWithError("stream not received whole");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream().size()));
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * packets_in_stream,
                                                     benchmark::Counter::kIsRate);
}

// The reference's callback for each checked packet: it counts them. Called through the
// interface, as a framer calls whatever it hands its packets to.
class Tpacket_sink {
public:
    virtual void packet(const uint8_t* bytes) = 0;

protected:
    ~Tpacket_sink() = default;
};

class Tcounting_sink final : public Tpacket_sink {
public:
    void packet(const uint8_t*) override { ++count; }
    int64_t count = 0;
};

// The reference: a 94-byte buffer, reads of at most 94 - fill, the size from an inline
// switch, the acknowledgement built into a buffer and sent, the magic and version checked,
// a counting callback, a memmove per packet. `Tsocket` is the stream socket itself (its
// calls are direct) or the socket interface (its calls are virtual).
template <typename Tsocket>
class Treference_framer {
public:
    Treference_framer(Tsocket& socket, Tpacket_sink& sink) : socket_(socket), sink_(sink) {}

    // Out of line, as a read event's handler is: the event loop calls it for every read.
    [[gnu::noinline]] void read() {
        for (;;) {
            const int32_t n = socket_.receive(std::span<uint8_t>(buf_ + fill_, static_cast<size_t>(capacity - fill_)));
            if (n > 0) fill_ += n;
            if (fill_ < qvp3::header_size) return;
            const int32_t command = qvp3::load_i32(buf_ + 8);
            const int32_t size = size_of(command);
            if (fill_ < size) return;
            if (command != cmd_ack) {
                if (command <= qvp3::last_acked_code) send_ack(command);
                if (qvp3::load_u32(buf_) != qvp3::magic || qvp3::load_u16(buf_ + 4) != qvp3::version) {
                    fill_ = 0;
                    continue;
                }
                sink_.packet(buf_);
            }
            fill_ -= size;
            std::memmove(buf_, buf_ + size, static_cast<size_t>(fill_));
        }
    }

    int32_t fill() const { return fill_; }

private:
    static constexpr int32_t capacity = 94;
    static int32_t size_of(int32_t command) {
        switch (command) {
        case 1:
        case 1005: return 72;
        case 1002: return 56;
        case 1003:
        case 1004:
        case 1006:
        case 2000: return 36;
        case 3000: return 64;
        case 3003: return 94;
        default: return 32;
        }
    }
    void send_ack(int32_t command) {
        std::memset(ack_, 0, sizeof ack_);
        qvp3::store_u32(ack_, qvp3::magic);
        qvp3::store_u16(ack_ + 4, qvp3::version);
        qvp3::store_i32(ack_ + 8, cmd_ack);
        qvp3::store_u32(ack_ + 20, 1);
        qvp3::store_i32(ack_ + 32, command);
        socket_.send(std::span<const uint8_t>(ack_, sizeof ack_));
    }

    Tsocket& socket_;
    Tpacket_sink& sink_;
    // On a cache line of its own: on the stack its place otherwise shifts from run to run,
    // and with it the reference's speed, by up to a fifth.
    alignas(64) uint8_t buf_[capacity];
    int32_t fill_ = 0;
    uint8_t ack_[36];
};

template <typename Tsocket>
void run_reference(benchmark::State& state) {
    const auto chunk = static_cast<size_t>(state.range(0));
    Tstream_socket stream_socket;
    // Hidden from the optimiser, so that calls through the interface stay virtual.
    Tclient_socket* interface = &stream_socket;
    benchmark::DoNotOptimize(interface);
    Tsocket& socket = static_cast<Tsocket&>(*interface);
    Tcounting_sink counter;
    Tpacket_sink* sink = &counter;
    benchmark::DoNotOptimize(sink);
    Treference_framer<Tsocket> framer(socket, *sink);
    for (auto _ : state) {
        stream_socket.load(stream());
        while (stream_socket.arrive(chunk) > 0)
            framer.read();
    }
    if (counter.count == 0 || framer.fill() != 0) state.SkipWithError("stream not received whole");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream().size()));
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * packets_in_stream,
                                                     benchmark::Counter::kIsRate);
}

void BM_reference(benchmark::State& state) { run_reference<Tstream_socket>(state); }
void BM_reference_socket(benchmark::State& state) { run_reference<Tclient_socket>(state); }

void BM_memcpy(benchmark::State& state) {
    const auto chunk = static_cast<size_t>(state.range(0));
    const std::vector<uint8_t>& from = stream();
    std::vector<uint8_t> to(from.size());
    for (auto _ : state) {
        for (size_t at = 0; at < from.size(); at += chunk)
            std::memcpy(to.data() + at, from.data() + at, std::min(chunk, from.size() - at));
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(from.size()));
    state.counters["packets/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * packets_in_stream,
                                                     benchmark::Counter::kIsRate);
}

BENCHMARK(BM_receive)->ArgName("chunk")->Arg(1)->Arg(7)->Arg(64)->Arg(94)->Arg(4096);
BENCHMARK(BM_reference)->ArgName("chunk")->Arg(1)->Arg(7)->Arg(64)->Arg(94)->Arg(4096);
BENCHMARK(BM_reference_socket)->ArgName("chunk")->Arg(1)->Arg(7)->Arg(64)->Arg(94)->Arg(4096);
BENCHMARK(BM_memcpy)->ArgName("chunk")->Arg(1)->Arg(7)->Arg(64)->Arg(94)->Arg(4096);

// The console report, plus the time per stream of each run kept for the ratio table.
class Tratio_reporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a report kept in a file stays plain text.
    Tratio_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string key = r.run_name.function_name + "/" + r.run_name.args;
            // CPU time: on a busy machine the wall clock also counts the time the run waited
            // for a core, which has nothing to do with the code.
            const double t = r.GetAdjustedCPUTime();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") medians[key] = t;
            if (r.run_type == Run::RT_Iteration && (!fastest.count(key) || t < fastest[key])) fastest[key] = t;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // The median of the repetitions when there are several, else the one run's time.
    double time_of(const std::string& key) const {
        if (auto m = medians.find(key); m != medians.end()) return m->second;
        auto f = fastest.find(key);
        return f == fastest.end() ? 0.0 : f->second;
    }

private:
    std::map<std::string, double> medians, fastest;
};

}  // namespace

int main(int argc, char** argv) {
    // Repetitions in a random order unless told otherwise: the ratios then compare medians
    // taken over the same stretch of time, and a slow moment of the machine or a lucky
    // placement in memory weighs on no single benchmark.
    std::vector<char*> args(argv, argv + argc);
    const auto given = [&](std::string_view flag) {
        return std::any_of(argv + 1, argv + argc, [&](const char* a) { return std::string_view(a).starts_with(flag); });
    };
    std::string repetitions = "--benchmark_repetitions=9", interleave = "--benchmark_enable_random_interleaving=true",
                min_time = "--benchmark_min_time=0.2", aggregates = "--benchmark_report_aggregates_only=true";
    if (!given("--benchmark_repetitions")) {
        args.push_back(repetitions.data());
        if (!given("--benchmark_enable_random_interleaving")) args.push_back(interleave.data());
        if (!given("--benchmark_min_time")) args.push_back(min_time.data());
        if (!given("--benchmark_report_aggregates_only")) args.push_back(aggregates.data());
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    argc = count;
    argv = args.data();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Tratio_reporter reporter;
    stream();  // built before the runs, so that no run's first iteration pays for it
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nstream: %zu bytes, %d packets\n", stream().size(), packets_in_stream);
    std::printf("%8s  %20s  %27s  %16s\n", "chunk", "receive / reference", "receive / reference_socket",
                "receive / memcpy");
    for (int64_t chunk : chunk_sizes) {
        const std::string args = "chunk:" + std::to_string(chunk);
        const double rx = reporter.time_of("BM_receive/" + args);
        const double ref = reporter.time_of("BM_reference/" + args);
        const double ref_socket = reporter.time_of("BM_reference_socket/" + args);
        const double mc = reporter.time_of("BM_memcpy/" + args);
        if (rx <= 0 || ref <= 0 || ref_socket <= 0 || mc <= 0) continue;
        std::printf("%8lld  %19.2fx  %26.2fx  %15.1fx\n", static_cast<long long>(chunk), rx / ref, rx / ref_socket,
                    rx / mc);
    }
    benchmark::Shutdown();
    return 0;
}
