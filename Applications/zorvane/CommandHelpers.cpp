/*
 * Guards that run before work on the current image or mesh: each tests the shared state and
 * explains a refusal on standard error.
 */
#include "zorvane/CommandHelpers.h"

#include <itkImage.h>

#include <iostream>

#include "zorvane/SharedCommandData.h"

namespace zorvane {

bool hasImage(const SharedCommandData& sharedData) {
  if (!sharedData.image.getITKImage()) {
    std::cerr << "No image to operate on\n";
    return false;
  }
  return true;
}

bool hasMesh(const SharedCommandData& sharedData) {
  if (!sharedData.mesh) {
    std::cerr << "No mesh to operate on\n";
    return false;
  }
  return true;
}

}  // namespace zorvane
