// Projects of many subjects, landmarks and columns: loading and saving take time linear
// in their size. The sizes take a fraction of a second here; a step that went quadratic
// again takes tens of seconds, far beyond the bounds, which leave room for a loaded
// machine.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ProjectScale, ManySubjectsLoadAndSaveInLinearTime) {
  // Whether any subject is fixed decides a column of every row: it was asked once per
  // subject, each time scanning every subject (100,000 subjects took minutes, these
  // 20,000 about 15 seconds).
  test::TempDir dir;
  constexpr int subjects = 20000;
  std::vector<std::shared_ptr<Subject>> list;
  for (int i = 0; i < subjects; i++) {
    auto subject = std::make_shared<Subject>();
    subject->set_display_name("s" + std::to_string(i));
    subject->set_number_of_domains(1);
    subject->set_original_filenames({"s" + std::to_string(i) + ".vtk"});
    subject->set_fixed(i == subjects - 1);
    list.push_back(subject);
  }
  const auto start = std::chrono::steady_clock::now();
  Project project;
  project.set_subjects(list);
  ASSERT_TRUE(project.save(dir.file("many.zvproj")));
  Project loaded;
  ASSERT_TRUE(loaded.load(dir.file("many.zvproj")));
  EXPECT_LT(secondsSince(start), 8.0);
  ASSERT_EQ(loaded.get_number_of_subjects(), subjects);
  EXPECT_TRUE(loaded.get_subjects().back()->is_fixed());
  EXPECT_EQ(loaded.get_subjects()[0]->get_table_values().at("fixed"), "false");
}

TEST(ProjectScale, LandmarkDefinitionsAreAddedInLinearTime) {
  // Every new definition copied the domain's whole list twice.
  constexpr int landmarks = 100000;
  Project project;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < landmarks; i++) {
    project.new_landmark(1);
  }
  EXPECT_LT(secondsSince(start), 10.0);
  const auto definitions = project.get_landmarks(1);
  ASSERT_EQ(definitions.size(), static_cast<size_t>(landmarks));
  EXPECT_TRUE(project.get_landmarks(0).empty());
  EXPECT_EQ(definitions.back().name_, std::to_string(landmarks));
  EXPECT_EQ(definitions[12].color_, definitions[0].color_);
  EXPECT_EQ(definitions[12].domain_id_, 1);
}

}  // namespace
}  // namespace zorvane
