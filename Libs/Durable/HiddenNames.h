#pragma once

#include <string>

namespace zorvane {

//! The longest file name (one path component, in bytes) the usual file systems take.
constexpr size_t kFileNameLimit = 255;

//! `prefix` + `name`, for a hidden file beside `name` (a temporary or staged copy). When
//! that is longer than `limit` bytes, the middle of `name` gives way to a hash of the
//! whole of it: the result is `prefix`, 16 hexadecimal digits, "-" and the end of `name`
//! (cut at a character boundary), so that the extension and most of the name stay and
//! different names keep different results. The same arguments always give the same name.
std::string hiddenName(const std::string& prefix, const std::string& name, size_t limit = kFileNameLimit);

}  // namespace zorvane
