#include "tools/qvp3-sim/sim_traffic.h"

#include <algorithm>
#include <limits>

namespace {
// The second rate figures are a running average over roughly the last five reports.
constexpr double average_weight = 0.2;
}  // namespace

void Tsim_traffic::restart() {
    idle_ = true;  // flipped to a burst by the first report
    reports_left_ = 0;
    down_avg_ = up_avg_ = 0;
    down_total_ = up_total_ = 0;
}

int32_t Tsim_traffic::draw(int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(rng_);
}

int32_t Tsim_traffic::clamp32(double v) {
    return static_cast<int32_t>(std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<int32_t>::max())));
}

Ttraffic_figures Tsim_traffic::next(double interval, int32_t online_secs) {
    if (reports_left_ <= 0) {
        idle_ = !idle_;
        reports_left_ = idle_ ? draw(4, 6) : draw(3, 5);
    }
    --reports_left_;
    // ISDN: 8000 B/s per channel; a burst stays below that, an idle spell below 20 B/s.
    const int32_t down = idle_ ? draw(0, 15) : draw(2500, 7800);
    const int32_t up = idle_ ? draw(0, 8) : draw(200, 1500);
    down_avg_ += average_weight * (down - down_avg_);
    up_avg_ += average_weight * (up - up_avg_);
    down_total_ += down * interval;
    up_total_ += up * interval;
    return {down, clamp32(down_avg_), clamp32(down_total_), up, clamp32(up_avg_), clamp32(up_total_), online_secs};
}
