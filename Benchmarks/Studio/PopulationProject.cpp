/*
 * Builds a synthetic population on disk for benchmarks: per subject a binary segmentation, a
 * groomed distance image and two particle files, then one project file naming them all. Each
 * subject is an ellipsoid whose three radii are the only shape variation. The segmentation is
 * turned and shifted at random, while the groomed image and the particles are computed directly
 * from the radii, unrotated and centred, so no grooming or optimization has to run first. One
 * seeded generator is passed through every step, so the order of the draws decides the data.
 */
#include "PopulationProject.h"

#include <itkImageFileWriter.h>

#include <QTemporaryDir>

#include <Eigen/Geometry>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <memory>
#include <random>
#include <stdexcept>

#include "Image/Image.h"
#include "Optimize/OptimizeParameters.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ImageMakers.h"

namespace zorvane {
namespace bench {

namespace {

// Standard deviations of the three modes (voxels) and the mean semi-axes.
constexpr std::array<double, 3> kModeSpread = {3.0, 1.5, 0.75};
constexpr std::array<double, 3> kMeanRadii = {24.0, 18.0, 13.0};
constexpr double kMargin = 10.0;

//! 1 inside the ellipsoid turned about a random axis by up to 25 degrees and moved by up
//! to 4 voxels from the middle of an n^3 grid, 0 outside.
void writeSegmentation(const std::string& path, size_t n, const std::array<double, 3>& radii, std::mt19937& random) {
  std::normal_distribution<double> normal;
  Eigen::Vector3d axis(normal(random), normal(random), normal(random));
  axis.normalize();
  std::uniform_real_distribution<double> angle(-25.0, 25.0);
  const Eigen::Matrix3d rotation = Eigen::AngleAxisd(angle(random) * M_PI / 180.0, axis).toRotationMatrix();
  std::uniform_real_distribution<double> shift(-4.0, 4.0);
  // Centre in voxel indices, which run from 0 to n - 1: for n = 72 it is 35.5, between two voxels.
  const double middle = (static_cast<double>(n) - 1.0) / 2.0;
  const Eigen::Vector3d center(middle + shift(random), middle + shift(random), middle + shift(random));
  const Eigen::Vector3d inverse(1.0 / radii[0], 1.0 / radii[1], 1.0 / radii[2]);

  Image image(Dims{{n, n, n}});
  float* voxels = image.getITKImage()->GetBufferPointer();
  // Runs along the buffer with x fastest, so the loops must stay nested z, y, x.
  size_t k = 0;
  for (size_t z = 0; z < n; z++) {
    for (size_t y = 0; y < n; y++) {
      for (size_t x = 0; x < n; x++, k++) {
        const Eigen::Vector3d p(static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
        // The transpose is the inverse rotation: it brings the voxel into the ellipsoid's own
        // axes, where dividing by the radii leaves a unit-sphere test.
        const Eigen::Vector3d local = rotation.transpose() * (p - center);
        voxels[k] = local.cwiseProduct(inverse).squaredNorm() <= 1.0 ? 1.0f : 0.0f;
      }
    }
  }
  image.write(path, true);
}

//! `count` spiral points on the ellipsoid around `center`: point i of every subject is the
//! same spiral point, so the subjects' particles correspond.
std::vector<std::array<double, 3>> ellipsoidPoints(int count, const std::array<double, 3>& radii,
                                                   const std::array<double, 3>& center) {
  std::vector<std::array<double, 3>> points;
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < count; i++) {
    // The half step keeps points off the poles: with 1,024 points z runs from about 0.999 to
    // -0.999, so r is never zero.
    const double z = 1.0 - 2.0 * (i + 0.5) / count;
    const double r = std::sqrt(1.0 - z * z);
    const double u[3] = {r * std::cos(golden * i), r * std::sin(golden * i), z};
    points.push_back({center[0] + radii[0] * u[0], center[1] + radii[1] * u[1], center[2] + radii[2] * u[2]});
  }
  return points;
}

void writeParticles(const std::string& path, const std::vector<std::array<double, 3>>& points,
                    const std::array<double, 3>& offset) {
  std::ofstream out(path);
  // 17 significant digits let a double be read back unchanged.
  out << std::setprecision(17);
  for (const auto& p : points) {
    out << p[0] + offset[0] << " " << p[1] + offset[1] << " " << p[2] + offset[2] << "\n";
  }
  // A failed open also leaves the stream in a failed state, so it is caught here too.
  if (!out) {
    throw std::runtime_error("could not write " + path);
  }
}

}  // namespace

PopulationProject writePopulationProject(const std::string& folder, int subjects, int particles, int iterations) {
  // The fixed seed makes two calls with equal arguments write the same population, which the
  // comparison of two separate copies relies on.
  std::mt19937 random(20261218);
  std::normal_distribution<double> normal;
  std::uniform_int_distribution<int> size(72, 128);

  PopulationProject result;
  std::vector<std::shared_ptr<Subject>> list;
  for (int s = 0; s < subjects; s++) {
    std::array<double, 3> radii;
    for (size_t k = 0; k < 3; k++) {
      // Each radius varies independently: a draw of 1 makes the first one 24 + 3 = 27 voxels.
      radii[k] = kMeanRadii[k] + kModeSpread[k] * normal(random);
    }
    char stem[32];
    std::snprintf(stem, sizeof(stem), "subject_%03d", s);
    const std::string name(stem);
    writeSegmentation(folder + "/" + name + ".nrrd", static_cast<size_t>(size(random)), radii, random);

    // The groomed image: the box around the ellipsoid and its margin, the shape in its middle.
    std::array<size_t, 3> dims;
    std::array<double, 3> center;
    for (size_t k = 0; k < 3; k++) {
      // A radius of 24 gives 2 * (24 + 10) = 68 voxels and a centre of 33.5, which leaves 9.5
      // voxels between the first voxel and the surface.
      dims[k] = static_cast<size_t>(std::ceil(2.0 * (radii[k] + kMargin)));
      center[k] = (static_cast<double>(dims[k]) - 1.0) / 2.0;
    }
    const std::string groomed = name + "_groomed.nrrd";
    auto writer = itk::ImageFileWriter<test::FloatImage>::New();
    writer->SetInput(test::makeEllipsoidDistance(dims, {1.0, 1.0, 1.0}, radii, center));
    writer->SetFileName(folder + "/" + groomed);
    writer->UseCompressionOn();
    writer->Update();
    result.groomed.push_back(folder + "/" + groomed);

    const auto points = ellipsoidPoints(particles, radii, center);
    writeParticles(folder + "/" + name + "_local.particles", points, {0.0, 0.0, 0.0});
    // World particles are the local ones moved to put the centre at the origin; the groomed
    // transform below holds the same translation and must change with it.
    writeParticles(folder + "/" + name + "_world.particles", points, {-center[0], -center[1], -center[2]});

    auto subject = std::make_shared<Subject>();
    subject->set_display_name(name);
    subject->set_number_of_domains(1);
    // The project records bare file names, whereas the returned groomed list holds full paths.
    subject->set_original_filenames({name + ".nrrd"});
    subject->set_groomed_filenames({groomed});
    subject->set_local_particle_filenames({name + "_local.particles"});
    subject->set_world_particle_filenames({name + "_world.particles"});
    subject->set_groomed_transforms(
        {{1, 0, 0, -center[0], 0, 1, 0, -center[1], 0, 0, 1, -center[2], 0, 0, 0, 1}});
    list.push_back(subject);
  }

  auto project = std::make_shared<Project>();
  project->set_domain_names({"shape"});
  project->set_subjects(list);
  OptimizeParameters optimize(project);
  optimize.set_number_of_particles({particles});
  optimize.set_iterations_per_split(iterations);
  optimize.set_optimization_iterations(iterations);
  // Must come before the save below, or the file would lack these parameters.
  optimize.save_to_project();
  result.file = folder + "/population.zvproj";
  if (!project->save(result.file)) {
    throw std::runtime_error("could not write " + result.file);
  }
  return result;
}

const PopulationProject& sharedPopulation() {
  // Declared before the population, so it exists when the files are written and is destroyed after
  // it, at program exit.
  static QTemporaryDir folder;
  static const PopulationProject population =
      writePopulationProject(folder.path().toStdString(), 50, 1024, 100);
  return population;
}

}  // namespace bench
}  // namespace zorvane
