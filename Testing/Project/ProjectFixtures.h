/*
 * Builds sample subjects and transforms for project tests and compares two projects part by part.
 * The comparison helpers check the sizes first with fatal assertions and then the contents with
 * non-fatal ones, so one run reports as many differences as possible. A fatal failure leaves only
 * the helper it occurs in; the calling test goes on unless it checks for that itself.
 */
#pragma once

// Small helpers shared by the project test files.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Project/Project.h"
#include "Project/StringMap.h"

namespace zorvane {
namespace test {

// The keys come in the iteration order of the map, so a test can check order as well as presence.
inline std::vector<std::string> keysOf(const StringMap& map) {
  std::vector<std::string> keys;
  for (const auto& entry : map) keys.push_back(entry.first);
  return keys;
}

//! A 4x4 transform whose sixteen entries differ and need all six decimals, and whose
//! 3x3 block is invertible (the project reader refuses a transform that flattens shapes).
inline std::vector<double> sampleTransform(double offset) {
  std::vector<double> values;
  // Every fifth entry, the diagonal of the 4x4 matrix, gets 10 added, which keeps the 3x3 block
  // away from singular. With offset 0, entry 0 is -3.5 + 10 = 6.5, entry 1 is 1.234567 - 3.5 =
  // -2.265433 and entry 5 is 6.172835 - 3.5 + 10 = 12.672835.
  for (int i = 0; i < 16; i++) values.push_back(offset + i * 1.234567 - 3.5 + (i % 5 == 0 ? 10.0 : 0.0));
  return values;
}

inline std::shared_ptr<Subject> makeSubject(const std::string& name, const std::vector<std::string>& originals) {
  auto subject = std::make_shared<Subject>();
  subject->set_display_name(name);
  subject->set_original_filenames(originals);
  // The domain count follows the number of originals, so an empty list gives 0 and a test that
  // wants another count must set it afterwards.
  subject->set_number_of_domains(static_cast<int>(originals.size()));
  return subject;
}

//! Transforms are stored with six decimals.
inline void expectSameTransforms(const std::vector<std::vector<double>>& a,
                                 const std::vector<std::vector<double>>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); i++) {
    ASSERT_EQ(a[i].size(), b[i].size());
    // Rounding to six decimals costs up to 5e-7; the small extra allows for the error of the
    // double arithmetic itself.
    for (size_t j = 0; j < a[i].size(); j++) EXPECT_NEAR(a[i][j], b[i][j], 5.1e-7);
  }
}

//! Compares every subject of two projects field by field, transforms to six decimals.
inline void expectSameSubjects(Project& a, Project& b) {
  // Stops here when the counts differ, since the loop indexes both projects with the count of the
  // first.
  ASSERT_EQ(a.get_number_of_subjects(), b.get_number_of_subjects());
  for (int i = 0; i < a.get_number_of_subjects(); i++) {
    const Subject& x = *a.get_subjects()[i];
    const Subject& y = *b.get_subjects()[i];
    // Adds the subject's index to each failure below, including those raised inside
    // expectSameTransforms.
    SCOPED_TRACE("subject " + std::to_string(i));
    EXPECT_EQ(x.get_display_name(), y.get_display_name());
    EXPECT_EQ(x.get_notes(), y.get_notes());
    EXPECT_EQ(x.is_fixed(), y.is_fixed());
    EXPECT_EQ(x.get_number_of_domains(), y.get_number_of_domains());
    EXPECT_EQ(x.get_original_filenames(), y.get_original_filenames());
    EXPECT_EQ(x.get_groomed_filenames(), y.get_groomed_filenames());
    EXPECT_EQ(x.get_local_particle_filenames(), y.get_local_particle_filenames());
    EXPECT_EQ(x.get_world_particle_filenames(), y.get_world_particle_filenames());
    EXPECT_EQ(x.get_landmarks_filenames(), y.get_landmarks_filenames());
    EXPECT_EQ(x.get_constraints_filenames(), y.get_constraints_filenames());
    expectSameTransforms(x.get_groomed_transforms(), y.get_groomed_transforms());
    expectSameTransforms(x.get_procrustes_transforms(), y.get_procrustes_transforms());
    EXPECT_EQ(x.get_table_values(), y.get_table_values());
    EXPECT_EQ(x.get_feature_filenames(), y.get_feature_filenames());
    EXPECT_EQ(x.get_group_values(), y.get_group_values());
    EXPECT_EQ(x.get_extra_values(), y.get_extra_values());
  }
}

inline void expectSameLandmarks(const Project& a, const Project& b) {
  auto x = a.get_all_landmark_definitions();
  auto y = b.get_all_landmark_definitions();
  // Lists are matched by position, so the same landmarks in another order count as different.
  ASSERT_EQ(x.size(), y.size());
  for (size_t d = 0; d < x.size(); d++) {
    ASSERT_EQ(x[d].size(), y[d].size());
    for (size_t i = 0; i < x[d].size(); i++) {
      EXPECT_EQ(x[d][i].domain_id_, y[d][i].domain_id_);
      EXPECT_EQ(x[d][i].landmark_id_, y[d][i].landmark_id_);
      EXPECT_EQ(x[d][i].name_, y[d][i].name_);
      EXPECT_EQ(x[d][i].visible_, y[d][i].visible_);
      EXPECT_EQ(x[d][i].color_, y[d][i].color_);
      EXPECT_EQ(x[d][i].comment_, y[d][i].comment_);
    }
  }
}

//! Compares one settings group (every domain's key/text map) of two projects.
inline void expectSameParameters(const Project& a, const Project& b, const std::string& group) {
  auto x = a.get_parameter_map(group);
  auto y = b.get_parameter_map(group);
  // Equal sizes, together with every name of x being found in y, mean that both maps have exactly
  // the same names.
  ASSERT_EQ(x.size(), y.size()) << group;
  for (const auto& [name, parameters] : x) {
    // Fatal, because at() on the next line would throw for a missing name.
    ASSERT_TRUE(y.count(name)) << group << " " << name;
    EXPECT_EQ(parameters.get_map(), y.at(name).get_map()) << group << " " << name;
  }
}

}  // namespace test
}  // namespace zorvane
