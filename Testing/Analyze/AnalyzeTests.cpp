/*
 * Runs Analyze on small studies written to a temporary folder and compares its shapes with means
 * and modes computed here directly from the study's meshes. The fixture's study() writes the files
 * and makes their folder current, which has to happen before Analyze is constructed, as the
 * project's file names are relative. Other tests feed it absent, unequal or unreadable data and
 * check whether it throws, logs an error or answers with empty results.
 */
#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Analyze/Analyze.h"
#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "AnalysisFixture.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Project/Project.h"
#include "Support/ExceptionText.h"
#include "Support/LogCapture.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

// Matches a whole message, not a part of one.
bool contains(const std::vector<std::string>& list, const std::string& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

// One column of x, y, z per particle, in the layout of a studyWorldMatrix column, so the two can
// be subtracted.
Eigen::VectorXd worldOf(const Particles& particles) { return Particles::combine(particles.get_world_particles()); }

bool isEmpty(const Particles& particles) { return particles.get_world_particles().empty(); }

//! Largest x of shape's reconstructed mesh of domain 0.
double maxX(const std::shared_ptr<Shape>& shape) {
  const MeshGroup meshes = shape->get_reconstructed_meshes(true);
  vtkPolyData* poly = meshes.meshes().at(0)->get_poly_data();
  double bounds[6];
  poly->GetBounds(bounds);
  // VTK orders bounds as x min, x max, y min and so on.
  return bounds[1];
}

}  // namespace

using AnalyzeModel = AnalysisFixture;

TEST_F(AnalyzeModel, ProjectWithoutSubjectsHasNoStatistics) {
  // Has to exist before Analyze is constructed, since the messages checked below come from the
  // constructor.
  LogCapture log;
  Analyze analyze(std::make_shared<Project>());
  EXPECT_TRUE(contains(log.messages(), "number of subjects: 0"));
  EXPECT_TRUE(contains(log.warnings(), "No points"));
  EXPECT_TRUE(contains(log.errors(), "Unable to set reference mesh, stats returned invalid median index"));
  // The mode count is one less than the number of subjects: 4 subjects give 3, 2 give 1, and none
  // gives -1. Check it before using it as a size.
  EXPECT_EQ(analyze.get_num_modes(), -1);
  EXPECT_EQ(analyze.get_num_subjects(), 0);
  EXPECT_EQ(analyze.get_num_particles(), 0);
  EXPECT_TRUE(isEmpty(analyze.get_mean_shape_points()));
  EXPECT_EQ(analyze.get_local_particle_system(0).Particles().size(), 0);
  EXPECT_TRUE(analyze.get_subject_features(0, "x").empty());
}

TEST_F(AnalyzeModel, DifferentParticleCountsLeaveEveryQueryEmpty) {
  AnalysisStudy s;
  s.short_subject = 2;
  s.groups = {"a", "b", "a", "b"};
  LogCapture log;
  Analyze analyze(study(s));
  EXPECT_TRUE(
      contains(log.errors(), "Inconsistency in data, particle files must contain the same number of points"));
  // All four subjects are still counted; it is the statistics that are missing.
  EXPECT_EQ(analyze.get_num_subjects(), 4);
  EXPECT_TRUE(isEmpty(analyze.get_mean_shape_points()));
  EXPECT_TRUE(isEmpty(analyze.get_shape_points(0, 1.0)));
  EXPECT_TRUE(isEmpty(analyze.get_group_shape_particles(0.5)));
  // Refused although both groups have members, because the particle counts differ.
  EXPECT_FALSE(analyze.set_group_selection("group", "a", "b"));
  // A shape with fewer particles than the first cannot fill its column.
  EXPECT_EQ(invalidArgument([&] { analyze.get_local_particle_system(0); }),
            "Inconsistency in data, particle files must contain the same number of points");
}

TEST_F(AnalyzeModel, UnreadableConstraintsKeepOnlyTheSubjectsBefore) {
  AnalysisStudy s;
  s.bad_constraints_subject = 2;
  LogCapture log;
  Analyze analyze(study(s));
  // Loading stops at subject 2, so subjects 0 and 1 remain, with a single mode between them.
  EXPECT_EQ(analyze.get_num_subjects(), 2);
  EXPECT_EQ(analyze.get_num_modes(), 1);
  EXPECT_FALSE(log.errors().empty());
}

TEST_F(AnalyzeModel, MissingParticleFileFailsTheConstructor) {
  auto project = study(AnalysisStudy());
  // Removed after study() has written it and before Analyze reads it. The relative name works
  // because study() made the folder current.
  boost::filesystem::remove("s1_d0_local.particles");
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { Analyze analyze(project); }),
            "Unable to read file: s1_d0_local.particles");
}

TEST_F(AnalyzeModel, LandmarksGetDefinitions) {
  AnalysisStudy s;
  s.landmarks = 5;  // indices 0 .. 4
  // Fewer definitions than landmarks: once Analyze has been constructed, the project lists five.
  s.landmark_definitions = 2;
  auto project = study(s);
  Analyze analyze(project);
  EXPECT_EQ(project->get_landmarks(0).size(), 5u);
  EXPECT_FALSE(analyze.groups_active());
}

TEST_F(AnalyzeModel, ModeShapesFollowAnIndependentPca) {
  AnalysisStudy s;
  auto project = study(s);
  Analyze analyze(project);
  ASSERT_EQ(analyze.get_num_modes(), 3);
  EXPECT_EQ(analyze.get_num_particles(), 64);

  const Eigen::MatrixXd X = studyWorldMatrix(s);
  const Eigen::VectorXd mean = X.rowwise().mean();
  const Eigen::MatrixXd centred = X.colwise() - mean;
  // The 4 x 4 product has the same nonzero eigenvalues as the 192 x 192 covariance and is far
  // cheaper to solve. Multiplying the centred data by one of its eigenvectors gives the matching
  // mode direction.
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(centred.transpose() * centred / (s.subjects - 1));
  // Eigen sorts these eigenvalues in increasing order, so the largest is the last.
  const double largest = solver.eigenvalues()(s.subjects - 1);
  Eigen::VectorXd direction = centred * solver.eigenvectors().col(s.subjects - 1);
  direction.normalize();

  const Eigen::VectorXd at_mean = worldOf(analyze.get_shape_points(0, 0.0));
  EXPECT_LT((at_mean - mean).norm(), 1e-9 * mean.norm());
  EXPECT_LT((worldOf(analyze.get_mean_shape_points()) - mean).norm(), 1e-9 * mean.norm());
  for (double value : {1.0, -1.0}) {
    const Eigen::VectorXd step = worldOf(analyze.get_shape_points(0, value)) - mean;
    // A value of 1 means one standard deviation, the square root of the mode's eigenvalue.
    EXPECT_NEAR(step.norm(), std::sqrt(largest), 1e-6 * std::sqrt(largest)) << value;
    // Along the largest mode, in either sign convention; +1 and -1 opposite.
    EXPECT_NEAR(std::abs(step.dot(direction)), step.norm(), 1e-6 * step.norm()) << value;
  }
  EXPECT_LT((worldOf(analyze.get_shape_points(0, 1.0)) + worldOf(analyze.get_shape_points(0, -1.0)) - 2 * mean).norm(),
            1e-9 * mean.norm());

  // Modes past the last usable one take E - 2; a negative mode gives nothing.
  const Eigen::VectorXd last = worldOf(analyze.get_shape_points(2, 1.0));
  // With 4 subjects the last usable mode is 4 - 2 = 2, so 3, 4 and 100 all give the shape of mode
  // 2.
  for (int mode : {3, 4, 100}) {
    EXPECT_EQ(worldOf(analyze.get_shape_points(mode, 1.0)), last) << mode;
  }
  EXPECT_TRUE(isEmpty(analyze.get_shape_points(-1, 1.0)));

  // Local and world particles of a computed shape are the split combined vector.
  const Particles split = analyze.convert_from_combined(mean);
  ASSERT_EQ(split.get_local_particles().size(), 1u);
  EXPECT_EQ(split.get_local_particles(0), mean);
  // 191 values do not fill 64 particles of three coordinates, so the result is empty.
  EXPECT_TRUE(isEmpty(analyze.convert_from_combined(mean.head(mean.size() - 1))));

  const Eigen::MatrixXd local = analyze.get_local_particle_system(0).Particles();
  ASSERT_EQ(local.rows(), 192);
  ASSERT_EQ(local.cols(), 4);
  // The study shifts subject s by s along x in world space, so subject 3's local particles are its
  // world particles minus (3, 0, 0).
  EXPECT_LT((local.col(3) - (X.col(3) - Eigen::Vector3d(3, 0, 0).replicate(64, 1))).norm(), 1e-12);
  EXPECT_EQ(analyze.get_local_particle_system(1).Particles().size(), 0);
}

TEST_F(AnalyzeModel, GroupRatiosSpanTheGroupMeans) {
  AnalysisStudy s;
  s.subjects = 5;
  s.groups = {"a", "b", "a", "b", "c"};
  Analyze analyze(study(s));
  const Eigen::MatrixXd X = studyWorldMatrix(s);

  ASSERT_TRUE(analyze.set_group_selection("group", "a", "b"));
  // Subjects 0 and 2 form group a, 1 and 3 group b. Ratio 0 is the mean of the first group named,
  // and ratio 1 that of the second.
  const Eigen::VectorXd a = (X.col(0) + X.col(2)) / 2;
  const Eigen::VectorXd b = (X.col(1) + X.col(3)) / 2;
  EXPECT_LT((worldOf(analyze.get_group_shape_particles(0.0)) - a).norm(), 1e-9 * a.norm());
  EXPECT_LT((worldOf(analyze.get_group_shape_particles(1.0)) - b).norm(), 1e-9 * b.norm());
  EXPECT_LT((worldOf(analyze.get_group_shape_particles(0.5)) - (a + b) / 2).norm(), 1e-9 * a.norm());
  // The statistics then cover the two groups only.
  EXPECT_LT((worldOf(analyze.get_mean_shape_points()) - (a + b) / 2).norm(), 1e-9 * a.norm());

  LogCapture log;
  // No subject belongs to x or y. The failed selection also replaces the earlier one: group shapes
  // are empty and groups are no longer active.
  EXPECT_FALSE(analyze.set_group_selection("group", "x", "y"));
  EXPECT_TRUE(contains(log.warnings(), "No points"));
  EXPECT_TRUE(isEmpty(analyze.get_group_shape_particles(0.0)));
  EXPECT_FALSE(analyze.groups_active());

  // An empty column selects every shape again.
  ASSERT_TRUE(analyze.set_group_selection("", "", ""));
  EXPECT_LT((worldOf(analyze.get_mean_shape_points()) - X.rowwise().mean()).norm(), 1e-9 * a.norm());

  EXPECT_TRUE(analyze.get_subject_features(-1, "x").empty());
  // Valid indices run from 0 to 4, so -1 and 5 are the nearest ones outside.
  EXPECT_TRUE(analyze.get_subject_features(5, "x").empty());
}

TEST_F(AnalyzeModel, WarpReferenceIsTheMedianGroomedMeshClippedByItsConstraints) {
  // Scaled spheres: subjects 1 and 2 tie as the median, and the first wins. Only its
  // constraints cut away the cap x > 10.2, which holds no particle.
  auto project = study(AnalysisStudy());
  // The three points span the plane x = 10.2. The file lands in the study folder, which is current
  // by now, and the temporary stream closes at the end of the statement, so the file is complete
  // before Analyze reads it.
  std::ofstream("median_constraints.json") << R"({"planes": [{"points": [[10.2, 0, 0], [10.2, 0, 1], [10.2, 1, 0]]}]})";
  project->get_subjects()[1]->set_constraints_filenames({"median_constraints.json"});
  Analyze analyze(project);

  // The median's own particles warp its reference surface (not exactly onto itself:
  // the warp is smooth between the particles).
  EXPECT_LT(maxX(analyze.get_shapes()[1]), 10.3);

  // Without constraints the whole groomed sphere (x up to 10.97) is the reference.
  project->get_subjects()[1]->set_constraints_filenames({});
  // A second Analyze is built so that the reference is chosen again from the changed project.
  Analyze unclipped(project);
  EXPECT_GT(maxX(unclipped.get_shapes()[1]), 10.7);
}
