#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting{false};
std::atomic<std::size_t> g_allocations{0};
}  // namespace

namespace orvex::test {

void start_counting_allocations() {
    g_allocations = 0;
    g_counting = true;
}

std::size_t stop_counting_allocations() {
    g_counting = false;
    return g_allocations.load();
}

}  // namespace orvex::test

// The replacements live in their own file, away from any code that allocates, so that the
// compiler never pairs an inlined operator new with free().
void* operator new(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* at = std::malloc(size == 0 ? 1 : size)) {  // NOLINT(*-no-malloc)
        return at;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* at) noexcept { std::free(at); }  // NOLINT(*-no-malloc)
void operator delete[](void* at) noexcept { operator delete(at); }
void operator delete(void* at, std::size_t /*size*/) noexcept { operator delete(at); }
void operator delete[](void* at, std::size_t /*size*/) noexcept { operator delete(at); }
