#pragma once

// Making a written file, or a rename in a folder, durable before the program goes on.

#include <string>
#include <vector>

namespace zorvane {

//! fsync of the file or folder `path` ("" is the current folder), opened with `flags`
//! (O_RDONLY, with O_DIRECTORY for a folder); 0 on success, else the system's error
//! number (errno is left holding it too).
int syncPath(const std::string& path, int flags);

//! fsync of every file of `paths` as one batch: the writeback of all of them is started
//! first (where the system offers that), then they are flushed in parallel, so that the
//! file system commits many of them at once rather than one after the other. 0 on
//! success, else the error number of the first file (in the order of `paths`) whose
//! flush failed, with its index in `failed`.
int syncFiles(const std::vector<std::string>& paths, size_t& failed);

}  // namespace zorvane
