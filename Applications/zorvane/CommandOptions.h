#pragma once

#include <exception>
#include <iostream>
#include <string>

#include "Common/Zorvane.h"
#include "Image/GridSize.h"
#include "zorvane/OptionParser.h"

namespace zorvane {

//! The vector of the three number options x, y and z.
inline Vector readVector(const optparse::Values& options, const char* x, const char* y, const char* z) {
  return makeVector({options.get(x), options.get(y), options.get(z)});
}

//! Whether an info command prints the part behind the flag `dest`: every part when no
//! option was given, otherwise the parts whose flags were.
inline bool wanted(const optparse::Values& options, const char* dest) {
  return options.given_dests.empty() || static_cast<bool>(options.get(dest));
}

//! Reads an option of type "unsigned". A negative text would wrap around to a huge
//! count, so it is refused with "<command>: --<option> must not be negative"; false then.
inline bool readUnsigned(const optparse::Values& options, const std::string& command, const std::string& dest,
                         unsigned& value) {
  const std::string& text = options[dest];
  const size_t first = text.find_first_not_of(" \t\n\r\f\v");
  if (first != std::string::npos && text[first] == '-') {
    std::cerr << command << ": --" << dest << " must not be negative\n";
    return false;
  }
  value = static_cast<unsigned>(options.get(dest));
  return true;
}

//! The file named by --name. Without one it prints "<command> error: no filename
//! specified, must pass `--name <filename>`" and gives false.
inline bool nameOption(const optparse::Values& options, const std::string& command, std::string& filename) {
  filename = options["name"];
  if (filename.empty()) {
    std::cerr << command << " error: no filename specified, must pass `--name <filename>`\n";
    return false;
  }
  return true;
}

//! The work of a reading command: read(filename) on the file --name names (see
//! nameOption). A failure prints "exception while reading <file>: <reason>" and gives
//! false.
template <typename Read>
bool readNamedFile(const optparse::Values& options, const std::string& command, Read&& read) {
  std::string filename;
  if (!nameOption(options, command, filename)) {
    return false;
  }
  try {
    read(filename);
  } catch (std::exception& e) {
    std::cerr << "exception while reading " << filename << ": " << e.what() << std::endl;
    return false;
  } catch (...) {
    std::cerr << "unknown exception while reading " << filename << std::endl;
    return false;
  }
  return true;
}

//! Runs an operation that makes an image grid. A grid that would be empty or too large
//! to hold is reported as "<command>: the image would ..." on standard error and gives
//! false, leaving the current image as it was.
template <typename Operation>
bool makeGrid(const std::string& command, Operation&& operation) {
  try {
    operation();
  } catch (const GridSizeError& e) {
    std::cerr << command << ": " << e.what() << "\n";
    return false;
  }
  return true;
}

}  // namespace zorvane
