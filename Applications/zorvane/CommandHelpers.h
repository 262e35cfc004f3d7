#pragma once

#include <ostream>

namespace zorvane {

struct SharedCommandData;

//! True when the command line holds a current image; otherwise prints "No image to
//! operate on" to standard error and returns false (the image commands then fail).
bool hasImage(const SharedCommandData& sharedData);

//! True when the command line holds a current mesh; otherwise prints "No mesh to
//! operate on" to standard error and returns false (the mesh commands then fail).
bool hasMesh(const SharedCommandData& sharedData);

//! Writes the first three entries of t as "[a, b, c]".
template <typename T>
void printTriple(std::ostream& os, const T& t) {
  os << "[" << t[0] << ", " << t[1] << ", " << t[2] << "]";
}

}  // namespace zorvane
