/*
 * Replaces the program's global operator new and delete with malloc and free, counting requests
 * while the flag is set.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace zorvane::bench {

std::atomic<bool> countAllocations{false};
std::atomic<long> allocations{0};

}  // namespace zorvane::bench

void* operator new(std::size_t size) {
  if (zorvane::bench::countAllocations.load(std::memory_order_relaxed)) {
    zorvane::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  }
  // malloc(0) may return null, which would throw here.
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
