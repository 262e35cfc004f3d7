#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <vtkCellArray.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <Eigen/SVD>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Support/BumpedEllipsoid.h"
#include "Support/ExceptionText.h"
#include "Support/LogCapture.h"
#include "Mesh/FoldedPairs.h"
#include "Mesh/MeshWarper.h"
#include "Support/MeshChecks.h"
#include "Support/PointSets.h"
#include "Support/ShapeMakers.h"

namespace {

using zorvane::MeshWarper;

constexpr double kRadius = 10.0;

Eigen::MatrixXd toMatrix(const zorvane::test::PointList& points) {
  Eigen::MatrixXd m(points.size(), 3);
  for (size_t i = 0; i < points.size(); i++) m.row(i) << points[i][0], points[i][1], points[i][2];
  return m;
}

Eigen::MatrixXd pointsOf(vtkPolyData* poly) {
  Eigen::MatrixXd m(poly->GetNumberOfPoints(), 3);
  for (vtkIdType i = 0; i < poly->GetNumberOfPoints(); i++) {
    double p[3];
    poly->GetPoint(i, p);
    m.row(i) << p[0], p[1], p[2];
  }
  return m;
}

// Point at barycentric weights (a, b, 1 - a - b) of cell `cell` of the mesh.
Eigen::RowVector3d inFace(vtkPolyData* mesh, vtkIdType cell, double a, double b) {
  auto ids = vtkSmartPointer<vtkIdList>::New();
  mesh->GetCellPoints(cell, ids);
  Eigen::RowVector3d p = Eigen::RowVector3d::Zero();
  const double w[3] = {a, b, 1.0 - a - b};
  for (int k = 0; k < 3; k++) {
    double q[3];
    mesh->GetPoint(ids->GetId(k), q);
    p += w[k] * Eigen::RowVector3d(q[0], q[1], q[2]);
  }
  return p;
}

// Counts preparations through the progress hook.
class CountingWarper : public MeshWarper {
 public:
  int completed = 0;

 protected:
  void update_progress(float progress) override {
    if (progress == 1.0f) completed++;
  }
};

class MeshWarperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sphere_ = zorvane::test::makeIcosphere(kRadius, 3);
    particles_ = toMatrix(zorvane::test::fibonacciSpherePoints(128, kRadius));
  }
  vtkSmartPointer<vtkPolyData> sphere_;
  Eigen::MatrixXd particles_;
};

TEST_F(MeshWarperTest, OwnParticlesReproduceThePreparedReference) {
  // Fine enough for its particles: no edge is longer than half their spacing, so the
  // preparation adds a vertex for each particle and no other.
  const auto sphere = zorvane::test::makeIcosphere(kRadius, 4);
  MeshWarper warper;
  warper.set_reference_mesh(sphere, particles_, Eigen::MatrixXd());
  EXPECT_TRUE(warper.get_warp_available());
  auto warped = warper.build_mesh(particles_);
  ASSERT_TRUE(warped);
  EXPECT_FALSE(warper.has_bad_particles());

  auto reference = warper.get_reference_mesh();
  ASSERT_EQ(warped->GetNumberOfPoints(), reference->GetNumberOfPoints());
  ASSERT_EQ(warped->GetNumberOfPoints(), sphere->GetNumberOfPoints() + particles_.rows());
  EXPECT_EQ(warped->GetNumberOfCells(), 2 * warped->GetNumberOfPoints() - 4);  // still a closed sphere

  const Eigen::MatrixXd out = pointsOf(warped);
  const Eigen::MatrixXd ref = pointsOf(reference);
  const Eigen::MatrixXd& W = warper.get_warp_matrix();
  ASSERT_EQ(W.rows(), out.rows());
  ASSERT_EQ(W.cols(), particles_.rows());

  // Each handle column has one unit row: that vertex sits on its particle.
  for (Eigen::Index j = 0; j < W.cols(); j++) {
    Eigen::RowVectorXd unit = Eigen::RowVectorXd::Zero(W.cols());
    unit(j) = 1.0;
    int found = 0;
    for (Eigen::Index row = 0; row < W.rows(); row++) {
      if (W.row(row) != unit) continue;
      found++;
      EXPECT_LT((out.row(row) - particles_.row(j)).norm(), 1e-6 * kRadius) << j;
    }
    EXPECT_EQ(found, 1) << j;
  }
  // Every vertex stays within 1% of the radius of its prepared position.
  EXPECT_LT((out - ref).rowwise().norm().maxCoeff(), 0.01 * kRadius);
}

TEST_F(MeshWarperTest, WarpIsLinearAndFollowsSimilarities) {
  MeshWarper warper;
  warper.set_reference_mesh(sphere_, particles_, Eigen::MatrixXd());
  ASSERT_TRUE(warper.check_warp_ready());
  const Eigen::MatrixXd& W = warper.get_warp_matrix();

  const double s = 2.75;
  const Eigen::MatrixXd WH = W * particles_;
  const Eigen::MatrixXd WsH = W * (s * particles_);
  EXPECT_LT((WsH - s * WH).cwiseAbs().maxCoeff(), 1e-12 * (s * WH).cwiseAbs().maxCoeff());
  // Rows sum to one, so translations carry over too.
  EXPECT_LT((W.rowwise().sum().array() - 1.0).abs().maxCoeff(), 1e-9);

  // A scaled, rotated and moved particle set gives the same transform of the mesh.
  const auto r = zorvane::test::rotationMatrix({1.0, -2.0, 0.5}, 0.9);
  Eigen::Matrix3d R;
  R << r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8];
  const Eigen::RowVector3d t(5.0, -3.0, 12.0);
  const Eigen::MatrixXd moved = ((s * particles_) * R.transpose()).rowwise() + t;
  const Eigen::MatrixXd base = pointsOf(warper.build_mesh(particles_));
  const Eigen::MatrixXd expected = ((s * base) * R.transpose()).rowwise() + t;
  EXPECT_LT((pointsOf(warper.build_mesh(moved)) - expected).cwiseAbs().maxCoeff(), 1e-5 * s * kRadius);
}

TEST_F(MeshWarperTest, VertexInsertionAndBadParticles) {
  auto coarse = zorvane::test::makeIcosphere(kRadius, 1);
  const vtkIdType n = coarse->GetNumberOfPoints();
  double v0[3], v5[3];
  coarse->GetPoint(0, v0);
  coarse->GetPoint(5, v5);

  Eigen::MatrixXd particles(6, 3);
  particles.row(0) << v0[0], v0[1], v0[2];       // on a vertex: nothing inserted
  particles.row(1) = inFace(coarse, 7, 0.5, 0.3);  // two in one triangle: the second
  particles.row(2) = inFace(coarse, 7, 0.2, 0.3);  // waits for the next pass
  particles.row(3) = inFace(coarse, 12, 0.5, 0.5);  // on an edge
  particles.row(4) << v5[0], v5[1], v5[2];        // two particles nearest one vertex
  particles.row(5) << v5[0] + 1e-4, v5[1], v5[2];

  MeshWarper warper;
  warper.set_reference_mesh(coarse, particles, Eigen::MatrixXd());
  ASSERT_TRUE(warper.check_warp_ready());
  auto prepared = warper.get_reference_mesh();
  EXPECT_EQ(prepared->GetNumberOfPoints(), n + 3);
  EXPECT_EQ(prepared->GetNumberOfCells(), 2 * (n + 3) - 4);

  EXPECT_TRUE(warper.has_bad_particles());
  EXPECT_EQ(warper.get_good_particle_indices(), (std::vector<int>{0, 1, 2, 3}));
  const Eigen::MatrixXd kept = warper.remove_bad_particles(particles);
  EXPECT_EQ(kept, particles.topRows(4));

  auto warped = warper.build_mesh(particles);
  ASSERT_TRUE(warped);
  EXPECT_EQ(warped->GetNumberOfPoints(), n + 3);

  // A particle matrix of another size gives an empty surface.
  auto empty = warper.build_mesh(particles.topRows(5));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetNumberOfPoints(), 0);
}

TEST_F(MeshWarperTest, LandmarksAndReferenceChanges) {
  Eigen::MatrixXd landmarks(2, 3);
  landmarks.row(0) = inFace(sphere_, 100, 0.3, 0.3);
  landmarks.row(1) = inFace(sphere_, 900, 0.6, 0.2);

  CountingWarper warper;
  warper.set_reference_mesh(sphere_, particles_, landmarks);
  auto warped = warper.build_mesh(particles_);
  ASSERT_TRUE(warped);
  EXPECT_EQ(warper.completed, 1);
  ASSERT_EQ(warper.get_landmarks_map().size(), 2u);
  const Eigen::MatrixXd found = warper.extract_landmarks(warped);
  ASSERT_EQ(found.rows(), 2);
  EXPECT_LT((found - landmarks).rowwise().norm().maxCoeff(), 0.01 * kRadius);
  // A surface without the landmark vertices is refused rather than read past its points.
  EXPECT_EQ(zorvane::test::invalidArgument([&] { warper.extract_landmarks(vtkSmartPointer<vtkPolyData>::New()); }),
            "Mesh does not contain the landmark vertices of this warper");

  // The same object with equal particles (landmarks given or empty) keeps the warp.
  const auto map = warper.get_landmarks_map();
  warper.set_reference_mesh(sphere_, particles_, landmarks);
  warper.set_reference_mesh(sphere_, particles_, Eigen::MatrixXd());
  ASSERT_TRUE(warper.build_mesh(particles_));
  EXPECT_EQ(warper.completed, 1);
  EXPECT_EQ(warper.get_landmarks_map(), map);

  // A new reference (here: moved particles) empties the map and prepares again.
  Eigen::MatrixXd other = particles_;
  other(0, 0) += 0.01;
  warper.set_reference_mesh(sphere_, other, Eigen::MatrixXd());
  EXPECT_TRUE(warper.get_landmarks_map().empty());
  ASSERT_TRUE(warper.build_mesh(other));
  EXPECT_EQ(warper.completed, 2);
  EXPECT_TRUE(warper.get_landmarks_map().empty());
}

TEST_F(MeshWarperTest, PairsThatAShapeOfThePopulationTurnsOverAreNoHandles) {
  // A shape in which a particle and its nearest neighbour have traded places, in
  // another frame (scaled and moved) than the reference's own particles.
  Eigen::Index i = 40, j = 0;
  double nearest = 1e9;
  for (Eigen::Index k = 0; k < particles_.rows(); k++) {
    const double d = (particles_.row(k) - particles_.row(i)).norm();
    if (k != i && d < nearest) {
      nearest = d;
      j = k;
    }
  }
  Eigen::MatrixXd swapped = particles_;
  swapped.row(i).swap(swapped.row(j));
  const Eigen::RowVector3d shift(3.0, -1.0, 2.0);
  const auto in_frame = [&](const Eigen::MatrixXd& m) { Eigen::MatrixXd f = (1.5 * m).rowwise() + shift; return f; };

  CountingWarper warper;
  warper.set_reference_mesh(sphere_, particles_, Eigen::MatrixXd());
  ASSERT_GT(zorvane::test::countFoldedFaces(warper.build_mesh(swapped)), 0);

  warper.set_population(in_frame(particles_), {in_frame(particles_), in_frame(swapped)});
  auto warped = warper.build_mesh(swapped);
  ASSERT_TRUE(warped);
  EXPECT_EQ(warper.completed, 2);
  const std::vector<int>& good = warper.get_good_particle_indices();
  EXPECT_EQ(good.size(), particles_.rows() - 2u);
  EXPECT_EQ(std::count(good.begin(), good.end(), i) + std::count(good.begin(), good.end(), j), 0);
  EXPECT_EQ(zorvane::test::countFoldedFaces(warped), 0);
  EXPECT_EQ(zorvane::test::countEdges(warped).border, 0);

  // An equal population keeps the prepared warp; a new reference forgets it.
  warper.set_population(in_frame(particles_), {in_frame(particles_), in_frame(swapped)});
  ASSERT_TRUE(warper.build_mesh(particles_));
  EXPECT_EQ(warper.completed, 2);
  warper.set_reference_mesh(zorvane::test::makeIcosphere(kRadius, 3), particles_, Eigen::MatrixXd());
  ASSERT_TRUE(warper.build_mesh(particles_));
  EXPECT_EQ(warper.completed, 3);
  EXPECT_FALSE(warper.has_bad_particles());
}

TEST_F(MeshWarperTest, AParticleThatCrossesTheLineOfTwoNeighboursIsNoHandle) {
  // A shape in which particle 40 has moved across the side between two neighbours, a
  // fifth of its height beyond it: no two particles trade places, yet the warp onto it
  // turns the triangle of the three over (as an optimized correspondence of many
  // particles on a small shape has it here and there).
  const Eigen::Index i = 40;
  std::vector<std::pair<double, Eigen::Index>> by;
  for (Eigen::Index k = 0; k < particles_.rows(); k++) {
    if (k != i) by.emplace_back((particles_.row(k) - particles_.row(i)).norm(), k);
  }
  std::sort(by.begin(), by.end());
  // The nearest neighbour and, of the next ones, the one nearest to it: a side of one of
  // the particle's triangles.
  const Eigen::Index a = by[0].second;
  Eigen::Index b = by[1].second;
  for (size_t k = 2; k < 6; k++) {
    if ((particles_.row(by[k].second) - particles_.row(a)).norm() < (particles_.row(b) - particles_.row(a)).norm()) {
      b = by[k].second;
    }
  }
  const Eigen::RowVector3d p = particles_.row(i), pa = particles_.row(a), pb = particles_.row(b);
  const Eigen::RowVector3d foot = pa + (p - pa).dot(pb - pa) / (pb - pa).squaredNorm() * (pb - pa);
  Eigen::MatrixXd crossed = particles_;
  crossed.row(i) = (foot + 0.2 * (foot - p)).normalized() * kRadius;
  std::vector<bool> flags(particles_.rows(), true);
  ASSERT_EQ(zorvane::markFoldedPairs(flags, particles_, {crossed}).pairs, 0);

  zorvane::test::LogCapture log;
  MeshWarper warper;
  warper.set_reference_mesh(sphere_, particles_, Eigen::MatrixXd());
  ASSERT_GT(zorvane::test::countFoldedFaces(warper.build_mesh(crossed)), 0);

  warper.set_population(particles_, {particles_, crossed});
  auto warped = warper.build_mesh(crossed);
  ASSERT_TRUE(warped);
  const std::vector<int>& good = warper.get_good_particle_indices();
  EXPECT_EQ(good.size(), particles_.rows() - 1u);
  EXPECT_EQ(std::count(good.begin(), good.end(), i), 0);
  EXPECT_EQ(zorvane::test::countFoldedFaces(warped), 0);
  // The report goes to the debug log; Analyze says it as a message.
  EXPECT_TRUE(log.messages().empty());
  ASSERT_EQ(warper.get_handle_report().size(), 1u);
  EXPECT_EQ(warper.get_handle_report()[0],
            "Mesh warp: 127 of 128 particles are handles; 0 share their nearest vertex, 0 are in pairs and 1 in "
            "triangles that a shape of the population turns over (at most half of the others are left out)");
}

TEST_F(MeshWarperTest, ContourReferenceGivesNoPointsAndSurfaceAfterwardsWorks) {
  auto contour = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  auto lines = vtkSmartPointer<vtkCellArray>::New();
  for (int i = 0; i < 4; i++) points->InsertNextPoint(std::cos(i * 1.5), std::sin(i * 1.5), 0.0);
  for (vtkIdType i = 0; i < 4; i++) {
    const vtkIdType ids[2] = {i, (i + 1) % 4};
    lines->InsertNextCell(2, ids);
  }
  contour->SetPoints(points);
  contour->SetLines(lines);
  Eigen::MatrixXd contour_particles = pointsOf(contour);

  CountingWarper warper;
  warper.set_reference_mesh(contour, contour_particles, Eigen::MatrixXd());
  EXPECT_EQ(warper.completed, 1);
  ASSERT_TRUE(warper.check_warp_ready());
  auto result = warper.build_mesh(contour_particles);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->GetNumberOfPoints(), 0);

  // A surface reference set afterwards is warped as a surface.
  warper.set_reference_mesh(sphere_, particles_, Eigen::MatrixXd());
  auto surface = warper.build_mesh(particles_);
  ASSERT_TRUE(surface);
  EXPECT_GT(surface->GetNumberOfPoints(), sphere_->GetNumberOfPoints());
}

TEST_F(MeshWarperTest, FailuresAreReportedAndLeaveTheWarperUnavailable) {
  MeshWarper warper;
  EXPECT_FALSE(warper.get_warp_available());
  EXPECT_FALSE(warper.build_mesh(particles_));  // no reference yet

  zorvane::test::LogCapture log;
  Eigen::MatrixXd W;
  Eigen::MatrixXd V = pointsOf(sphere_);
  Eigen::MatrixXi F(0, 3);
  EXPECT_FALSE(warper.generate_warp_matrix(V, F, particles_, W));
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_NE(log.errors()[0].find("Mesh Warp Error: igl:biharmonic_coordinates failed"), std::string::npos);

  // NaN particles: the warp is refused and stays unavailable until a new reference.
  warper.set_reference_mesh(sphere_, particles_, Eigen::MatrixXd());
  Eigen::MatrixXd bad = particles_;
  bad(3, 1) = std::nan("");
  EXPECT_FALSE(warper.build_mesh(bad));
  EXPECT_FALSE(warper.get_warp_available());
  EXPECT_NE(log.errors().back().find("Reconstruction failed. NaN detected in mesh."), std::string::npos);
  EXPECT_FALSE(warper.build_mesh(particles_));
}

TEST_F(MeshWarperTest, ConcurrentBuildsAgree) {
  MeshWarper warper;
  warper.set_reference_mesh(sphere_, particles_, Eigen::MatrixXd());
  std::vector<Eigen::MatrixXd> results(8);
  std::vector<std::thread> threads;
  const Eigen::MatrixXd target = 1.3 * particles_;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([&, t] {
      auto mesh = warper.build_mesh(target);
      if (mesh) results[t] = pointsOf(mesh);
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_GT(results[0].rows(), 0);
  for (int t = 1; t < 8; t++) EXPECT_EQ(results[t], results[0]) << t;
}

// prep_mesh is the reference's clean-up alone; the edges of almost no length that marching
// cubes leaves are collapsed once the particles are inserted, and no particle's vertex goes.
TEST_F(MeshWarperTest, ShortEdgesStayInThePreparedMeshAndGoInTheWarpsReferenceButNoParticleVertex) {
  const auto surface = zorvane::test::makeMarchingCubesEllipsoid(9.0, 7.0, 6.0);
  const auto cleaned = MeshWarper::clean_mesh(surface);
  const auto prepared = MeshWarper::prep_mesh(surface);
  EXPECT_EQ(prepared->GetNumberOfPoints(), cleaned->GetNumberOfPoints());
  EXPECT_EQ(prepared->GetNumberOfCells(), cleaned->GetNumberOfCells());

  // Particles on the surface, some right next to a vertex of a short edge.
  Eigen::MatrixXd particles(200, 3);
  for (Eigen::Index i = 0; i < particles.rows(); i++) {
    double p[3];
    prepared->GetPoint((i * 37) % prepared->GetNumberOfPoints(), p);
    particles.row(i) << p[0], p[1], p[2];
  }
  MeshWarper warper;
  warper.set_reference_mesh(surface, particles, Eigen::MatrixXd());
  ASSERT_TRUE(warper.check_warp_ready());
  EXPECT_GT(warper.get_reference_refinement().collapses, 0);
  auto reference = warper.get_reference_mesh();
  EXPECT_EQ(reference->GetNumberOfCells(), 2 * reference->GetNumberOfPoints() - 4);
  EXPECT_FALSE(warper.has_bad_particles());
  // Each particle still has its vertex, where it was put.
  const Eigen::MatrixXd vertices = pointsOf(reference);
  for (Eigen::Index i = 0; i < particles.rows(); i++) {
    EXPECT_LT((vertices.rowwise() - particles.row(i)).rowwise().norm().minCoeff(), 1e-5) << i;
  }
  const auto warped = warper.build_mesh(particles);
  ASSERT_TRUE(warped);
  EXPECT_EQ(zorvane::test::countFoldedFaces(warped), 0);
}

TEST_F(MeshWarperTest, ManySurfacesWarpedTogetherAreTheOnesWarpedOneByOne) {
  MeshWarper warper;
  warper.set_reference_mesh(sphere_, particles_, Eigen::MatrixXd());
  std::vector<Eigen::MatrixXd> sets;
  for (int s = 0; s < 40; s++) {
    Eigen::MatrixXd moved = particles_;
    for (Eigen::Index i = 0; i < moved.rows(); i++) moved.row(i) *= 1.0 + 0.02 * std::sin(0.3 * s + 0.7 * i);
    sets.push_back(moved);
  }
  sets[7] = particles_.topRows(100);  // of another size: an empty surface, as one by one
  std::vector<Eigen::MatrixXd> one_by_one;
  for (const auto& set : sets) {
    const auto mesh = warper.build_mesh(set);
    ASSERT_TRUE(mesh);
    one_by_one.push_back(pointsOf(mesh));
  }
  const auto together = warper.build_meshes(sets);
  ASSERT_EQ(together.size(), sets.size());
  EXPECT_EQ(together[7]->GetNumberOfPoints(), 0);
  for (size_t s = 0; s < sets.size(); s++) {
    ASSERT_TRUE(together[s]) << s;
    EXPECT_EQ(pointsOf(together[s]), one_by_one[s]) << s;
    EXPECT_EQ(together[s]->GetNumberOfCells(), s == 7 ? 0 : warper.get_reference_mesh()->GetNumberOfCells());
  }
  // On one thread too, and a set alone or among others.
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    EXPECT_EQ(pointsOf(warper.build_meshes({sets[3]})[0]), one_by_one[3]);
    EXPECT_EQ(pointsOf(warper.build_meshes(sets)[39]), one_by_one[39]);
  }

  // A set that gives NaN: it and every set after it find no warp, those before are built.
  zorvane::test::LogCapture log;
  sets[20](5, 0) = std::nan("");
  const auto failed = warper.build_meshes(sets);
  EXPECT_TRUE(failed[19]);
  for (size_t s = 20; s < sets.size(); s++) EXPECT_FALSE(failed[s]) << s;
  EXPECT_FALSE(warper.get_warp_available());
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(log.errors()[0], "Reconstruction failed. NaN detected in mesh.");
  EXPECT_EQ(warper.build_meshes(sets), std::vector<vtkSmartPointer<vtkPolyData>>(sets.size()));
}

TEST_F(MeshWarperTest, AShapeThatIsNoCorrespondenceLeavesHalfTheHandlesAndTheLogSaysHowMany) {
  // A mirror image of the reference turns over nearly every pair of neighbours along x;
  // without a bound it took away nearly every handle and the warp had nothing to follow.
  Eigen::MatrixXd mirrored = particles_;
  mirrored.col(0) *= -1.0;
  zorvane::test::LogCapture log;
  MeshWarper warper;
  warper.set_reference_mesh(sphere_, particles_, Eigen::MatrixXd());
  warper.set_population(particles_, {particles_, mirrored});
  auto warped = warper.build_mesh(particles_);
  ASSERT_TRUE(warped);
  const size_t handles = warper.get_good_particle_indices().size();
  EXPECT_EQ(handles, 64u);
  EXPECT_EQ(zorvane::test::countFoldedFaces(warped), 0);
  // Half the handles still hold the surface on its own particles' sphere.
  EXPECT_LT((pointsOf(warped) - pointsOf(warper.get_reference_mesh())).rowwise().norm().maxCoeff(), 0.06 * kRadius);
  EXPECT_TRUE(log.messages().empty());
  const auto& report = warper.get_handle_report();
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0],
            "Mesh warp: 64 of 128 particles are handles; 0 share their nearest vertex, 64 are in pairs and 0 in "
            "triangles that a shape of the population turns over (at most half of the others are left out)");
  EXPECT_TRUE(log.warnings().empty());
  EXPECT_NE(report[1].find("triangles of particles that a shape of the population turns over stay handles, as "
                                   "at most half the particles are left out; the warps onto those shapes may fold"),
            std::string::npos)
      << report[1];
}

// The mean and the modes of a population's particles, as the analysis shows them.
struct PopulationShapes {
  Eigen::RowVectorXd mean;
  Eigen::MatrixXd modes;       // one mode per column, largest first
  Eigen::VectorXd deviations;  // standard deviation along each mode
};

PopulationShapes principalModes(const std::vector<Eigen::MatrixXd>& sets) {
  const Eigen::Index n = static_cast<Eigen::Index>(sets.size());
  Eigen::MatrixXd rows(n, sets[0].size());
  for (Eigen::Index s = 0; s < n; s++) {
    const Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor> flat = sets[static_cast<size_t>(s)];
    rows.row(s) = Eigen::Map<const Eigen::RowVectorXd>(flat.data(), flat.size());
  }
  PopulationShapes shapes;
  shapes.mean = rows.colwise().mean();
  Eigen::JacobiSVD<Eigen::MatrixXd> svd(rows.rowwise() - shapes.mean, Eigen::ComputeThinV);
  shapes.modes = svd.matrixV();
  shapes.deviations = svd.singularValues() / std::sqrt(static_cast<double>(n - 1));
  return shapes;
}

Eigen::MatrixXd asParticles(const Eigen::RowVectorXd& flat) {
  Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor> rows(flat.size() / 3, 3);
  Eigen::Map<Eigen::RowVectorXd>(rows.data(), rows.size()) = flat;
  return rows;
}

// A population that is not convex (a dent that turns into a bump), its marching-cubes
// surfaces of voxel size 1 as groomed surfaces are, and particles that jitter from shape
// to shape as an optimized correspondence does, so that neighbouring particles now and
// then trade places. The warp of the median's surface onto every sample, the mean and
// the shapes 2 standard deviations along the first modes: without a fold, without an
// open edge, and on the sample's own surface. With many particles on a small shape the
// surface used to fold: at slivers that the inserted particles left, and where the
// reference had no vertex between neighbouring particles.
TEST(MeshWarperPopulation, NoWarpOfASampleTheMeanOrAModeWithinTwoDeviationsFolds) {
  const auto shapes = zorvane::test::dentToBumpPopulation(10, 32.0, {0.0, 0.0, 0.0});
  const size_t median = 5;
  std::vector<vtkSmartPointer<vtkPolyData>> surfaces;
  for (const auto& shape : shapes) surfaces.push_back(zorvane::test::makeMarchingCubesSurface(shape));
  for (int count : {128, 512, 1024}) {
    SCOPED_TRACE(std::to_string(count) + " particles");
    std::vector<Eigen::MatrixXd> sets;
    for (const auto& points : zorvane::test::jitteredCorrespondence(shapes, count, 0.05, 0.02, 11)) {
      sets.push_back(toMatrix(points));
    }
    MeshWarper warper;
    warper.set_reference_mesh(surfaces[median], sets[median], Eigen::MatrixXd());
    warper.set_population(sets[median], sets);

    std::vector<std::pair<std::string, Eigen::MatrixXd>> targets;
    for (size_t s = 0; s < sets.size(); s++) targets.emplace_back("sample " + std::to_string(s), sets[s]);
    const PopulationShapes population = principalModes(sets);
    targets.emplace_back("mean", asParticles(population.mean));
    for (Eigen::Index mode = 0; mode < 3; mode++) {
      for (double sd : {-2.0, 2.0}) {
        targets.emplace_back("mode " + std::to_string(mode + 1) + " at " + std::to_string(sd) + " SD",
                             asParticles(population.mean + sd * population.deviations[mode] *
                                                               population.modes.col(mode).transpose()));
      }
    }
    for (size_t t = 0; t < targets.size(); t++) {
      SCOPED_TRACE(targets[t].first);
      const auto warped = warper.build_mesh(targets[t].second);
      ASSERT_TRUE(warped);
      EXPECT_EQ(zorvane::test::countFoldedFaces(warped), 0);
      EXPECT_EQ(zorvane::test::countEdges(warped).border, 0);
      if (t < sets.size()) {
        EXPECT_LT(zorvane::test::oneSidedDistance(warped, surfaces[t]), 0.5);
      }
    }
  }
}

}  // namespace
