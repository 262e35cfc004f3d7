/*
 * Counts connected components by flood fill: each selected voxel not yet seen starts a component,
 * and an explicit stack spreads it to its neighbours, so large regions cannot exhaust the call
 * stack.
 */
#include "Support/ImageChecks.h"

#include <vector>

namespace zorvane {
namespace test {

int countComponents(const itk::Image<float, 3u>::Pointer& image, const std::function<bool(float)>& selected,
                    bool fullyConnected) {
  const auto region = image->GetBufferedRegion();
  const long nx = static_cast<long>(region.GetSize()[0]);
  const long ny = static_cast<long>(region.GetSize()[1]);
  const long nz = static_cast<long>(region.GetSize()[2]);
  const float* buffer = image->GetBufferPointer();
  const size_t count = static_cast<size_t>(nx * ny * nz);

  std::vector<char> mask(count), seen(count, 0);
  for (size_t i = 0; i < count; i++) mask[i] = selected(buffer[i]) ? 1 : 0;

  int components = 0;
  std::vector<long> stack;
  for (size_t start = 0; start < count; start++) {
    if (!mask[start] || seen[start]) continue;
    components++;
    seen[start] = 1;
    stack.push_back(static_cast<long>(start));
    while (!stack.empty()) {
      const long v = stack.back();
      stack.pop_back();
      // Undoes the x-fastest layout: with nx = 4 and ny = 3, offset 17 is (1, 1, 1), and 1 + 4 *
      // (1 + 3 * 1) gives 17 again.
      const long x = v % nx, y = (v / nx) % ny, z = v / (nx * ny);
      for (long dz = -1; dz <= 1; dz++) {
        for (long dy = -1; dy <= 1; dy++) {
          for (long dx = -1; dx <= 1; dx++) {
            // Counts the axes that change: 1 for a face neighbour, 2 for an edge, 3 for a corner.
            const long l1 = (dx != 0) + (dy != 0) + (dz != 0);
            if (l1 == 0 || (!fullyConnected && l1 > 1)) continue;
            const long X = x + dx, Y = y + dy, Z = z + dz;
            if (X < 0 || Y < 0 || Z < 0 || X >= nx || Y >= ny || Z >= nz) continue;
            const long n = X + nx * (Y + ny * Z);
            if (mask[n] && !seen[n]) {
              // Marked when pushed, not when popped, so no voxel enters the stack twice.
              seen[n] = 1;
              stack.push_back(n);
            }
          }
        }
      }
    }
  }
  return components;
}

}  // namespace test
}  // namespace zorvane
