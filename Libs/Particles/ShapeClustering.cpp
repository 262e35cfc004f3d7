/*
 * Picks representative shapes from a list and returns their indices in it. One function measures
 * every shape against all others to find the most central; the other spreads seeds apart by
 * weighted random draws. Both subtract shapes from each other, so all matrices must have the same
 * dimensions.
 */
#include "Particles/ShapeClustering.h"

#include <algorithm>
#include <iostream>
#include <limits>

namespace zorvane {

MedianShape medianShape(const std::vector<Eigen::MatrixXd>& shapes) {
  MedianShape median;
  double best = std::numeric_limits<double>::infinity();
  const size_t count = shapes.size();
  for (size_t i = 0; i < count; i++) {
    double sum = 0.0;
    for (size_t j = 0; j < count; j++) {
      if (j != i) {
        sum += (shapes[i] - shapes[j]).cwiseAbs().sum();
      }
    }
    // Dividing by count scales all sums alike, so the choice is unaffected, and a lone shape gets
    // 0 / 1 = 0 and is its own median.
    const double mean = sum / static_cast<double>(count);
    if (mean < best) {
      best = mean;
      median.index = static_cast<int>(i);
    }
  }
  if (median.index >= 0) {
    median.meanDistance = best;
  }
  return median;
}

std::vector<int> kMeansPlusPlusSeeds(const std::vector<Eigen::MatrixXd>& shapes, size_t count,
                                     const std::function<unsigned long()>& draw) {
  std::vector<int> chosen;
  const size_t n = shapes.size();
  if (n == 0) {
    return chosen;
  }
  chosen.push_back(static_cast<int>(draw() % n));
  std::cout << "Setting center[0] to shape #" << chosen[0] << std::endl;

  std::vector<double> distance(n), weight(n), cumulative(n);
  while (chosen.size() < count) {
    double total = 0.0;
    for (size_t s = 0; s < n; s++) {
      double nearest = 0.0;
      // A chosen shape keeps distance 0 and hence weight 0, which bars it from later draws.
      if (std::find(chosen.begin(), chosen.end(), static_cast<int>(s)) == chosen.end()) {
        nearest = std::numeric_limits<double>::max();
        for (int c : chosen) {
          nearest = std::min(nearest, (shapes[s] - shapes[static_cast<size_t>(c)]).norm());
        }
      }
      distance[s] = nearest;
      total += nearest * nearest;
    }
    if (!(total > 0.0)) {
      // Every remaining shape coincides with a chosen one (or the distances are not
      // numbers): the weights are 0/0 and no draw could ever succeed.
      break;
    }
    double sum = 0.0;
    for (size_t s = 0; s < n; s++) {
      weight[s] = distance[s] * distance[s] / total;
      sum += weight[s];
      cumulative[s] = sum;
    }
    // r runs from 0 to 0.9999. With distances 0, 1 and 3 the total is 10 and the cumulative
    // weights are 0, 0.1 and 1: a draw of 500 gives r = 0.05 and picks shape 1, while 2500 gives
    // 0.25 and picks shape 2.
    const double r = static_cast<double>(draw() % 10000) / 10000.0;
    int next = -1;
    for (size_t s = 0; s < n; s++) {
      if (cumulative[s] > r && weight[s] != 0.0) {
        next = static_cast<int>(s);
        break;
      }
    }
    if (next < 0) {
      // Rounding left the last cumulative weight below r: the last shape with weight.
      for (size_t s = n; s-- > 0;) {
        if (weight[s] != 0.0) {
          next = static_cast<int>(s);
          break;
        }
      }
    }
    chosen.push_back(next);
    std::cout << "Setting center[" << chosen.size() - 1 << "] to shape #" << next << std::endl;
  }
  return chosen;
}

}  // namespace zorvane
