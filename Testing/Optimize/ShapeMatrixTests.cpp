/*
 * Checks two matrices that mirror a particle system: one with a column per shape of scaled
 * positions, normals and field values, the other with three columns per shape of their derivatives
 * by x, y and z. Where the matrices are registered as observers, their layout and scales are set
 * first, and the system's events then size and fill them as domains and particles are added.
 * Expected numbers come from geometry with known answers, such as the normals of a sphere and a
 * field equal to z. The remaining cases call SetValues, the event callbacks or ResizeMatrix
 * directly on matrices that observe nothing.
 */
#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <Eigen/Dense>
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "Mesh/Mesh.h"
#include "Optimize/Domain/MeshDomain.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Optimize/Matrix/ShapeGradientMatrix.h"
#include "Optimize/Matrix/ShapeMatrix.h"
#include "Optimize/ParticleSystem.h"
#include "Support/AnalyticSphereDomain.h"
#include "Support/ExceptionText.h"
#include "Support/ItkPoints.h"
#include "Support/PointFields.h"
#include "Support/ScriptedDomain.h"
#include "Support/ShapeMakers.h"

namespace zorvane {
namespace {

using test::pt;
using Point = ParticleSystem::PointType;
using Transform = ParticleSystem::TransformType;

// Shared by the sphere domains, the points put on them and the field mesh. It also sets the size
// of the normal derivatives, which fall off as 1 / radius, here 0.1.
constexpr double kRadius = 10.0;

// 90 degrees about z, then a shift: what odd domains carry when a case rotates.
Transform rotationAboutZ() {
  // The rotation sits in the upper left 3 by 3 block and the shift in the last column. The point
  // (1, 0, 0) goes to (5, -2, 2); a normal sees only the rotation, so (1, 0, 0) becomes (0, 1, 0).
  Transform t;
  t.set_identity();
  t(0, 0) = 0.0;
  t(0, 1) = -1.0;
  t(1, 0) = 1.0;
  t(1, 1) = 0.0;
  t(0, 3) = 5.0;
  t(1, 3) = -3.0;
  t(2, 3) = 2.0;
  return t;
}

// Each domain has its own centre, domain 2 for instance at (6, -2, 1), so a value written to
// another domain's row or column does not match by chance.
Point centerOf(unsigned int d) { return pt(3.0 * d, -1.0 * d, 0.5 * d); }

Point onSphere(unsigned int d, unsigned int k) {
  // Spherical angles that change with both the particle and the domain. The result lies at
  // distance kRadius from the domain's centre, which is what lets the test derive the normal from
  // the position alone.
  const double theta = 0.7 * k + 0.3 * d + 0.2, phi = 0.5 * k + 1.1 * d + 0.3;
  const Point c = centerOf(d);
  return pt(c[0] + kRadius * std::sin(phi) * std::cos(theta), c[1] + kRadius * std::sin(phi) * std::sin(theta),
            c[2] + kRadius * std::cos(phi));
}

// One layout and the numbers worked out by hand for it. Every shape must have the same particle
// counts per domain, and counts must hold a multiple of dps entries, since rows are shared by all
// shapes.
struct LayoutCase {
  const char* name;
  unsigned int dps;
  std::vector<bool> xyz, normals;
  // One factor per value of a particle, strung together over the domains of a shape, positions
  // before normals. With two domains per shape, the first with positions and normals and the
  // second with positions only, the first takes entries 0 to 5 and the second 6 to 8.
  std::vector<double> scales;
  std::vector<unsigned int> counts;  // particles of every domain, in domain order
  std::vector<unsigned int> fixed;   // domains flagged fixed
  bool rotateOdd;                    // odd domains carry rotationAboutZ()
  unsigned int rows;
  // A column appears with the first domain of a shape and stays the only one until the next shape
  // starts, hence {1, 1, 2, 2} for two domains per shape.
  std::vector<unsigned int> columnsAfterAdd;
  std::vector<std::array<unsigned int, 3>> firstRows;  // domain, particle, its first row
};

// Both matrices registered with a system of analytic sphere domains.
struct Population {
  ParticleSystem::Pointer system = ParticleSystem::New();
  ShapeMatrix::Pointer values = ShapeMatrix::New();
  ShapeGradientMatrix::Pointer gradients = ShapeGradientMatrix::New();
  std::vector<unsigned int> columns, gradientColumns;

  // The order matters. Layout and scales come before registration, and registration before the
  // first domain, so that the matrices receive every event with their layout known. All domains
  // exist before the first particle, and transforms and fixed flags are set by then too, so each
  // row is written under its final conditions.
  explicit Population(const LayoutCase& c) {
    system->SetDomainsPerShape(c.dps);
    values->SetDomainsPerShape(static_cast<int>(c.dps));
    gradients->SetDomainsPerShape(static_cast<int>(c.dps));
    for (unsigned int k = 0; k < c.dps; ++k) {
      values->SetXYZ(static_cast<int>(k), c.xyz[k]);
      values->SetNormals(static_cast<int>(k), c.normals[k]);
      gradients->SetXYZ(static_cast<int>(k), c.xyz[k]);
      gradients->SetNormals(static_cast<int>(k), c.normals[k]);
    }
    values->SetAttributesPerDomain(std::vector<int>(c.dps, 0));
    gradients->SetAttributesPerDomain(std::vector<int>(c.dps, 0));
    values->SetAttributeScales(c.scales);
    gradients->SetAttributeScales(c.scales);
    system->RegisterObserver(values);
    system->RegisterObserver(gradients);
    for (unsigned int d = 0; d < c.counts.size(); ++d) {
      system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(kRadius, centerOf(d), 5.0));
      // Read right after each domain is added, while there are no particles yet: columns depend on
      // domains alone.
      columns.push_back(values->cols());
      gradientColumns.push_back(gradients->cols());
      if (c.rotateOdd && d % 2 == 1) {
        system->SetTransform(d, rotationAboutZ());
      }
    }
    for (unsigned int d : c.fixed) {
      system->SetDomainFlag(d);
    }
    for (unsigned int d = 0; d < c.counts.size(); ++d) {
      for (unsigned int k = 0; k < c.counts[d]; ++k) {
        // Particles arrive domain by domain, so the rows are already in use by the first shape
        // when the later shapes fill their columns.
        system->AddPosition(onSphere(d, k), d);
      }
    }
  }
};

TEST(ShapeMatrix, HoldsScaledPositionsNormalsAndTheirDerivativesInTheirRows) {
  const std::vector<LayoutCase> cases = {
      {"positions only", 1, {true}, {false}, {1, 1, 1}, {3, 3}, {}, false, 9, {1, 2}, {{1, 2, 6}}},
      {"positions and normals", 1, {true}, {true}, {1, 2, 3, 4, 5, 6}, {2, 2, 2}, {}, false, 12, {1, 2, 3},
       {{2, 1, 6}}},
      {"normals only", 1, {false}, {true}, {2, 3, 4}, {3, 3}, {}, false, 9, {1, 2}, {{0, 2, 6}}},
      {"two domains per shape",
       2,
       {true, true},
       {true, false},
       {1, 2, 3, 4, 5, 6, 7, 8, 9},
       {3, 2, 3, 2},
       {},
       false,
       24,
       {1, 1, 2, 2},
       {{1, 1, 21}, {3, 0, 18}, {2, 2, 12}}},
      {"rotated domain", 1, {true}, {true}, {1, 1, 1, 1, 1, 1}, {2, 2}, {}, true, 12, {1, 2}, {{1, 1, 6}}},
      {"fixed second domain",
       2,
       {true, true},
       {true, true},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {2, 2, 2, 2},
       {1, 3},
       false,
       24,
       {1, 1, 2, 2},
       {{1, 0, 12}, {3, 1, 18}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    Population p(c);
    const unsigned int shapes = static_cast<unsigned int>(c.counts.size()) / c.dps;
    EXPECT_EQ(p.columns, c.columnsAfterAdd);
    std::vector<unsigned int> tripled;
    for (unsigned int n : c.columnsAfterAdd) {
      // The gradient matrix has a column for each of x, y and z where the shape matrix has one.
      tripled.push_back(3 * n);
    }
    EXPECT_EQ(p.gradientColumns, tripled);
    ASSERT_EQ(p.values->rows(), c.rows);
    ASSERT_EQ(p.gradients->rows(), c.rows);
    ASSERT_EQ(p.values->cols(), shapes);
    ASSERT_EQ(p.gradients->cols(), 3 * shapes);

    // Values per particle, first rows and first scales of the domains of a shape.
    std::vector<unsigned int> v(c.dps), firstRow(c.dps, 0), firstScale(c.dps, 0);
    for (unsigned int k = 0; k < c.dps; ++k) {
      // The flags count as 0 or 1, so a particle has 0, 3 or 6 values. In the case of two domains
      // per shape v is {6, 3}; with 3 particles in the first domain, firstRow is {0, 18} and
      // firstScale {0, 6}.
      v[k] = 3 * c.xyz[k] + 3 * c.normals[k];
      if (k > 0) {
        firstRow[k] = firstRow[k - 1] + c.counts[k - 1] * v[k - 1];
        firstScale[k] = firstScale[k - 1] + v[k - 1];
      }
    }
    // Checks the formula itself against rows written out by hand, so that the test does not merely
    // repeat a mistake. Domain 1, particle 1 of the two-domain case: 18 + 1 * 3 = 21.
    for (const auto& [d, k, row] : c.firstRows) {
      EXPECT_EQ(firstRow[d % c.dps] + k * v[d % c.dps], row) << "domain " << d << " particle " << k;
    }

    for (unsigned int d = 0; d < c.counts.size(); ++d) {
      // Position of the domain within its shape, and the shape. Domain 3 with two domains per
      // shape is the second domain of shape 1.
      const unsigned int e = d % c.dps, column = d / c.dps;
      const bool fixed = std::find(c.fixed.begin(), c.fixed.end(), d) != c.fixed.end();
      const Transform t = c.rotateOdd && d % 2 == 1 ? rotationAboutZ() : Transform().set_identity();
      // The transform stores its numbers row by row, while Eigen defaults to columns; without
      // RowMajor the rotation would come out transposed, that is, turned the other way.
      const Eigen::Matrix3d rotation = Eigen::Map<const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>>(
                                           t.data_block())
                                           .topLeftCorner<3, 3>();
      for (unsigned int k = 0; k < c.counts[d]; ++k) {
        SCOPED_TRACE("domain " + std::to_string(d) + " particle " + std::to_string(k));
        unsigned int row = firstRow[e] + k * v[e], s = firstScale[e];
        const Point local = p.system->GetPosition(k, d);
        // Taken in the domain's own frame, where the centre is known, and carried into the world
        // frame below.
        const Eigen::Vector3d n = (Eigen::Vector3d(local[0], local[1], local[2]) -
                                   Eigen::Vector3d(centerOf(d)[0], centerOf(d)[1], centerOf(d)[2]))
                                      .normalized();
        if (c.xyz[e]) {
          const Point world = p.system->GetTransformedPosition(k, d);
          for (unsigned int r = 0; r < 3; ++r) {
            // The value is the world position, yet its derivative block is just the scales on the
            // diagonal, for rotated and fixed domains as well.
            EXPECT_DOUBLE_EQ((*p.values)(row + r, column), world[r] * c.scales[s + r]);
            for (unsigned int j = 0; j < 3; ++j) {
              EXPECT_EQ((*p.gradients)(row + r, 3 * column + j), r == j ? c.scales[s + r] : 0.0);
            }
          }
          // Normals follow the positions of the same particle. In a domain without positions this
          // step is skipped and they start at the particle's first row.
          row += 3;
          s += 3;
        }
        if (c.normals[e]) {
          const Eigen::Vector3d worldNormal = rotation * n;
          // d n / d p on a sphere of radius R is (I − n nᵀ) / R, carried into the world frame.
          const Eigen::Matrix3d derivative =
              fixed ? Eigen::Matrix3d::Zero()
                    : Eigen::Matrix3d(rotation * (Eigen::Matrix3d::Identity() - n * n.transpose()) / kRadius);
          // Without a rotation, a normal of (0, 0, 1) gives the diagonal 0.1, 0.1, 0: a step along
          // the normal does not turn it. The tolerance grows with the row's scale, so every row is
          // held to the same relative precision.
          for (unsigned int r = 0; r < 3; ++r) {
            EXPECT_NEAR((*p.values)(row + r, column), worldNormal[r] * c.scales[s + r], 1e-6 * c.scales[s + r]);
            for (unsigned int j = 0; j < 3; ++j) {
              EXPECT_NEAR((*p.gradients)(row + r, 3 * column + j), derivative(r, j) * c.scales[s + r],
                          1e-6 * c.scales[s + r]);
            }
          }
        }
      }
    }

    // A moved particle rewrites its rows.
    const unsigned int d = static_cast<unsigned int>(c.counts.size()) - 1;
    // Index 7 is beyond the particles of every case, so this point differs from the one particle 0
    // was added at.
    p.system->SetPosition(onSphere(d, 7), 0, d);
    // Only cases with a position block and without fixed domains have a predictable new x here.
    if (c.xyz[d % c.dps] && c.fixed.empty()) {
      const Point world = p.system->GetTransformedPosition(0, d);
      const unsigned int row = firstRow[d % c.dps];
      EXPECT_DOUBLE_EQ((*p.values)(row, d / c.dps), world[0] * c.scales[firstScale[d % c.dps]]);
    }
  }
}

// A sphere mesh of radius 10 carrying the point field "f" = z.
std::shared_ptr<MeshDomain> fieldSphereDomain() {
  vtkSmartPointer<vtkPolyData> surface = test::makeIcosphere(kRadius, 3);
  // A linear field is reproduced exactly by interpolation over a flat triangle, which makes its
  // expected value at a particle simply the particle's z.
  test::addDoublePointField(surface, "f", [](double, double, double z) { return z; });
  auto domain = std::make_shared<MeshDomain>();
  domain->SetMesh(std::make_shared<VtkMeshWrapper>(surface));
  return domain;
}

TEST(ShapeMatrix, FieldRowsHoldTheFieldAndItsSurfaceGradientAtTheLocalPosition) {
  ParticleSystem::Pointer system = ParticleSystem::New();
  ShapeMatrix::Pointer values = ShapeMatrix::New();
  ShapeGradientMatrix::Pointer gradients = ShapeGradientMatrix::New();
  // Three factors for the position and one for the field. The field's differs from 1 so that a
  // forgotten scale shows.
  const std::vector<double> scales = {1.0, 1.0, 1.0, 2.5};
  values->SetXYZ(0, true);
  values->SetNormals(0, false);
  values->SetAttributesPerDomain({1});
  values->SetAttributeScales(scales);
  gradients->SetXYZ(0, true);
  gradients->SetNormals(0, false);
  gradients->SetAttributesPerDomain({1});
  gradients->SetAttributeScales(scales);
  system->SetDomainsPerShape(1);
  // The system names two fields but the matrices are told of one attribute, so only the first gets
  // a row. The mesh has no field called "unused".
  system->SetFieldAttributes({"f", "unused"});
  system->RegisterObserver(values);
  system->RegisterObserver(gradients);

  std::vector<std::shared_ptr<MeshDomain>> domains;
  for (unsigned int d = 0; d < 3; ++d) {
    domains.push_back(fieldSphereDomain());
    // The domains are kept so that the expected gradient can be asked of the same mesh later.
    system->AddDomain(domains.back());
  }
  // A shift along z: a field read at the world position would differ.
  Transform shift;
  shift.set_identity();
  shift(2, 3) = 7.0;
  system->SetTransform(1, shift);
  system->SetDomainFlag(2);
  for (unsigned int d = 0; d < 3; ++d) {
    for (unsigned int k = 0; k < 4; ++k) {
      // The fixed domain does not snap its particles: give it points already on the mesh.
      system->AddPosition(d == 2 ? system->GetPosition(k, 0) : onSphere(0, k), d);
    }
  }
  // Four particles of 3 + 1 values make 16 rows, and three shapes make 9 derivative columns.
  ASSERT_EQ(values->rows(), 16u);
  ASSERT_EQ(gradients->cols(), 9u);
  for (unsigned int d = 0; d < 3; ++d) {
    const Mesh& mesh = *domains[d]->GetSurfaceMesh();
    for (unsigned int k = 0; k < 4; ++k) {
      SCOPED_TRACE("domain " + std::to_string(d) + " particle " + std::to_string(k));
      const Point local = system->GetPosition(k, d);
      // The field comes after the three coordinates: particle 2 has its position in rows 8 to 10
      // and its field in row 11.
      const unsigned int row = 4 * k + 3;
      // f is linear, so its barycentric interpolation on the particle's face is its z.
      EXPECT_NEAR((*values)(row, d), 2.5 * local[2], 1e-4);
      // Asked for at the local position, the same point the field is read at. The shift does not
      // rotate, so the gradient needs no turning into the world frame.
      const Eigen::Vector3d g = d == 2 ? Eigen::Vector3d::Zero() : mesh.computeFieldGradientAtPoint("f", local);
      for (unsigned int j = 0; j < 3; ++j) {
        EXPECT_DOUBLE_EQ((*gradients)(row, 3 * d + j), 2.5 * g[j]);
        EXPECT_EQ((*gradients)(row - 3 + j, 3 * d + j), 1.0);  // the fixed domain keeps its position block
      }
    }
  }
}

TEST(ShapeMatrix, RefusesAttributesItCannotRead) {
  ParticleSystem::Pointer system = ParticleSystem::New();
  system->AddDomain(std::make_shared<test::AnalyticSphereDomain>(kRadius));
  system->AddDomain(fieldSphereDomain());
  system->AddPosition(onSphere(0, 0), 0);
  system->AddPosition(onSphere(0, 0), 1);
  for (bool gradient : {false, true}) {
    SCOPED_TRACE(gradient ? "gradient matrix" : "shape matrix");
    ShapeMatrix::Pointer values = ShapeMatrix::New();
    ShapeGradientMatrix::Pointer gradients = ShapeGradientMatrix::New();
    values->SetAttributesPerDomain({1});
    values->SetAttributeScales({1.0});
    // Nothing is registered, so no event sizes the matrices. They are given the shape they would
    // need: one field row by two shapes, and 3 * 2 = 6 derivative columns below.
    values->SetMatrix(vnl_matrix<double>(1, 2, 0.0));
    gradients->SetAttributesPerDomain({1});
    gradients->SetAttributeScales({1.0});
    gradients->SetMatrix(vnl_matrix<double>(1, 6, 0.0));
    const auto set = [&](unsigned int d) {
      if (gradient) {
        gradients->SetValues(system, 0, static_cast<int>(d));
      } else {
        values->SetValues(system, 0, static_cast<int>(d));
      }
    };
    // Domain 0 is an analytic sphere, which has no mesh to read a field from.
    EXPECT_EQ(test::exceptionText<std::runtime_error>([&] { set(0); }),
              "Field attributes need a mesh domain with a surface");
    // The system names no fields.
    EXPECT_THROW(set(1), std::out_of_range);
  }
}

// Where the surface gradient vanishes there is no normal to differentiate: the
// normal rows hold zero derivatives (as on a fixed domain), not infinities.
TEST(ShapeMatrix, ZeroGradientGivesZeroNormalRowsInBothMatrices) {
  ParticleSystem::Pointer system = ParticleSystem::New();
  ShapeMatrix::Pointer values = ShapeMatrix::New();
  ShapeGradientMatrix::Pointer gradients = ShapeGradientMatrix::New();
  values->SetXYZ(0, true);
  gradients->SetXYZ(0, true);
  values->SetNormals(0, true);
  gradients->SetNormals(0, true);
  values->SetAttributesPerDomain({0});
  gradients->SetAttributesPerDomain({0});
  values->SetAttributeScales({1.0, 1.0, 1.0, 2.0, 2.0, 2.0});
  gradients->SetAttributeScales({1.0, 1.0, 1.0, 2.0, 2.0, 2.0});
  system->RegisterObserver(values);
  system->RegisterObserver(gradients);
  auto domain = std::make_shared<test::ScriptedDomain>();
  // No gradient left of x = 0; the unit z axis elsewhere.
  domain->setNormals([](const Point& p) {
    // A zero vector has no direction, so dividing by its length would give infinities or NaN. The
    // first particle, at x = -1, meets this branch and the second, at x = 1, does not.
    ParticleDomain::VectorFloatType n(0.0f);
    n[2] = p[0] < 0.0 ? 0.0f : 1.0f;
    return n;
  });
  system->AddDomain(domain);
  system->AddPosition(pt(-1.0, 0.0, 0.0), 0);
  system->AddPosition(pt(1.0, 0.0, 0.0), 0);
  // Two particles of 6 values each: the normals are in rows 3 to 5 for the first and 9 to 11 for
  // the second.
  ASSERT_EQ(gradients->rows(), 12u);
  for (unsigned int r = 0; r < 12; ++r) {
    for (unsigned int c = 0; c < 3; ++c) {
      EXPECT_TRUE(std::isfinite((*gradients)(r, c))) << r << " " << c;
    }
  }
  for (unsigned int r = 3; r < 6; ++r) {
    EXPECT_EQ((*values)(r, 0), 0.0);
    for (unsigned int c = 0; c < 3; ++c) {
      EXPECT_EQ((*gradients)(r, c), 0.0) << r << " " << c;
    }
  }
  // The ordinary particle keeps its normal, 1 along z times the scale 2, so the zeros above belong
  // to the degenerate one alone.
  EXPECT_EQ((*values)(11, 0), 2.0);
}

TEST(ShapeMatrix, CallbacksRefuseEventsOfAnotherKindAndResizeKeepsEntries) {
  ShapeMatrix::Pointer values = ShapeMatrix::New();
  ShapeGradientMatrix::Pointer gradients = ShapeGradientMatrix::New();
  ParticleSystem::Pointer system = ParticleSystem::New();
  const ParticleDomainAddEvent domainAdd;
  const ParticlePositionAddEvent positionAdd;
  // Each callback is handed an event it was not made for. std::bad_cast is what a failed
  // dynamic_cast to a reference throws, so the wrong kind is reported and not read as if it
  // fitted.
  EXPECT_THROW(values->PositionAddEventCallback(system, domainAdd), std::bad_cast);
  EXPECT_THROW(values->PositionSetEventCallback(system, positionAdd), std::bad_cast);
  EXPECT_THROW(values->DomainAddEventCallback(system, positionAdd), std::bad_cast);
  EXPECT_THROW(gradients->PositionAddEventCallback(system, domainAdd), std::bad_cast);
  EXPECT_THROW(gradients->PositionSetEventCallback(system, positionAdd), std::bad_cast);
  EXPECT_THROW(gradients->DomainAddEventCallback(system, positionAdd), std::bad_cast);

  vnl_matrix<double> m(2, 2);
  m(0, 0) = 1.0;
  m(0, 1) = 2.0;
  m(1, 0) = 3.0;
  m(1, 1) = 4.0;
  values->SetMatrix(m);
  gradients->SetMatrix(m);
  // Entries have to stay at their row and column while the width changes, and new cells have to be
  // zero. Plain set_size of vnl does not keep the old contents.
  values->ResizeMatrix(3, 4);
  gradients->ResizeMatrix(3, 4);
  // Both classes are viewed through their common vnl base so that one loop can check them.
  for (const vnl_matrix<double>* grown : {static_cast<const vnl_matrix<double>*>(values.GetPointer()),
                                          static_cast<const vnl_matrix<double>*>(gradients.GetPointer())}) {
    ASSERT_EQ(grown->rows(), 3u);
    ASSERT_EQ(grown->cols(), 4u);
    for (unsigned int r = 0; r < 3; ++r) {
      for (unsigned int c = 0; c < 4; ++c) {
        // Entry (1, 1) is still 4, while (0, 2) and (2, 0) are new and hold 0.
        EXPECT_EQ((*grown)(r, c), r < 2 && c < 2 ? m(r, c) : 0.0);
      }
    }
  }
}

}  // namespace
}  // namespace zorvane
