/*
 * Exercises one Subject object at a time, filling it through its setters and reading it back
 * through its getters. The cases cover the empty start state, values that also show up in the
 * table row, lists that grow on demand, a lookup that adds what it misses, and the rewriting of
 * file names. StringMap results are compared by key order as well as by value, through a small
 * helper that lists the keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Project/Subject.h"

using namespace zorvane;

namespace {
// Returns the keys in iteration order, so a comparison with a literal list checks the order too.
std::vector<std::string> keys(const StringMap& map) {
  std::vector<std::string> list;
  for (const auto& entry : map) list.push_back(entry.first);
  return list;
}
}  // namespace

TEST(SubjectTests, NewSubjectIsEmpty) {
  Subject subject;
  EXPECT_EQ(subject.get_number_of_domains(), 0);
  EXPECT_FALSE(subject.is_fixed());
  EXPECT_TRUE(subject.get_original_filenames().empty());
  EXPECT_TRUE(subject.get_groomed_transforms().empty());
  EXPECT_TRUE(subject.get_table_values().empty());
  EXPECT_TRUE(subject.get_display_name().empty());
}

TEST(SubjectTests, NameAndNotesAreMirroredIntoTheTableRow) {
  Subject subject;
  // The row starts with a column of its own, which must survive the later setters.
  subject.set_table_values(StringMap{{"shape_1", "a.vtk"}});
  subject.set_display_name("first");
  subject.set_notes("n");
  subject.set_display_name("second");
  // Keys stand in insertion order; sorted order would put "shape_1" last. Setting the name twice
  // must overwrite the one "name" entry, not add another.
  EXPECT_EQ(keys(subject.get_table_values()), (std::vector<std::string>{"shape_1", "name", "notes"}));
  EXPECT_EQ(subject.get_table_values().at("name"), "second");
  EXPECT_EQ(subject.get_display_name(), "second");
  EXPECT_EQ(subject.get_notes(), "n");
}

TEST(SubjectTests, SetGroomedTransformGrowsTheList) {
  Subject subject;
  subject.set_groomed_transforms({{1.0}});
  // Index 3 lies beyond the one stored entry, so the list grows to 4 and the gap at 1 and 2 is
  // filled with empty transforms.
  subject.set_groomed_transform(3, {4.0, 5.0});
  auto transforms = subject.get_groomed_transforms();
  ASSERT_EQ(transforms.size(), 4u);
  EXPECT_EQ(transforms[0], std::vector<double>{1.0});
  EXPECT_TRUE(transforms[1].empty());
  EXPECT_TRUE(transforms[2].empty());
  EXPECT_EQ(transforms[3], (std::vector<double>{4.0, 5.0}));

  subject.set_groomed_transforms({{1.0}, {2.0}});
  // An index inside the list replaces that entry and leaves the size and the neighbour alone.
  subject.set_groomed_transform(0, {9.0});
  EXPECT_EQ(subject.get_groomed_transforms(), (std::vector<std::vector<double>>{{9.0}, {2.0}}));
  EXPECT_THROW(subject.set_groomed_transform(-1, {}), std::out_of_range);
}

TEST(SubjectTests, GetGroupValueAddsAMissingGroup) {
  Subject subject;
  subject.set_group_values(StringMap{{"side", "left"}});
  EXPECT_EQ(subject.get_group_value("side"), "left");
  // Reading an absent group gives an empty text and also stores it, which is why "age" appears
  // after "side" in the next check.
  EXPECT_EQ(subject.get_group_value("age"), "");
  EXPECT_EQ(keys(subject.get_group_values()), (std::vector<std::string>{"side", "age"}));
}

TEST(SubjectTests, RewritingFileNamesVisitsEveryFileNameOnce) {
  Subject subject;
  subject.set_original_filenames({"original0.nrrd", "original1.vtk"});
  subject.set_groomed_filenames({"groomed0.nrrd", "groomed1.vtk"});
  subject.set_local_particle_filenames({"local0.particles", "local1.particles"});
  subject.set_world_particle_filenames({"world0.particles", "world1.particles"});
  subject.set_landmarks_filenames({"landmarks0.csv", "landmarks1.csv"});
  subject.set_constraints_filenames({"constraints0.json", "constraints1.json"});
  subject.set_feature_filenames(StringMap{{"thickness", "thickness.nrrd"}, {"curvature", "curvature.nrrd"}});
  // Values that are no file names stay as they are.
  subject.set_display_name("name.vtk");
  subject.set_notes("notes.vtk");
  subject.set_group_values(StringMap{{"side", "left.vtk"}});
  subject.set_extra_values(StringMap{{"age", "extra.vtk"}});
  // Copied before the rewrite, since the name and notes it mirrors end in ".vtk" and must come out
  // unchanged.
  const StringMap table = subject.get_table_values();

  std::vector<std::string> seen;
  // Records each name handed over and returns a visibly different one, so both the visit and the
  // stored result can be checked.
  subject.rewrite_file_names([&seen](const std::string& name) {
    seen.push_back(name);
    return "/data/" + name;
  });

  using Getter = std::vector<std::string> (Subject::*)() const;
  // Pairs each list getter with the names set above. A new file name list in Subject needs a row
  // here, or the comparison of seen names fails once the test sets it.
  const std::vector<std::pair<Getter, std::vector<std::string>>> lists = {
      {&Subject::get_original_filenames, {"original0.nrrd", "original1.vtk"}},
      {&Subject::get_groomed_filenames, {"groomed0.nrrd", "groomed1.vtk"}},
      {&Subject::get_local_particle_filenames, {"local0.particles", "local1.particles"}},
      {&Subject::get_world_particle_filenames, {"world0.particles", "world1.particles"}},
      {&Subject::get_landmarks_filenames, {"landmarks0.csv", "landmarks1.csv"}},
      {&Subject::get_constraints_filenames, {"constraints0.json", "constraints1.json"}},
  };
  std::vector<std::string> expected_seen;
  for (const auto& [get, names] : lists) {
    std::vector<std::string> rewritten;
    for (const auto& name : names) {
      rewritten.push_back("/data/" + name);
      expected_seen.push_back(name);
    }
    EXPECT_EQ((subject.*get)(), rewritten);
  }
  const StringMap features = subject.get_feature_filenames();
  EXPECT_EQ(keys(features), (std::vector<std::string>{"thickness", "curvature"}));
  EXPECT_EQ(features.at("thickness"), "/data/thickness.nrrd");
  EXPECT_EQ(features.at("curvature"), "/data/curvature.nrrd");
  expected_seen.push_back("thickness.nrrd");
  expected_seen.push_back("curvature.nrrd");
  // Sorting both sides leaves the visiting order open while still counting: the 12 list names and
  // 2 feature names must appear once each, so a name visited twice makes the lists differ.
  std::sort(seen.begin(), seen.end());
  std::sort(expected_seen.begin(), expected_seen.end());
  EXPECT_EQ(seen, expected_seen);

  EXPECT_EQ(subject.get_display_name(), "name.vtk");
  EXPECT_EQ(subject.get_notes(), "notes.vtk");
  EXPECT_EQ(subject.get_group_values().at("side"), "left.vtk");
  EXPECT_EQ(subject.get_extra_values().at("age"), "extra.vtk");
  EXPECT_TRUE(subject.get_table_values() == table);
}
