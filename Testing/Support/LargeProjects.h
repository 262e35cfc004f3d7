#pragma once

#include <string>

namespace zorvane {
namespace test {

//! The direction in which a project written by `writeLargeProject` is large.
enum class LargeProject {
  //! `count` landmarks placed on the one subject; the project defines none, so opening it
  //! adds a definition for each.
  landmarks,
  //! `count` subjects, named "s0", "s1", ...
  subjects,
  //! Two subjects, each with `count` extra columns "x0", "x1", ... holding their numbers.
  columns,
};

//! Writes a JSON project file "large.zvproj" into `folder`, large in the direction of
//! `kind`, with the files it names: every subject shows the same small sphere mesh
//! "sphere.vtk" in its one domain "shape". Returns the project file's path.
std::string writeLargeProject(const std::string& folder, LargeProject kind, int count);

}  // namespace test
}  // namespace zorvane
