/*
 * Checks the container that holds particle positions per domain as flat x, y, z vectors, in local
 * and world space. World positions are either the raw ones as stored or, once an alignment
 * transform is set, local positions moved by that transform and then by the Procrustes transforms
 * according to the alignment type. Other cases cover joining domains into one vector and cutting
 * it up again, mapping a combined particle index to its domain, differences between two shapes,
 * and the text format on disk. The expected numbers are small enough to follow by hand.
 */
#include <gtest/gtest.h>
#include <vtkSmartPointer.h>
#include <vtkTransform.h>

#include "Analyze/Particles.h"
#include "Support/TestSupport.h"

using namespace zorvane;

namespace {

Eigen::VectorXd vec(std::initializer_list<double> values) {
  Eigen::VectorXd v(static_cast<Eigen::Index>(values.size()));
  Eigen::Index i = 0;
  for (double value : values) v[i++] = value;
  return v;
}

vtkSmartPointer<vtkTransform> translation(double x, double y, double z) {
  auto t = vtkSmartPointer<vtkTransform>::New();
  t->Translate(x, y, z);
  return t;
}

//! A translation followed (in VTK's pre-multiplication) by a uniform scaling: points are
//! scaled first, then translated.
vtkSmartPointer<vtkTransform> translateScale(double x, double y, double z, double s) {
  auto t = translation(x, y, z);
  t->Scale(s, s, s);
  return t;
}

// The size check comes first because the loop indexes both vectors. A failed ASSERT leaves only
// this helper, so the calling test carries on.
void expectNear(const Eigen::VectorXd& actual, const Eigen::VectorXd& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (Eigen::Index i = 0; i < actual.size(); i++) {
    EXPECT_NEAR(actual[i], expected[i], 1e-12) << "value " << i;
  }
}

}  // namespace

TEST(Particles, WorldParticlesFollowTheAlignmentTransform) {
  Particles particles;
  particles.set_local_particles(0, vec({1, 1, 1}));
  particles.set_world_particles(0, vec({7, 8, 9}));

  // Without an alignment transform the raw world particles are shown as they are.
  expectNear(particles.get_world_particles(0), vec({7, 8, 9}));

  // With one, only the local particles are moved; the raw world ones take no part.
  particles.set_transform(translation(0, 0, 1));
  // (1,1,1) moved by (0,0,1) gives (1,1,2); had the raw world particles been moved, this would
  // read (7,8,10).
  expectNear(particles.get_world_particles(0), vec({1, 1, 2}));
  expectNear(particles.get_raw_world_particles(0), vec({7, 8, 9}));

  particles.set_transform(nullptr);
  expectNear(particles.get_world_particles(0), vec({7, 8, 9}));
}

TEST(Particles, ProcrustesScalesFirstThenAppliesTheTransformWithoutItsScale) {
  Particles particles;
  particles.set_local_particles(0, vec({1, 1, 1, 0, 0, 0}));
  particles.set_procrustes_transforms({translateScale(1, 2, 3, 2.0)});
  particles.set_alignment_type(-1);
  // Set last, because this call recomputes the world particles from the Procrustes transforms and
  // alignment type already in place.
  particles.set_transform(translation(0, 0, 1));
  // (1,1,1) -> aligned (1,1,2) -> scaled (2,2,4) -> translated (3,4,7).
  expectNear(particles.get_world_particles(0), vec({3, 4, 7, 1, 2, 5}));

  // The default type uses only the scale factors.
  particles.set_alignment_type(-3);
  // After a change of alignment type alone, the test asks for the recomputation itself. The
  // translation (1,2,3) then drops out: (1,1,2) doubled is (2,2,4).
  particles.transform_global_particles();
  expectNear(particles.get_world_particles(0), vec({2, 2, 4, 0, 0, 2}));
}

TEST(Particles, AlignmentTypeChoosesOneDomainsTransformForAll) {
  Particles particles;
  particles.set_local_particles(0, vec({1, 0, 0}));
  particles.set_local_particles(1, vec({0, 1, 0}));
  particles.set_procrustes_transforms({translateScale(5, 5, 5, 3.0), translateScale(10, 0, 0, 2.0)});
  particles.set_alignment_type(1);
  // An identity still counts as an alignment transform. With none set, the raw world particles
  // would be returned, and this test stores none.
  particles.set_transform(vtkSmartPointer<vtkTransform>::New());
  // Each domain is scaled by its own factors, then moved by domain 1's translation.
  expectNear(particles.get_world_particles(0), vec({13, 0, 0}));
  // Domain 0: (1,0,0) times 3 plus (10,0,0) is (13,0,0); its own translation would have given
  // (8,5,5). Domain 1: (0,1,0) times 2 plus (10,0,0) is (10,2,0).
  expectNear(particles.get_world_particles(1), vec({10, 2, 0}));
}

TEST(Particles, SettersGrowTheListsAndCombineInDomainOrder) {
  Particles particles;
  particles.set_local_particles(2, vec({1, 2, 3}));
  ASSERT_EQ(particles.get_local_particles().size(), 3u);
  EXPECT_EQ(particles.get_local_particles(0).size(), 0);
  EXPECT_EQ(particles.get_local_particles(1).size(), 0);

  // The flag selects the local list. The single value fills all three coordinates, and the still
  // empty domain 1 adds nothing to the combined vector.
  particles.set_particles(0, {Particles::PointType(0.5)}, true);
  expectNear(particles.get_combined_local_particles(), vec({0.5, 0.5, 0.5, 1, 2, 3}));
  EXPECT_EQ(particles.get_local_points(2).size(), 1u);
  EXPECT_EQ(particles.get_local_points(2)[0][1], 2.0);
  EXPECT_EQ(Particles::eigen_to_point_vector(Eigen::VectorXd()).size(), 0u);
  EXPECT_EQ(Particles::combine({}).size(), 0);

  // The sizes the combined world vector is cut into: the world domains only.
  EXPECT_TRUE(particles.get_world_domain_sizes().empty());
  particles.set_world_particles(1, vec({1, 2, 3, 4, 5, 6}));
  // Sizes count values, not points: domain 0 is an empty slot made by growing the list, and domain
  // 2 is absent because it has local particles only.
  EXPECT_EQ(particles.get_world_domain_sizes(), (std::vector<Eigen::Index>{0, 6}));
}

TEST(Particles, DomainForCombinedId) {
  Particles particles;
  particles.set_world_particles(0, Eigen::VectorXd::Zero(300));
  particles.set_world_particles(1, Eigen::VectorXd::Zero(300));
  // 300 values are 100 particles per domain, so ids 0 to 99 belong to domain 0 and 100 to 199 to
  // domain 1. Ids outside that range also give 0, so a result of 0 does not prove the id valid.
  const std::vector<std::pair<int, int>> cases = {{0, 0}, {99, 0}, {100, 1}, {199, 1}, {200, 0}, {-1, 0}};
  for (const auto& [id, domain] : cases) {
    EXPECT_EQ(particles.get_domain_for_combined_id(id), domain) << "id " << id;
  }
  EXPECT_EQ(Particles().get_domain_for_combined_id(5), 0);
}

TEST(Particles, DifferenceVectors) {
  Particles a, b, c;
  a.set_world_particles(0, vec({1, 1, 1}));
  b.set_world_particles(0, vec({2, 3, 4}));
  c.set_world_particles(0, vec({2, 3, 4, 5, 6, 7}));
  // The difference runs from the object to the argument, b - a. When the sizes differ the result
  // is empty rather than an error.
  expectNear(a.get_difference_vectors(b), vec({1, 2, 3}));
  EXPECT_EQ(a.get_difference_vectors(c).size(), 0);
}

TEST(Particles, SetCombinedGlobalParticles) {
  Particles particles;
  particles.set_world_particles(0, vec({0, 0, 0}));
  particles.set_world_particles(1, vec({0, 0, 0, 0, 0, 0}));
  // The sizes already stored, 3 and 6, decide where the vector is cut; the tenth value is left
  // over and ignored.
  particles.set_combined_global_particles(vec({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  expectNear(particles.get_raw_world_particles(0), vec({1, 2, 3}));
  expectNear(particles.get_raw_world_particles(1), vec({4, 5, 6, 7, 8, 9}));
  expectNear(particles.get_world_particles(1), vec({4, 5, 6, 7, 8, 9}));

  // Too short: refused before anything changes.
  try {
    particles.set_combined_global_particles(vec({9, 9, 9, 9, 9}));
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Combined particle vector is too short");
  }
  // Five values would have covered domain 0, so finding (1,2,3) here and not (9,9,9) shows that
  // the length is checked before the first write.
  expectNear(particles.get_raw_world_particles(0), vec({1, 2, 3}));

  Particles empty;
  empty.set_combined_global_particles(vec({1, 2, 3}));
  // With no domains to cut by, the whole vector becomes raw domain 0.
  expectNear(empty.get_raw_world_particles(0), vec({1, 2, 3}));
  EXPECT_TRUE(empty.get_world_particles().empty());
}

TEST(Particles, SaveParticlesFile) {
  test::TempDir dir;
  const std::vector<std::pair<Eigen::VectorXd, std::string>> cases = {
      {vec({1, 2, 3, 4.5, 1.23456789, 1e-7}), "1    2    3\n4.5    1.23457    1e-07\n"},
      {vec({1, 2, 3, 4}), "1    2    3\n4    "},
      {Eigen::VectorXd(), ""},
  };
  // Every case writes to the same path, so each save must replace the earlier text. Numbers keep
  // six significant digits, a line ends after every third value, and an incomplete last triple
  // keeps its trailing separator without a newline.
  for (const auto& [values, text] : cases) {
    const std::string file = dir.file("p.particles");
    ASSERT_TRUE(Particles::save_particles_file(file, values));
    EXPECT_EQ(test::readFile(file), text);
  }
  // A missing folder is not created; the failure is reported by the return value.
  EXPECT_FALSE(Particles::save_particles_file(dir.file("missing/p.particles"), vec({1, 2, 3})));
}
