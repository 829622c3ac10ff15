#pragma once
// Counts heap allocations while armed: every malloc, calloc, realloc and aligned
// allocation, so Qt's own (which bypass operator new) count too. The executable that
// links alloc_counter.cpp has those functions replaced by counting ones that hand on to
// the C library's. Under AddressSanitizer, which owns them, nothing is counted.

#include <atomic>

namespace alloc_counter {

// Per thread: only the allocations of the thread that armed it count, not those of
// workers running meanwhile...
extern thread_local bool armed;
// ...unless this is set: then every thread's count (a benchmark's whole path).
extern std::atomic<bool> everywhere;
extern std::atomic<long> count;
// False where the allocation functions could not be replaced (sanitizer builds).
bool available();

// Counts the allocations of one stretch of code.
template <typename F>
long allocations_in(F&& run) {
    const long before = count;
    armed = true;
    run();
    armed = false;
    return count - before;
}

}  // namespace alloc_counter
