#pragma once

#include <cstddef>
#include <string>

namespace zorvane {

//! The reason a file system gives when it refuses data, the words a user acts on ("No
//! space left on device"), for the error numbers of such refusals: a full disk, a quota,
//! a file-size limit, a device error. Empty for any other number: a writer's lookups of
//! other files leave other codes in errno, which say nothing of its failed write.
std::string dataRefusal(int error);

//! Why `folder` refuses `bytes` more bytes of data (at most a mebibyte are tried),
//! found by writing them to a hidden file of its own there, which is removed; empty when
//! the folder takes them or refuses for another reason. For writers whose failure does
//! not say why (some leave another code in errno than their failed write got).
std::string folderDataRefusal(const std::string& folder, size_t bytes);

}  // namespace zorvane
