#include <gtest/gtest.h>

#include "Project/Subject.h"

using namespace zorvane;

namespace {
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
  subject.set_table_values(StringMap{{"shape_1", "a.vtk"}});
  subject.set_display_name("first");
  subject.set_notes("n");
  subject.set_display_name("second");
  EXPECT_EQ(keys(subject.get_table_values()), (std::vector<std::string>{"shape_1", "name", "notes"}));
  EXPECT_EQ(subject.get_table_values().at("name"), "second");
  EXPECT_EQ(subject.get_display_name(), "second");
  EXPECT_EQ(subject.get_notes(), "n");
}

TEST(SubjectTests, SetGroomedTransformGrowsTheList) {
  Subject subject;
  subject.set_groomed_transforms({{1.0}});
  subject.set_groomed_transform(3, {4.0, 5.0});
  auto transforms = subject.get_groomed_transforms();
  ASSERT_EQ(transforms.size(), 4u);
  EXPECT_EQ(transforms[0], std::vector<double>{1.0});
  EXPECT_TRUE(transforms[1].empty());
  EXPECT_TRUE(transforms[2].empty());
  EXPECT_EQ(transforms[3], (std::vector<double>{4.0, 5.0}));

  subject.set_groomed_transforms({{1.0}, {2.0}});
  subject.set_groomed_transform(0, {9.0});
  EXPECT_EQ(subject.get_groomed_transforms(), (std::vector<std::vector<double>>{{9.0}, {2.0}}));
  EXPECT_THROW(subject.set_groomed_transform(-1, {}), std::out_of_range);
}

TEST(SubjectTests, GetGroupValueAddsAMissingGroup) {
  Subject subject;
  subject.set_group_values(StringMap{{"side", "left"}});
  EXPECT_EQ(subject.get_group_value("side"), "left");
  EXPECT_EQ(subject.get_group_value("age"), "");
  EXPECT_EQ(keys(subject.get_group_values()), (std::vector<std::string>{"side", "age"}));
}
