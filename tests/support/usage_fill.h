#pragma once
// Generated usage history for the window's tests, its screenshots and the benchmark: a few
// sessions a day with plausible figures, and traffic reports at a fixed step. Written
// through the store's own batches, so it is what the recorder would have written.

#include <algorithm>
#include <cstdint>
#include <random>

#include "history/usage_store.h"

namespace usage_fill {

constexpr int64_t day_ms = 24LL * 3600 * 1000;

// `days` days of sessions ending at `now_ms`, 1 to `max_per_day` a day (none on some days).
// Returns the number of sessions written, or -1 when a write failed.
inline int sessions(Tusage_store& store, int64_t now_ms, int days, int max_per_day, uint32_t seed = 7) {
    std::mt19937 random(seed);
    int written = 0;
    int64_t key = 1'000'000;
    for (int d = days; d >= 1; --d) {
        Tusage_batch batch;
        const int count = int(random() % uint32_t(max_per_day + 1));
        int64_t t = now_ms - d * day_ms + 7 * 3600 * 1000;  // from the morning on
        for (int i = 0; i < count; ++i) {
            Tsession_record s;
            s.key = ++key;
            t += int64_t(random() % 180 + 5) * 60 * 1000;
            s.start_ms = t;
            s.online_secs = int32_t(random() % 5400 + 60);
            t += int64_t(s.online_secs) * 1000;
            s.end_ms = t;
            s.last_seen_ms = t;
            s.down_bytes = int64_t(s.online_secs) * int64_t(random() % 6000 + 200);
            s.up_bytes = s.down_bytes / int64_t(random() % 8 + 3);
            s.peak_down_rate = int32_t(random() % 4000 + 4100);
            s.peak_up_rate = int32_t(random() % 2000 + 300);
            s.channels = int32_t(random() % 2 + 1);
            s.self_online = random() % 4 != 0;
            static constexpr Tsession_end ends[] = {Tsession_end::offline, Tsession_end::autohangup_download,
                                                    Tsession_end::other, Tsession_end::autohangup_time,
                                                    Tsession_end::connection_lost};
            s.end = ends[random() % std::size(ends)];
            batch.sessions.push_back(s);
        }
        if (store.write(batch)) return -1;
        written += count;
    }
    return written;
}

// Reports every `step_ms` from `from_ms` to `to_ms`, in transactions of `per_batch`.
inline bool reports(Tusage_store& store, int64_t from_ms, int64_t to_ms, int64_t step_ms, int per_batch = 10'000,
                    uint32_t seed = 11) {
    std::mt19937 random(seed);
    Tusage_batch batch;
    int64_t down = 0, up = 0;
    for (int64_t t = from_ms; t < to_ms; t += step_ms) {
        const auto down_rate = int32_t(random() % 8000);
        const auto up_rate = int32_t(random() % 1500);
        down += down_rate;
        up += up_rate;
        batch.reports.push_back({0, t, down_rate, up_rate, down, up, int32_t((t - from_ms) / 1000)});
        if (int(batch.reports.size()) == per_batch) {
            if (store.write(batch)) return false;
            batch.reports.clear();
        }
    }
    return !store.write(batch);
}

}  // namespace usage_fill
