#pragma once

// Counts heap allocations made through operator new while `countAllocations` is set.
// Link AllocationCounter.cpp into a benchmark program to replace its global operator
// new and delete; a program has one such replacement, so link it at most once.

#include <atomic>

namespace zorvane::bench {

extern std::atomic<bool> countAllocations;
extern std::atomic<long> allocations;

}  // namespace zorvane::bench
