#pragma once

// Making a written file, or a rename in a folder, durable before the program goes on.

#include <functional>
#include <string>
#include <vector>

namespace zorvane {

//! fsync of the file or folder `path` ("" is the current folder), opened with `flags`
//! (O_RDONLY, with O_DIRECTORY for a folder); 0 on success, else the system's error
//! number (errno is left holding it too).
int syncPath(const std::string& path, int flags);

//! fsync of the folder `folder`, which makes the renames and removals in it durable: 0,
//! or the error of a flush that failed. A file system that offers no flush of a folder
//! (EINVAL) is no failure.
int syncFolder(const std::string& folder);

//! Says whether the file opened for the flush of `paths[index]` (its descriptor `fd`) is
//! the one to flush: 0, else a number of the caller's own (not an error number of the
//! system: a negative one) that `syncFiles` returns for it. It may also set its mode.
using SyncCheck = std::function<int(size_t index, int fd)>;

//! fsync of every file of `paths` as one batch: the writeback of all of them is started
//! first (where the system offers that), then they are flushed in parallel, so that the
//! file system commits many of them at once rather than one after the other. Each is
//! opened without following a link at its name and without waiting on a named pipe put
//! there, and `check` (when given) decides whether it is the file meant, each time it is
//! opened. 0 on success, else the error number of the first file (in the order of
//! `paths`) whose flush failed or the number `check` gave it, with its index in `failed`.
int syncFiles(const std::vector<std::string>& paths, size_t& failed, const SyncCheck& check = nullptr);

}  // namespace zorvane
