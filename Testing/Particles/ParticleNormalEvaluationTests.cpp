// Normals sampled at particles and the per-particle angular spread across shapes.

#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "MeshWrapper/VtkMeshWrapper.h"
#include "Particles/ParticleNormalEvaluation.h"
#include "Support/ExceptionText.h"
#include "Support/PointSets.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::ParticleNormalEvaluation;
using zorvane::VtkMeshWrapper;

//! One column per shape; each shape's normals at its particles given as triples.
Eigen::MatrixXd normalColumns(const std::vector<std::vector<Eigen::Vector3d>>& shapes) {
  // The row count comes from the first shape, so the list must not be empty and each shape needs
  // at least as many normals as the first.
  const size_t P = shapes.front().size();
  Eigen::MatrixXd m(3 * P, shapes.size());
  for (size_t j = 0; j < shapes.size(); j++) {
    // Particle p of shape j fills rows 3p to 3p + 2 of column j, so particle 2 would sit in rows
    // 6, 7 and 8.
    for (size_t p = 0; p < P; p++) m.block<3, 1>(3 * p, j) = shapes[j][p];
  }
  return m;
}

TEST(ParticleNormalEvaluationTest, SphereNormalsPointOutward) {
  const double radius = 10.0;
  const std::array<double, 3> centres[2] = {{0.0, 0.0, 0.0}, {5.0, -2.0, 1.0}};
  std::vector<std::shared_ptr<VtkMeshWrapper>> meshes;
  const int P = 40;
  // 3 * 40 + 1 gives 121 rows, not a multiple of 3. The spare row must neither count as a 41st
  // particle nor receive a normal, and the non-zero fill tells it apart from the zero expected
  // there.
  Eigen::MatrixXd particles(3 * P + 1, 2);  // one spare row past the last particle
  particles.setConstant(123.0);
  for (int j = 0; j < 2; j++) {
    const auto& c = centres[j];
    meshes.push_back(std::make_shared<VtkMeshWrapper>(zorvane::test::makeIcosphere(radius, 3, c[0], c[1], c[2])));
    const auto points = zorvane::test::fibonacciSpherePoints(P, radius, c);
    for (int p = 0; p < P; p++) {
      for (int k = 0; k < 3; k++) particles(3 * p + k, j) = points[p][k];
    }
  }

  const Eigen::MatrixXd normals = ParticleNormalEvaluation::compute_particle_normals(particles, meshes);
  ASSERT_EQ(normals.rows(), particles.rows());
  ASSERT_EQ(normals.cols(), 2);
  EXPECT_EQ(normals.row(3 * P).norm(), 0.0);
  for (int j = 0; j < 2; j++) {
    const Eigen::Vector3d centre(centres[j][0], centres[j][1], centres[j][2]);
    for (int p = 0; p < P; p++) {
      const Eigen::Vector3d position = particles.block<3, 1>(3 * p, j);
      // On a sphere the outward normal is the direction from the centre, so each shape is measured
      // from its own centre. A dot product above 0.99 allows about 8 degrees of error and also
      // fixes the sign, since an inward normal would give nearly -1.
      const Eigen::Vector3d radial = (position - centre).normalized();
      const Eigen::Vector3d normal = normals.block<3, 1>(3 * p, j);
      EXPECT_GT(normal.dot(radial), 0.99) << j << " " << p;
    }
  }
  // Both spheres agree at every particle.
  const std::vector<double> angles = ParticleNormalEvaluation::evaluate_particle_normals(particles, normals);
  ASSERT_EQ(angles.size(), static_cast<size_t>(P));
  for (double a : angles) EXPECT_LT(a, 8.0);

  meshes.pop_back();
  try {
    ParticleNormalEvaluation::compute_particle_normals(particles, meshes);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Number of shapes do not match");
  }
}

// Each row puts one particle on several shapes and expects the angle between its normals and their
// mean direction. For x and y the mean lies halfway, at azimuth 45 degrees, so both normals are 45
// degrees from it.
TEST(ParticleNormalEvaluationTest, AngleTable) {
  const Eigen::Vector3d x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  struct Case {
    std::vector<Eigen::Vector3d> normals;  // one per shape, at a single particle
    double degrees;
    double tolerance;
  };
  const std::vector<Case> cases = {
      {{x, y}, 45.0, 1e-9},
      // The circular mean of the polar angles 0 and pi lies in the x-y plane.
      {{z, -z}, 90.0, 1e-9},
      {{z, z, z}, 0.0, 0.0},
      // Sampled normals a little longer than 1 still agree exactly.
      {{z * (1 + 1e-7), z * (1 + 1e-7)}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<Eigen::Vector3d>> shapes;
    for (const auto& n : c.normals) shapes.push_back({n});
    const Eigen::MatrixXd normals = normalColumns(shapes);
    const Eigen::MatrixXd particles = Eigen::MatrixXd::Random(3, normals.cols());
    const std::vector<double> angles = ParticleNormalEvaluation::evaluate_particle_normals(particles, normals);
    ASSERT_EQ(angles.size(), 1u);
    // A tolerance of 0.0 demands the exact value. With lengths of 1 + 1e-7 a dot product can
    // exceed 1, where acos yields NaN, and NaN fails this check.
    EXPECT_NEAR(angles[0], c.degrees, c.tolerance) << c.degrees;
    // Only the particle matrix's size matters.
    EXPECT_EQ(ParticleNormalEvaluation::evaluate_particle_normals(Eigen::MatrixXd::Zero(3, normals.cols()), normals),
              angles);
  }

  // No shapes: not-a-number angles, which are not good.
  const std::vector<double> none =
      ParticleNormalEvaluation::evaluate_particle_normals(Eigen::MatrixXd(6, 0), Eigen::MatrixXd(6, 0));
  // The particle count comes from the rows, so 6 rows give two angles even with no columns to
  // average.
  ASSERT_EQ(none.size(), 2u);
  EXPECT_TRUE(std::isnan(none[0]));

  EXPECT_EQ(zorvane::test::invalidArgument([] {
              ParticleNormalEvaluation::evaluate_particle_normals(Eigen::MatrixXd(6, 2), Eigen::MatrixXd(5, 2));
            }),
            "Normal matrix is smaller than the particle matrix");
  EXPECT_EQ(zorvane::test::invalidArgument([] {
              ParticleNormalEvaluation::evaluate_particle_normals(Eigen::MatrixXd(6, 2), Eigen::MatrixXd(6, 1));
            }),
            "Normal matrix is smaller than the particle matrix");
}

TEST(ParticleNormalEvaluationTest, ThresholdIsStrict) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 10.0 against a limit of 10.0 is already not good, and NaN fails because an ordered comparison
  // with it is false. A test written as "not above the limit" would let both through.
  EXPECT_EQ(ParticleNormalEvaluation::threshold_particle_normals({1.0, 10.0, 10.000001, nan, 0.0}, 10.0),
            (std::vector<bool>{true, false, false, false, true}));
  EXPECT_TRUE(ParticleNormalEvaluation::threshold_particle_normals({}, 10.0).empty());
}

}  // namespace
