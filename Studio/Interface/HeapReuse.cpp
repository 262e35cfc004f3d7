#include "Interface/HeapReuse.h"

// Any C library header defines __GLIBC__ when the C library is glibc.
#include <cstddef>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zorvane {

namespace {

//! Enough for the temporaries of an evaluation curve of a few hundred shapes of a few
//! thousand particles; memory beyond it still goes back to the system.
constexpr int kHeapMarginBytes = 32 * 1024 * 1024;
//! Blocks up to this size come from the heaps (and their margin) instead of a mapping of
//! their own, which would be faulted in on every use; larger ones (image volumes) are
//! still mapped and unmapped one by one. The allocator's own adaptive limit ends here.
constexpr int kMappedBlockBytes = 32 * 1024 * 1024;

}  // namespace

void keep_freed_heap_for_reuse() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
  mallopt(M_TOP_PAD, kHeapMarginBytes);
#endif
}

}  // namespace zorvane
