#pragma once

#include <string>
#include <vector>

namespace zorvane {

//! The MINC library converts a file that is not in its current (HDF5) form through a
//! temporary file of its own ("minc-XXXXXX" in $TMPDIR or /tmp), and when the file turns
//! out to be damaged it leaves that file behind, empty, at every read. While an object
//! of this class lives, the temporary files the MINC library makes on this thread are
//! noted, and it removes them when it goes out of scope, whatever the read's outcome.
//! Only the files the library made are touched: the library makes them through a
//! function of that name that this library provides in its place (MincTemporaryFiles.cpp).
//! Objects may nest; each removes what was made while it was the innermost one.
class MincTemporaryFiles {
 public:
  MincTemporaryFiles();
  ~MincTemporaryFiles();
  MincTemporaryFiles(const MincTemporaryFiles&) = delete;
  MincTemporaryFiles& operator=(const MincTemporaryFiles&) = delete;

  //! Notes a temporary file the MINC library made on this thread, if an object lives.
  static void made(const std::string& path);

 private:
  std::vector<std::string> paths_;
  MincTemporaryFiles* outer_;
};

}  // namespace zorvane
