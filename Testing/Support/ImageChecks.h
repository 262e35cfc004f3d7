#pragma once

// Topology checks on ITK images for tests (plain ITK types).

#include <itkImage.h>

#include <functional>

namespace zorvane {
namespace test {

//! Number of connected components of the voxels for which `selected(value)` holds;
//! fullyConnected: 26-neighbourhood, otherwise 6-neighbourhood.
int countComponents(const itk::Image<float, 3u>::Pointer& image, const std::function<bool(float)>& selected,
                    bool fullyConnected);

}  // namespace test
}  // namespace zorvane
