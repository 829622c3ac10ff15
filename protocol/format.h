#pragma once
// Small formatting helpers of the traffic display.

#include <cstdint>
#include <span>

// Writes the seconds as hours:minutes:seconds ("0:00:00", "25:01:01"): hours without
// leading zeros and without wrapping, minutes and seconds two digits each. Cut to the
// buffer (whose size counts the terminating NUL) and always terminated when it has room
// for one. A negative count, which no valid online time is, shows as "0:00:00".
void format_hms(int32_t seconds, std::span<char> buffer);

// A rate against the maximum throughput, as a load bar's position from 0 to 100. Without
// a positive full scale there is nothing to measure against: the bar stays empty.
int32_t bar_position(int32_t rate, int32_t maxtput);

// The value truncated toward zero, bounded by low and high (each truncated too); a value
// that is not a number gives low.
int32_t clip_to_range(float value, float low, float high);
