#pragma once

#include <string>

namespace zorvane {

//! Output name `name` inside `folder`: folder + "/" + name, or `name` alone (the current
//! folder) when `folder` is empty, so that an unset output folder never means the
//! file-system root. The folder is used as given: one ending in "/" gives a doubled
//! slash, which the file system reads as one.
std::string joinPath(const std::string& folder, const std::string& name);

}  // namespace zorvane
