/*
 * Replaces the C allocation functions for the whole program with ones that count and then call
 * glibc's __libc_ entry points. A request adds one to the shared count when its own thread is
 * armed or when the everywhere flag is set. Under AddressSanitizer just the variables and an
 * available() that returns false are built, so the count stays where it is.
 */
#include "tests/support/alloc_counter.h"

#include <cstddef>

namespace alloc_counter {
thread_local bool armed = false;
std::atomic<bool> everywhere = false;
std::atomic<long> count = 0;
}  // namespace alloc_counter

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang announces the sanitizer through __has_feature, GCC through __SANITIZE_ADDRESS__; this
// macro brings both to one test.
#define QVT_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QVT_UNDER_ASAN)

bool alloc_counter::available() { return false; }

#else

bool alloc_counter::available() { return true; }

// glibc's own entry points, which the replacements below hand on to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t n, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
    // Relaxed order is enough: the additions must not get lost, but no other data is published
    // through them.
    if (alloc_counter::armed || alloc_counter::everywhere.load(std::memory_order_relaxed))
        alloc_counter::count.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(std::size_t n, std::size_t size) {
    if (alloc_counter::armed || alloc_counter::everywhere.load(std::memory_order_relaxed))
        alloc_counter::count.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
void* realloc(void* p, std::size_t size) {
    if (alloc_counter::armed || alloc_counter::everywhere.load(std::memory_order_relaxed))
        alloc_counter::count.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    if (alloc_counter::armed || alloc_counter::everywhere.load(std::memory_order_relaxed))
        alloc_counter::count.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
// Counted inside memalign, so adding here as well would count one request twice.
void* aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    void* p = memalign(alignment, size);
    // The error is the return value, and *out keeps its old value on failure.
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
void free(void* p) { __libc_free(p); }
}

#endif
