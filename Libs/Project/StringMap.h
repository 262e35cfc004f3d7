#pragma once

#include <tsl/ordered_map.h>

#include <map>
#include <string>
#include <vector>

namespace zorvane {

//! Insertion-ordered map from key to text. Inserting an existing key overwrites it
//! in place; erasing keeps the order of the other keys. Parameter groups, subject
//! rows, landmark rows and a subject's value maps are all of this type.
using StringMap = tsl::ordered_map<std::string, std::string>;

//! One map per row, in row order.
using StringMapList = std::vector<StringMap>;

//! One map per domain name, sorted by name.
using StringMultiMap = std::map<std::string, StringMap>;

}  // namespace zorvane
