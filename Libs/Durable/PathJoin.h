#pragma once

#include <string>

namespace zorvane {

//! Output name `name` inside `folder`: folder + "/" + name, or `name` alone (the current
//! folder) when `folder` is empty, so that an unset output folder never means the
//! file-system root. The folder is used as given: one ending in "/" gives a doubled
//! slash, which the file system reads as one.
std::string joinPath(const std::string& folder, const std::string& name);

//! Whether the path `inner` is `outer` or lies below it, compared by their components as
//! written (both canonical where links matter): "/a/bc" is not inside "/a/b".
bool pathInside(const std::string& inner, const std::string& outer);

//! The folder of the file `path`, as written: "." for a name without one.
std::string folderOf(const std::string& path);

}  // namespace zorvane
