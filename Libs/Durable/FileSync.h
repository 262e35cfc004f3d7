#pragma once

// Making a written file, or a rename in a folder, durable before the program goes on.

#include <string>

namespace zorvane {

//! fsync of the file or folder `path` ("" is the current folder), opened with `flags`
//! (O_RDONLY, with O_DIRECTORY for a folder); 0 on success, else the system's error
//! number (errno is left holding it too).
int syncPath(const std::string& path, int flags);

}  // namespace zorvane
