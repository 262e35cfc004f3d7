#pragma once

#include <ostream>
#include <string>

namespace zorvane {

// Defined in zorvane/SharedCommandData.h, which only the commands that use the
// current image, mesh or field include.
struct SharedCommandData;

//! True when the command line holds a current image; otherwise prints "No image to
//! operate on" to standard error and returns false (the image commands then fail).
bool hasImage(const SharedCommandData& sharedData);

//! True when the command line holds a current mesh; otherwise prints "No mesh to
//! operate on" to standard error and returns false (the mesh commands then fail).
bool hasMesh(const SharedCommandData& sharedData);

//! Writes label, then the first three entries of t as "[a, b, c]", then std::endl.
template <typename T>
void printTripleLine(std::ostream& os, const std::string& label, const T& t) {
  os << label << "[" << t[0] << ", " << t[1] << ", " << t[2] << "]" << std::endl;
}

}  // namespace zorvane
