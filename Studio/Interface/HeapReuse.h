#pragma once

namespace zorvane {

//! Asks the C library's allocator to keep a margin of freed memory at the top of each
//! heap instead of handing it back to the system at once. The analysis computations
//! (evaluation curves, statistics copies) allocate and free matrices of several
//! megabytes in turn; without the margin every such matrix is returned to the system
//! when freed and faulted in page by page again when the next one is made, which costs
//! about as much as the arithmetic. Called once at start-up; does nothing where the
//! allocator has no such setting.
void keep_freed_heap_for_reuse();

}  // namespace zorvane
