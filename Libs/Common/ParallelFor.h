#pragma once

// oneTBB's parallel_for, with its fork and join visible to ThreadSanitizer.
//
// Debian's oneTBB is not built with ThreadSanitizer, so the synchronisation by which it
// hands a task to a worker and waits for the loop to end is invisible: without help,
// every write before a loop read in a task (and every task's result read after the
// loop) is reported as a race. In a ThreadSanitizer build this wrapper declares those
// two orderings, and only those: the bodies stay unordered among themselves, so races
// between concurrent bodies are still found. Elsewhere it is tbb::parallel_for itself.
// Parallel loops of the libraries use it (and parallelInvoke for tbb::parallel_invoke).

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#include <tbb/partitioner.h>

#include <cstddef>
#include <exception>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>

#include <tuple>
#endif

namespace zorvane {

#if defined(__SANITIZE_THREAD__)
namespace detail {
// The two orderings are declared on fixed addresses: a task could not read the
// address of a per-loop variable from its copy of the loop body before it is ordered
// after the loop's start. Loops running at the same time from different threads
// therefore share them, which orders a little more than necessary.
inline char parallelForFork;
inline char parallelForJoin;

template <typename Function>
auto ordered(const Function& f) {
  return [&f] {
    __tsan_acquire(&parallelForFork);
    f();
    __tsan_release(&parallelForJoin);
  };
}
}  // namespace detail
#endif

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateNewMemory(const char* file, int line, const volatile void* mem, long size);

namespace detail {
// oneTBB keeps a loop's wait counter (and its task context) on the calling thread's
// stack; the last task to finish decrements it from its own thread after that task's
// join is declared, and the wait that reads it runs inside libtbb, where the sanitizer
// does not see it. The next use of that stack memory by the caller would then be taken
// for a race with the decrement. Once the loop has returned, everything below the frame
// that ran it is dead: `runAndForget` runs the loop in a frame of its own and then
// declares the stack below its own frame new memory. The loop is called through a
// function that is never inlined, so that its locals (a loop's task context) lie in that
// lower frame and not beside the marker, where the compiler may put them above it.
constexpr long deadStackSpan = 64 * 1024;

template <typename Loop>
__attribute__((noinline)) void runLoop(const Loop& loop) {
  loop();
}

template <typename Loop>
__attribute__((noinline)) void runAndForget(const Loop& loop) {
  volatile char marker = 0;
  runLoop(loop);
  AnnotateNewMemory(__FILE__, __LINE__, &marker - deadStackSpan, deadStackSpan);
}

// The loop body handed to oneTBB. oneTBB copies it into each task it makes (at the start
// of the loop and whenever it splits a range); every copy declares the fork after it is
// written, so a worker that reads the copy it was given is ordered after that write.
template <typename Range, typename Body>
struct OrderedBody {
  explicit OrderedBody(const Body& b) : body(&b) { __tsan_release(&parallelForFork); }
  OrderedBody(const OrderedBody& other) : body(other.body) { __tsan_release(&parallelForFork); }
  OrderedBody& operator=(const OrderedBody&) = delete;
  void operator()(const Range& subrange) const {
    __tsan_acquire(&parallelForFork);
    (*body)(subrange);
    __tsan_release(&parallelForJoin);
  }
  const Body* body;
};
}  // namespace detail
#endif

template <typename Range, typename Body, typename... Partitioner>
void parallelFor(const Range& range, const Body& body, Partitioner&&... partitioner) {
#if defined(__SANITIZE_THREAD__)
  detail::runAndForget([&] { tbb::parallel_for(range, detail::OrderedBody<Range, Body>(body), partitioner...); });
  __tsan_acquire(&detail::parallelForJoin);
#else
  tbb::parallel_for(range, body, partitioner...);
#endif
}

//! parallelFor in a task group of its own (an isolated context, auto partitioner): the
//! cancellation of an enclosing parallel job (another subject of a grooming run that
//! failed) cannot skip its iterations and leave its output half written.
template <typename Range, typename Body>
void parallelForIsolated(const Range& range, const Body& body) {
#if defined(__SANITIZE_THREAD__)
  // The context lives in the forgotten frame too: oneTBB's last task writes it as well.
  detail::runAndForget([&] {
    tbb::task_group_context context(tbb::task_group_context::isolated);
    tbb::parallel_for(range, detail::OrderedBody<Range, Body>(body), tbb::auto_partitioner(), context);
  });
  __tsan_acquire(&detail::parallelForJoin);
#else
  tbb::task_group_context context(tbb::task_group_context::isolated);
  tbb::parallel_for(range, body, tbb::auto_partitioner(), context);
#endif
}

//! tbb::parallel_invoke of two or more functions, with the same orderings as parallelFor.
template <typename... Functions>
void parallelInvoke(const Functions&... functions) {
#if defined(__SANITIZE_THREAD__)
  // parallel_invoke does not copy the functions: its tasks read the wrappers where they
  // are, so they are made before the fork is released.
  const auto wrappers = std::make_tuple(detail::ordered(functions)...);
  __tsan_release(&detail::parallelForFork);
  detail::runAndForget([&] { std::apply([](const auto&... wrapped) { tbb::parallel_invoke(wrapped...); }, wrappers); });
  __tsan_acquire(&detail::parallelForJoin);
#else
  tbb::parallel_invoke(functions...);
#endif
}

//! f(i) for every i in [0, count), one task each (for items of real work: files, images),
//! and per i what f(i) threw, or null. A caller reports the failures in index order, so
//! that what it prints and throws is what a serial loop would have.
template <typename Function>
std::vector<std::exception_ptr> parallelForEachIndex(size_t count, const Function& f) {
  std::vector<std::exception_ptr> failures(count);
  parallelFor(
      tbb::blocked_range<size_t>(0, count, 1),
      [&](const tbb::blocked_range<size_t>& range) {
        for (size_t i = range.begin(); i != range.end(); ++i) {
          try {
            f(i);
          } catch (...) {
            failures[i] = std::current_exception();
          }
        }
      },
      tbb::simple_partitioner());
  return failures;
}

//! Rethrows the first failure of parallelForEachIndex's list, if there is one.
inline void rethrowFirstFailure(const std::vector<std::exception_ptr>& failures) {
  for (const std::exception_ptr& failure : failures) {
    if (failure) {
      std::rethrow_exception(failure);
    }
  }
}

}  // namespace zorvane
