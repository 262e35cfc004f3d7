// Whole optimisations through the sampler on small synthetic populations: particles
// stay on their surfaces and inside their constraints in every correspondence mode,
// and runs do not depend on the number of threads.
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <vtkCellLocator.h>
#include <vtkPolyData.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Optimize/Constraints/Constraints.h"
#include "Optimize/Constraints/FreeFormConstraint.h"
#include "Optimize/Domain/ImplicitSurfaceDomain.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Optimize/Function/CurvatureSamplingFunction.h"
#include "Optimize/Function/DisentangledCorrespondenceFunction.h"
#include "Optimize/Function/LegacyCorrespondenceFunction.h"
#include "Optimize/Matrix/LinearRegressionShapeMatrix.h"
#include "Optimize/Matrix/MixedEffectsShapeMatrix.h"
#include "Optimize/Matrix/ShapeMatrix.h"
#include "Optimize/ParticleSystem.h"
#include "Optimize/Sampler.h"
#include "Support/EllipsoidDistance.h"
#include "Support/ItkPoints.h"
#include "Support/PointFields.h"
#include "Support/SamplerRuns.h"
#include "Support/ShapeMakers.h"

namespace zorvane {
namespace {

using Point = Sampler::PointType;
using test::pt;

// Four ellipsoids that differ in their x radius, centred in 48^3 images of unit spacing.
const double kXRadii[] = {13.0, 14.0, 15.0, 16.0};
constexpr double kCentre = 23.5;
// Every shape keeps z > kPlaneZ (its lower quarter is cut away).
constexpr double kPlaneZ = kCentre - 4.0;

Sampler::PlanePoint v(double x, double y, double z) {
  Sampler::PlanePoint p;
  p[0] = x;
  p[1] = y;
  p[2] = z;
  return p;
}

std::vector<Point> positions(ParticleSystem& system, unsigned int d) {
  std::vector<Point> points;
  for (uint64_t k = 0; k < system.GetNumberOfParticles(d); ++k) {
    points.push_back(system.GetPosition(k, d));
  }
  return points;
}

// Per axis, the extent of the particles over the extent of the surface's bounds.
std::array<double, 3> coverage(const std::vector<Point>& points, vtkPolyData* surface) {
  double bounds[6];
  surface->GetBounds(bounds);
  std::array<double, 3> result{};
  for (unsigned int c = 0; c < 3; ++c) {
    double lo = 1e300, hi = -1e300;
    for (const Point& p : points) {
      lo = std::min(lo, p[c]);
      hi = std::max(hi, p[c]);
    }
    const double size = bounds[2 * c + 1] - bounds[2 * c];
    result[c] = size > 0 ? (hi - lo) / size : 1.0;
  }
  return result;
}

// The ensemble energy of the current correspondences at a fixed regularisation, in
// the mean-energy or the entropy form.
double correspondenceEnergy(Sampler& sampler, bool meanEnergy) {
  LegacyCorrespondenceFunction::Pointer f = LegacyCorrespondenceFunction::New();
  f->SetShapeMatrix(sampler.GetShapeMatrix());
  if (meanEnergy) {
    f->UseMeanEnergy();
  } else {
    f->UseEntropy();
  }
  f->SetMinimumVariance(1.0);
  f->ComputeCovarianceMatrix();
  return f->GetEnergy();
}

// Distance from p to the nearest cell of a surface or curve.
class SurfaceDistance {
 public:
  explicit SurfaceDistance(vtkPolyData* surface) {
    locator_->SetDataSet(surface);
    locator_->BuildLocator();
  }
  double operator()(const Point& p) const {
    double x[3] = {p[0], p[1], p[2]}, closest[3], dist2 = 0.0;
    vtkIdType cell;
    int sub;
    locator_->FindClosestPoint(x, closest, cell, sub, dist2);
    return std::sqrt(dist2);
  }

 private:
  vtkSmartPointer<vtkCellLocator> locator_ = vtkSmartPointer<vtkCellLocator>::New();
};

// ---------------------------------------------------------------------------------
// Images

struct ImageRun {
  int mode = 1;
  unsigned int domainsPerShape = 1;
  //! Settings of the mode, applied before the set-up.
  std::function<void(Sampler&)> configure;
  //! Checks of the mode's own state after the run.
  std::function<void(Sampler&)> check;
};

struct ImageOutcome {
  double energyAfterLastSplit = 0.0;
  double energyAtEnd = 0.0;
};

ImageOutcome runImages(const ImageRun& run) {
  Sampler sampler;
  sampler.SetDomainsPerShape(run.domainsPerShape);
  sampler.GetParticleSystem()->SetDomainsPerShape(run.domainsPerShape);
  for (unsigned int d = 0; d < 4; ++d) {
    sampler.AddImage(
        test::makeExactEllipsoidDistance({48, 48, 48}, {1, 1, 1}, {kXRadii[d], 11.0, 9.0}, {kCentre, kCentre, kCentre}),
        4.0, "shape" + std::to_string(d));
    sampler.SetCuttingPlane(d, v(0, 0, kPlaneZ), v(1, 0, kPlaneZ), v(0, 1, kPlaneZ));
  }
  sampler.SetCorrespondenceMode(run.mode);
  if (run.configure) {
    run.configure(sampler);
  }
  test::SamplerRunSettings settings;
  // As the driver splits images (5 voxels) and weighs correspondence while it splits.
  settings.splitSpacing = 5.0;
  settings.weighting = 0.05;
  test::prepareSamplerTerms(sampler, settings);

  sampler.SetInitializing(true);
  sampler.Execute();
  std::vector<Point> starts;
  for (const auto& domain : sampler.GetDomainList()) {
    // As the driver does after its initialising Execute: a start point that keeps
    // the constraints now that they are attached.
    domain->UpdateZeroCrossingPoint();
    starts.push_back(domain->GetZeroCrossingPoint());
  }
  test::setUpWithOneParticle(sampler, starts);

  ImageOutcome outcome;
  const bool meanEnergy = run.mode == 0;
  ParticleSystem& system = *sampler.GetParticleSystem();
  while (system.GetNumberOfParticles(0) < 64) {
    test::splitAll(sampler, settings);
    test::runLevel(sampler, settings);
  }
  outcome.energyAfterLastSplit = correspondenceEnergy(sampler, meanEnergy);
  // The optimisation stage: no split, the correspondence term at full weight.
  settings.weighting = 1.0;
  settings.iterationsPerLevel = 100;
  test::prepareSamplerTerms(sampler, settings);
  test::runLevel(sampler, settings);
  outcome.energyAtEnd = correspondenceEnergy(sampler, meanEnergy);
  if (run.check) {
    run.check(sampler);
  }

  for (unsigned int d = 0; d < 4; ++d) {
    const auto& domain = *std::static_pointer_cast<ImplicitSurfaceDomain<float>>(sampler.GetDomainList()[d]);
    const Constraints& constraints = *domain.GetConstraints();
    EXPECT_EQ(system.GetNumberOfParticles(d), 64u) << "domain " << d;
    // Spread over the surface above the plane (a quarter of the height is cut away).
    const auto spread = coverage(positions(system, d), sampler.GetMeshes()[d]);
    EXPECT_GT(spread[0], 0.9) << "mode " << run.mode << " domain " << d;
    EXPECT_GT(spread[1], 0.9) << "mode " << run.mode << " domain " << d;
    EXPECT_GT(spread[2], 0.65) << "mode " << run.mode << " domain " << d;
    for (const Point& p : positions(system, d)) {
      EXPECT_LE(std::fabs(domain.Sample(p)), 1e-3) << "mode " << run.mode << " domain " << d;
      // Half a voxel behind the plane at most.
      EXPECT_LE(constraints.getPlaneConstraints()[0].constraintEval(Eigen::Vector3d(p[0], p[1], p[2])), 0.5)
          << "mode " << run.mode << " domain " << d << " z " << p[2];
    }
  }
  return outcome;
}

TEST(SamplerRun, ImagesInTheEnsembleModesStayOnTheirSurfacesAndImproveCorrespondence) {
  for (int mode : {0, 1}) {
    const ImageOutcome outcome = runImages({mode, 1, nullptr, nullptr});
    EXPECT_LT(outcome.energyAtEnd, outcome.energyAfterLastSplit) << "mode " << mode;
  }
}

TEST(SamplerRun, ImagesInTheRegressionModesStayOnTheirSurfaces) {
  // One explanatory value per shape: the x radius.
  const std::vector<double> explanatory(std::begin(kXRadii), std::end(kXRadii));
  runImages({3, 1, [&](Sampler& sampler) { sampler.GetLinearRegressionShapeMatrix()->SetExplanatory(explanatory); },
             [](Sampler& sampler) {
               // The model was fitted to every coordinate of the 64 particles.
               EXPECT_EQ(sampler.GetLinearRegressionShapeMatrix()->GetSlope().size(), 192u);
               EXPECT_GT(sampler.GetLinearRegressionShapeMatrix()->GetSlope().inf_norm(), 0.1);
             }});
  // Two subjects of two time points each.
  runImages({4, 1,
             [&](Sampler& sampler) {
               sampler.SetTimeptsPerIndividual(2);
               sampler.GetMixedEffectsShapeMatrix()->SetExplanatory(explanatory);
             },
             [](Sampler& sampler) {
               EXPECT_EQ(sampler.GetMixedEffectsShapeMatrix()->GetNumberOfSubjects(), 2);
               EXPECT_EQ(sampler.GetMixedEffectsShapeMatrix()->GetSlopeRand().rows(), 2u);
             }});
}

TEST(SamplerRun, ImagesAsTimePointsInTheDisentangledModesStayOnTheirSurfaces) {
  // Two subjects of two time points, each time point a domain of its subject's shape.
  for (int mode : {7, 8}) {
    runImages({mode, 2, nullptr, [](Sampler& sampler) {
                 // One result per time point and per subject.
                 auto* f = sampler.GetDisentangledEnsembleEntropyFunction();
                 EXPECT_EQ(f->GetTimePointUpdates()->size(), 2u);
                 EXPECT_EQ(f->GetSubjectUpdates()->size(), 2u);
               }});
  }
}

TEST(SamplerRun, ImagesInTheGeneralModesWithPositionsAndNormalsStayOnTheirSurfaces) {
  for (int mode : {5, 6}) {
    runImages({mode, 1, [](Sampler& sampler) {
                 ParticleSystem& system = *sampler.GetParticleSystem();
                 system.RegisterObserver(sampler.GetGeneralShapeMatrix());
                 system.RegisterObserver(sampler.GetGeneralShapeGradientMatrix());
                 sampler.SetXYZ(0, true);
                 sampler.SetNormals(0, true);
                 sampler.SetAttributesPerDomain({});
                 sampler.SetAttributeScales({1, 1, 1, 1, 1, 1});
               },
               [](Sampler& sampler) {
                 // Six values per particle (position and normal) of every shape.
                 EXPECT_EQ(sampler.GetGeneralShapeMatrix()->rows(), 64u * 6u);
                 EXPECT_EQ(sampler.GetGeneralShapeMatrix()->cols(), 4u);
               }});
  }
}

// ---------------------------------------------------------------------------------
// Meshes and contours

// The same ellipsoids as surfaces around the origin.
vtkSmartPointer<vtkPolyData> ellipsoidSurface(unsigned int shape) {
  return test::makeEllipsoidMesh(kXRadii[shape], 11.0, 9.0, 3);
}

// A free-form constraint that allows the upper half (z > 0) of the surface.
FreeFormConstraint upperHalfConstraint(vtkSmartPointer<vtkPolyData> surface) {
  auto painted = vtkSmartPointer<vtkPolyData>::New();
  painted->DeepCopy(surface);
  test::addFloatPointField(painted, "ffc_paint", [](double, double, double z) { return z > 0 ? 1.0f : 0.0f; });
  FreeFormConstraint ffc;
  ffc.setDefinition(painted);
  ffc.setPainted(true);
  ffc.createInoutPolyData();
  return ffc;
}

struct MeshRun {
  bool geodesics = false;
  bool painted = false;
  int threads = 0;  // 0: oneTBB's default
};

// Four ellipsoid meshes split to 64 particles with the ensemble entropy; returns the
// particles of every domain after checking they lie on their surfaces (and in the
// painted half when painted).
std::vector<std::vector<Point>> runMeshes(const MeshRun& run) {
  std::unique_ptr<tbb::global_control> limit;
  if (run.threads > 0) {
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, run.threads);
  }
  Sampler sampler;
  std::vector<vtkSmartPointer<vtkPolyData>> surfaces;
  for (unsigned int d = 0; d < 4; ++d) {
    surfaces.push_back(ellipsoidSurface(d));
    sampler.AddMesh(std::make_shared<VtkMeshWrapper>(surfaces.back(), run.geodesics));
    if (run.painted) {
      sampler.AddFreeFormConstraint(d, upperHalfConstraint(surfaces.back()));
    }
  }
  sampler.SetMeshFFCMode(run.painted);
  test::SamplerRunSettings settings;
  // Split halves one unit apart: they spread within the short levels of a test.
  settings.splitSpacing = 5.0;
  test::prepareSamplerTerms(sampler, settings);
  std::vector<Point> starts;
  for (const auto& domain : sampler.GetDomainList()) {
    starts.push_back(domain->GetValidLocationNear(pt(0, 0, 100)));
  }
  test::setUpWithOneParticle(sampler, starts);
  test::splitAndRunTo(sampler, 64, settings);

  ParticleSystem& system = *sampler.GetParticleSystem();
  std::vector<std::vector<Point>> particles;
  for (unsigned int d = 0; d < 4; ++d) {
    const SurfaceDistance distance(surfaces[d]);
    const FreeFormConstraint& ffc = sampler.GetDomainList()[d]->GetConstraints()->getFreeformConstraint();
    EXPECT_EQ(system.GetNumberOfParticles(d), 64u);
    for (const Point& p : positions(system, d)) {
      EXPECT_LE(distance(p), 1e-3) << "domain " << d;
      if (run.painted) {
        EXPECT_LE(ffc.constraintEval(Eigen::Vector3d(p[0], p[1], p[2])), 0.5) << "domain " << d << " z " << p[2];
      }
    }
    // Spread over the surface, or over its painted upper half.
    const auto spread = coverage(positions(system, d), surfaces[d]);
    EXPECT_GT(spread[0], 0.85) << "domain " << d;
    EXPECT_GT(spread[1], 0.85) << "domain " << d;
    if (run.painted) {
      EXPECT_LT(spread[2], 0.6) << "domain " << d;
    } else {
      EXPECT_GT(spread[2], 0.75) << "domain " << d;
    }
    particles.push_back(positions(system, d));
  }
  return particles;
}

TEST(SamplerRun, MeshesWithAndWithoutGeodesicsStayOnTheirSurfaces) {
  runMeshes({false, false});
  runMeshes({true, false});
}

TEST(SamplerRun, MeshParticlesStayInThePaintedRegion) { runMeshes({false, true}); }

TEST(SamplerRun, MeshRunsDoNotDependOnTheThreadCount) {
  const auto serial = runMeshes({false, false, 1});
  const auto parallel = runMeshes({false, false, 8});
  for (size_t d = 0; d < serial.size(); ++d) {
    for (size_t k = 0; k < serial[d].size(); ++k) {
      for (unsigned int c = 0; c < 3; ++c) {
        ASSERT_EQ(serial[d][k][c], parallel[d][k][c]) << d << " " << k << " " << c;
      }
    }
  }
}

// An ellipse in the plane z = 0 as a closed polyline.
vtkSmartPointer<vtkPolyData> ellipse(double a, double b, int count = 64) {
  std::vector<std::array<double, 3>> points;
  for (int i = 0; i < count; ++i) {
    const double t = 2.0 * M_PI * i / count;
    points.push_back({a * std::cos(t), b * std::sin(t), 0.0});
  }
  return test::makePolyline(points, true);
}

// `count` points of an ellipse at evenly spaced angles from `phase`.
std::vector<Point> ellipsePoints(double a, double b, int count, double phase = 0.3) {
  std::vector<Point> points;
  for (int i = 0; i < count; ++i) {
    const double t = phase + 2.0 * M_PI * i / count;
    points.push_back(pt(a * std::cos(t), b * std::sin(t), 0.0));
  }
  return points;
}

// Contours split their particles only a hair apart, so these runs start from eight
// corresponding particles per curve and give every level more iterations.
test::SamplerRunSettings curveSettings() {
  test::SamplerRunSettings settings;
  settings.splitSpacing = 5.0;
  settings.iterationsPerLevel = 200;
  return settings;
}

TEST(SamplerRun, ContourParticlesStayOnTheirCurves) {
  Sampler sampler;
  std::vector<vtkSmartPointer<vtkPolyData>> curves;
  std::vector<std::vector<Point>> starts;
  for (unsigned int d = 0; d < 4; ++d) {
    curves.push_back(ellipse(kXRadii[d], 9.0));
    sampler.AddContour(curves.back());
    starts.push_back(ellipsePoints(kXRadii[d], 9.0, 8));
  }
  sampler.SetInitialPoints(starts);
  const test::SamplerRunSettings settings = curveSettings();
  test::prepareSamplerTerms(sampler, settings);
  sampler.SetInitializing(true);
  sampler.Execute();
  sampler.SetInitializing(false);
  test::splitAndRunTo(sampler, 32, settings);

  ParticleSystem& system = *sampler.GetParticleSystem();
  for (unsigned int d = 0; d < 4; ++d) {
    const SurfaceDistance distance(curves[d]);
    ASSERT_EQ(system.GetNumberOfParticles(d), 32u);
    for (const Point& p : positions(system, d)) {
      EXPECT_LE(distance(p), 1e-3) << "domain " << d;
    }
    const auto spread = coverage(positions(system, d), curves[d]);
    EXPECT_GT(spread[0], 0.9) << "domain " << d;
    EXPECT_GT(spread[1], 0.9) << "domain " << d;
  }
}

TEST(SamplerRun, MeshAndContourShapesWithSharedBoundaries) {
  // Two shapes, each a sphere and the circle of its equator.
  Sampler sampler;
  sampler.SetDomainsPerShape(2);
  sampler.GetParticleSystem()->SetDomainsPerShape(2);
  sampler.SetSharedBoundaryEnabled(true);
  std::vector<vtkSmartPointer<vtkPolyData>> curves;
  std::vector<std::vector<Point>> starts;
  for (double radius : {10.0, 11.0}) {
    sampler.AddMesh(std::make_shared<VtkMeshWrapper>(test::makeIcosphere(radius, 3)));
    // The corners of a cube on the sphere.
    std::vector<Point> corners;
    for (int corner = 0; corner < 8; ++corner) {
      const double c = radius / std::sqrt(3.0);
      corners.push_back(pt(corner & 1 ? c : -c, corner & 2 ? c : -c, corner & 4 ? c : -c));
    }
    starts.push_back(corners);
    curves.push_back(ellipse(radius, radius));
    sampler.AddContour(curves.back());
    starts.push_back(ellipsePoints(radius, radius, 8));
  }
  sampler.SetInitialPoints(starts);
  const test::SamplerRunSettings settings = curveSettings();
  test::prepareSamplerTerms(sampler, settings);
  sampler.SetInitializing(true);
  sampler.Execute();
  sampler.SetInitializing(false);
  EXPECT_TRUE(sampler.GetCurvatureGradientFunction()->GetSharedBoundaryEnabled());
  EXPECT_EQ(sampler.GetCurvatureGradientFunction()->GetSharedBoundaryWeight(), 0.5);
  test::splitAndRunTo(sampler, 32, settings);

  ParticleSystem& system = *sampler.GetParticleSystem();
  for (unsigned int shape = 0; shape < 2; ++shape) {
    const unsigned int contour = 2 * shape + 1;
    const SurfaceDistance distance(curves[shape]);
    ASSERT_EQ(system.GetNumberOfParticles(contour), 32u);
    for (const Point& p : positions(system, contour)) {
      EXPECT_LE(distance(p), 1e-3) << "shape " << shape;
    }
    const auto spread = coverage(positions(system, contour), curves[shape]);
    EXPECT_GT(spread[0], 0.9) << "shape " << shape;
    EXPECT_GT(spread[1], 0.9) << "shape " << shape;
  }
}

}  // namespace
}  // namespace zorvane
