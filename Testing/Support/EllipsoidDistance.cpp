#include "Support/EllipsoidDistance.h"

#include <itkImageRegionIteratorWithIndex.h>

#include <algorithm>
#include <cmath>

namespace zorvane {
namespace test {

double ellipsoidDistance(const std::array<double, 3>& p, const std::array<double, 3>& semiAxes,
                         const std::array<double, 3>& center) {
  // By symmetry work in the first octant. A coordinate exactly 0 is nudged off the
  // axis plane, which keeps the closest-point equation below regular.
  std::array<double, 3> y;
  double inside = 0.0;
  for (unsigned i = 0; i < 3; i++) {
    y[i] = std::max(std::fabs(p[i] - center[i]), 1e-9);
    inside += (y[i] / semiAxes[i]) * (y[i] / semiAxes[i]);
  }
  // The closest surface point is x_i = a_i² y_i / (t + a_i²) for the root t of
  // F(t) = sum (a_i y_i / (t + a_i²))² - 1, which falls strictly on t > -min a_i².
  auto F = [&](double t) {
    double sum = 0.0;
    for (unsigned i = 0; i < 3; i++) {
      const double a2 = semiAxes[i] * semiAxes[i];
      const double r = semiAxes[i] * y[i] / (t + a2);
      sum += r * r;
    }
    return sum - 1.0;
  };
  const double smallest = std::min({semiAxes[0], semiAxes[1], semiAxes[2]});
  double lo = -smallest * smallest;
  double hi = 1.0;
  while (F(hi) > 0.0) {
    hi *= 2.0;
  }
  for (int iteration = 0; iteration < 200 && hi - lo > 1e-13 * std::max(1.0, std::fabs(hi)); ++iteration) {
    const double mid = 0.5 * (lo + hi);
    (F(mid) > 0.0 ? lo : hi) = mid;
  }
  const double t = 0.5 * (lo + hi);
  double d2 = 0.0;
  for (unsigned i = 0; i < 3; i++) {
    const double a2 = semiAxes[i] * semiAxes[i];
    const double x = a2 * y[i] / (t + a2);
    d2 += (y[i] - x) * (y[i] - x);
  }
  return inside < 1.0 ? -std::sqrt(d2) : std::sqrt(d2);
}

FloatImage::Pointer makeExactEllipsoidDistance(std::array<size_t, 3> dims, std::array<double, 3> spacing,
                                          std::array<double, 3> semiAxes, std::array<double, 3> center,
                                          std::array<double, 3> origin) {
  auto image = FloatImage::New();
  FloatImage::IndexType start;
  start.Fill(0);
  FloatImage::SizeType size;
  FloatImage::SpacingType sp;
  FloatImage::PointType org;
  for (unsigned i = 0; i < 3; i++) {
    size[i] = dims[i];
    sp[i] = spacing[i];
    org[i] = origin[i];
  }
  image->SetRegions(FloatImage::RegionType(start, size));
  image->SetSpacing(sp);
  image->SetOrigin(org);
  image->Allocate();
  itk::ImageRegionIteratorWithIndex<FloatImage> it(image, image->GetLargestPossibleRegion());
  for (; !it.IsAtEnd(); ++it) {
    const FloatImage::IndexType idx = it.GetIndex();
    const std::array<double, 3> p = {origin[0] + idx[0] * spacing[0], origin[1] + idx[1] * spacing[1],
                                     origin[2] + idx[2] * spacing[2]};
    it.Set(static_cast<float>(ellipsoidDistance(p, semiAxes, center)));
  }
  return image;
}

}  // namespace test
}  // namespace zorvane
