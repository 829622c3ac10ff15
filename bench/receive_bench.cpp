// Throughput of the receive loop over a stream of mixed server packets, read in pieces of
// a fixed size, next to a plain memcpy of the same stream in the same pieces.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "protocol/io_qvp3.h"
#include "tests/support/qvp3_packets.h"
#include "tests/support/stream_socket.h"

namespace {

constexpr int packets_in_stream = 20000;
const int64_t chunk_sizes[] = {1, 7, 64, 94, 4096};

// The mix a connected client sees: mostly traffic reports and status packets.
const std::vector<uint8_t>& stream() {
    static const std::vector<uint8_t> bytes = [] {
        const int32_t codes[] = {cmd_traffic, cmd_traffic, cmd_traffic, cmd_status_report, 1002, 1004,
                                 cmd_ack, cmd_incoming_call, cmd_refused, cmd_channel_failed, 42};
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
        while (rig.sock.arrive(chunk) > 0) rig.io.tcp_sock_read(rig.sock);
    }
    if (rig.dispatcher.count == 0 || rig.io.fill() != 0) state.SkipWithError("stream not received whole");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(stream().size()));
    state.counters["packets/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * packets_in_stream, benchmark::Counter::kIsRate);
}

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
    state.counters["packets/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * packets_in_stream, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_receive)->ArgName("chunk")->Arg(1)->Arg(7)->Arg(64)->Arg(94)->Arg(4096);
BENCHMARK(BM_memcpy)->ArgName("chunk")->Arg(1)->Arg(7)->Arg(64)->Arg(94)->Arg(4096);

// The console report, plus the time per stream of each run kept for the ratio table.
class Tratio_reporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that a report kept in a file stays plain text.
    Tratio_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string key = r.run_name.function_name + "/" + r.run_name.args;
            const double t = r.GetAdjustedRealTime();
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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Tratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nstream: %zu bytes, %d packets\n", stream().size(), packets_in_stream);
    std::printf("%8s  %16s\n", "chunk", "receive / memcpy");
    for (int64_t chunk : chunk_sizes) {
        const std::string args = "chunk:" + std::to_string(chunk);
        const double rx = reporter.time_of("BM_receive/" + args);
        const double mc = reporter.time_of("BM_memcpy/" + args);
        if (rx <= 0 || mc <= 0) continue;
        std::printf("%8lld  %15.1fx\n", static_cast<long long>(chunk), rx / mc);
    }
    benchmark::Shutdown();
    return 0;
}
