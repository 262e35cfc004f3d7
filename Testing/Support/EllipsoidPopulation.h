#pragma once

// A population of ellipsoid shapes with corresponding particles and distance transform
// files, for the reconstruction tests and benchmarks. Header-only: the benchmark
// programs use it without the GoogleTest support library.

#include <itkImageFileWriter.h>
#include <itkPoint.h>

#include <array>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <string>
#include <vector>

#include "Support/ImageMakers.h"

namespace zorvane {
namespace test {

using ParticleList = std::vector<itk::Point<double, 3>>;

struct EllipsoidPopulation {
  std::vector<ParticleList> local, world;  // one list per shape, particle i corresponds
  std::vector<std::string> files;          // distance transform of every shape
  std::vector<std::array<double, 3>> radii;
  std::array<double, 3> center;
};

//! `count` points on the ellipsoid (golden-angle spiral on the unit sphere scaled per
//! axis): point i of two ellipsoids is the same spiral point, so they correspond.
inline ParticleList ellipsoidParticles(int count, const std::array<double, 3>& radii,
                                       const std::array<double, 3>& center) {
  ParticleList points;
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < count; i++) {
    const double z = 1.0 - 2.0 * (i + 0.5) / count;
    const double r = std::sqrt(1.0 - z * z);
    const double u[3] = {r * std::cos(golden * i), r * std::sin(golden * i), z};
    itk::Point<double, 3> p;
    for (int d = 0; d < 3; d++) p[d] = center[d] + radii[d] * u[d];
    points.push_back(p);
  }
  return points;
}

//! Writes a particle file: one "x y z" line per point, 17 significant digits.
inline void writeParticleFile(const std::string& path, const ParticleList& points) {
  std::ofstream out(path);
  out << std::setprecision(17);
  for (const auto& p : points) out << p[0] << " " << p[1] << " " << p[2] << "\n";
}

//! `shapes` ellipsoids centred in a dim^3 grid of spacing 1, semi-axes about (0.29,
//! 0.23, 0.19) x dim, shape s widened by up to 10 % along x and 5 % along y; their
//! signed distance transforms (positive inside) written to folder as
//! "shape<s>_DT.nrrd"; `particles` corresponding particles each. The world particles are
//! the local ones, or with `centred` the local ones moved by minus the centre, as the
//! groom's centring places them: the world frame then lies off the images' grids.
inline EllipsoidPopulation makeEllipsoidPopulation(const std::string& folder, int shapes, int particles,
                                                   size_t dim = 48, bool centred = false) {
  EllipsoidPopulation population;
  const double c = (static_cast<double>(dim) - 1.0) / 2.0;
  population.center = {c, c, c};
  const double scale = static_cast<double>(dim) / 48.0;
  for (int s = 0; s < shapes; s++) {
    const double t = shapes > 1 ? static_cast<double>(s) / (shapes - 1) : 0.0;
    const std::array<double, 3> radii = {14.0 * scale * (1.0 + 0.1 * t), 11.0 * scale * (1.05 - 0.05 * t),
                                         9.0 * scale};
    population.radii.push_back(radii);
    population.local.push_back(ellipsoidParticles(particles, radii, population.center));
    population.world.push_back(ellipsoidParticles(particles, radii, centred ? std::array<double, 3>{0.0, 0.0, 0.0}
                                                                            : population.center));
    const std::string file = folder + "/shape" + std::to_string(s) + "_DT.nrrd";
    auto writer = itk::ImageFileWriter<FloatImage>::New();
    writer->SetInput(makeEllipsoidDistance({dim, dim, dim}, {1.0, 1.0, 1.0}, radii, population.center));
    writer->SetFileName(file);
    writer->Update();
    population.files.push_back(file);
  }
  return population;
}

}  // namespace test
}  // namespace zorvane
