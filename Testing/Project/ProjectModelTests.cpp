/*
 * Checks what an in-memory project derives from its settings and subjects: domain names and types,
 * table columns, groups, features and file paths. Most tests build subjects with makeSubject, hand
 * them over with set_subjects and read the derived state back. A test that changes the subject
 * list directly calls update_subjects to have that state derived again. Parameters and landmark
 * definitions are kept per domain and need no subjects.
 */
#include "Mesh/Mesh.h"
#include <gtest/gtest.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <boost/filesystem.hpp>

#include "Support/LogCapture.h"
#include "Project/Project.h"
#include "ProjectFixtures.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"

using namespace zorvane;
using zorvane::test::makeSubject;

TEST(ProjectModelTests, NewProject) {
  Project project;
  // The domain "1" is there before any subject, so domain count and subject count differ here: 1
  // and 0.
  EXPECT_EQ(project.get_domain_names(), std::vector<std::string>{"1"});
  EXPECT_EQ(project.get_number_of_domains_per_subject(), 1);
  EXPECT_EQ(project.get_version(), 2);
  EXPECT_EQ(project.get_supported_version(), 2);
  EXPECT_EQ(project.get_number_of_subjects(), 0);
  EXPECT_FALSE(project.get_landmarks_present());
}

TEST(ProjectModelTests, ParameterGroupsPerDomain) {
  Parameters p;
  p.set("iterations", 5);
  Parameters q;
  q.set("iterations", 9);

  // One domain: stored under the empty name and answered for any domain name.
  Project one;
  one.set_domain_names({"femur"});
  one.set_parameters("groom", p, "femur");
  auto map = one.get_parameter_map("groom");
  // The map holds the empty name plus one entry per domain, 1 + 1 = 2; the "optimize" keys below
  // spell the same rule out for two domains.
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(static_cast<int>(one.get_parameters("groom", "").get("iterations", 0)), 5);
  EXPECT_EQ(static_cast<int>(one.get_parameters("groom", "anything").get("iterations", 0)), 5);

  // Two domains: a single entry answers every domain; with two entries a domain
  // without its own entry gets an empty set.
  Project two;
  two.set_domain_names({"a", "b"});
  two.set_parameters("groom", p, "a");
  // This must be asked before b gets its own set: the 5 is a's value, and storing q for b ends
  // that sharing.
  EXPECT_EQ(static_cast<int>(two.get_parameters("groom", "b").get("iterations", 0)), 5);
  two.set_parameters("groom", q, "b");
  EXPECT_EQ(static_cast<int>(two.get_parameters("groom", "a").get("iterations", 0)), 5);
  EXPECT_EQ(static_cast<int>(two.get_parameters("groom", "b").get("iterations", 0)), 9);
  EXPECT_TRUE(two.get_parameters("groom", "").get_map().empty());
  EXPECT_TRUE(two.get_parameters("absent", "a").get_map().empty());

  // Nothing was ever stored under "optimize", yet the map has a key for the empty name and for
  // both domains, so a caller can look up a domain without checking for the group first.
  auto optimize = two.get_parameter_map("optimize");
  std::vector<std::string> names;
  for (const auto& entry : optimize) names.push_back(entry.first);
  EXPECT_EQ(names, (std::vector<std::string>{"", "a", "b"}));

  two.clear_parameters("groom");
  // Clearing a group that does not exist must pass without an exception.
  two.clear_parameters("absent");
  EXPECT_TRUE(two.get_parameters("groom", "a").get_map().empty());
}

TEST(ProjectModelTests, UpdateSubjectsDerivesFromTheFirstSubject) {
  Project project;
  // With the names emptied, the project has to number the domains itself: two files per subject
  // give "1" and "2".
  project.set_domain_names({});
  auto first = makeSubject("a", {"a1.vtk", "a2.vtk"});
  auto second = makeSubject("b", {"b1.nrrd", "b2.nrrd"});
  second->set_groomed_filenames({"b1_groomed.nrrd", "b2_groomed.nrrd"});
  project.set_subjects({first, second});
  EXPECT_EQ(project.get_domain_names(), (std::vector<std::string>{"1", "2"}));
  // The second subject's .nrrd files would give Image, so two Mesh entries show that the types
  // come from the first subject's .vtk files.
  EXPECT_EQ(project.get_original_domain_types(), (std::vector<DomainType>{DomainType::Mesh, DomainType::Mesh}));
  EXPECT_TRUE(project.get_originals_present());
  EXPECT_FALSE(project.get_groomed_present());  // only the first subject counts

  // get_subjects gives access to the project's own list. Clearing it bypasses set_subjects, so
  // update_subjects has to be called by hand.
  project.get_subjects().clear();
  project.update_subjects();
  EXPECT_FALSE(project.get_originals_present());
  // Without a subject to derive from, the names and types stay as they were; only the presence
  // flag drops.
  EXPECT_EQ(project.get_domain_names(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(project.get_original_domain_types().size(), 2u);
}

TEST(ProjectModelTests, ContourTypesSurviveTheRebuild) {
  Project project;
  project.set_domain_names({"femur", "pelvis"});
  project.set_original_domain_types({DomainType::Mesh, DomainType::Contour});
  // The groomed types are the reverse of the original ones, so reading one list in place of the
  // other would fail the checks below.
  project.set_groomed_domain_types({DomainType::Contour, DomainType::Mesh});
  auto subject = makeSubject("s", {"f.vtk", "p.vtp"});
  subject->set_groomed_filenames({"gf.vtp", "gp.vtp"});
  project.set_subjects({subject});
  EXPECT_EQ(project.get_original_domain_types(), (std::vector<DomainType>{DomainType::Mesh, DomainType::Contour}));
  EXPECT_EQ(project.get_groomed_domain_types(), (std::vector<DomainType>{DomainType::Contour, DomainType::Mesh}));
  // The column word follows the type in the matching list: pelvis is a contour among the
  // originals, femur among the groomed files.
  EXPECT_TRUE(subject->get_table_values().count("contour_pelvis"));
  EXPECT_TRUE(subject->get_table_values().count("groomed_contour_femur"));
}

TEST(ProjectModelTests, TableViews) {
  Project project;
  std::vector<std::shared_ptr<Subject>> subjects;
  // The last subject gets no group values at all, which tells apart a missing column and a blank
  // one.
  const std::vector<std::string> sides{"left", "right", "left", ""};
  for (size_t i = 0; i < sides.size(); i++) {
    auto subject = makeSubject("s" + std::to_string(i), {"s.nrrd"});
    if (!sides[i].empty()) subject->set_group_values(StringMap{{"side", sides[i]}, {"site", "x"}});
    subjects.push_back(subject);
  }
  project.set_subjects(subjects);
  // Values are listed once each, in order of first appearance, and the subject without a group
  // adds no blank entry.
  EXPECT_EQ(project.get_group_values("side"), (std::vector<std::string>{"left", "right"}));
  EXPECT_EQ(project.get_group_names(), (std::vector<std::string>{"side", "site"}));
  EXPECT_EQ(project.get_headers(), (std::vector<std::string>{"name", "notes", "shape_1", "group_side", "group_site"}));
  // A column keeps its duplicates but leaves out rows that lack it: four subjects give three
  // values. An index into the column is therefore not always a subject index.
  EXPECT_EQ(project.get_string_column("group_side"), (std::vector<std::string>{"left", "right", "left"}));
  EXPECT_EQ(project.get_string_column("name").size(), 4u);
}

TEST(ProjectModelTests, LandmarkDefinitions) {
  Project project;
  // Asking for an unknown domain neither throws nor creates a list, as the empty definitions on
  // the next check show.
  EXPECT_TRUE(project.get_landmarks(5).empty());
  EXPECT_TRUE(project.get_all_landmark_definitions().empty());
  // A domain without a list has no landmarks yet.
  EXPECT_EQ(project.get_next_landmark_color(3), "#ffaf4e");
  EXPECT_EQ(project.get_next_landmark_name(5), "1");
  // Asking for the next name in domain 5 has left empty lists for domains 0 to 5, hence 6. Empty
  // lists do not count as landmarks being present.
  EXPECT_EQ(project.get_all_landmark_definitions().size(), 6u);
  EXPECT_FALSE(project.get_landmarks_present());

  Project fresh;
  // Lists are indexed by domain number, so adding to domain 1 also creates an empty list for
  // domain 0.
  fresh.new_landmark(1);
  auto all = fresh.get_all_landmark_definitions();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].empty());
  ASSERT_EQ(all[1].size(), 1u);
  const auto& first = all[1][0];
  EXPECT_EQ(first.name_, "1");
  EXPECT_TRUE(first.visible_);
  EXPECT_EQ(first.color_, "#ffaf4e");
  EXPECT_EQ(first.domain_id_, 1);
  EXPECT_EQ(first.landmark_id_, -1);
  EXPECT_TRUE(first.domain_.empty());
  EXPECT_TRUE(fresh.get_landmarks_present());

  fresh.new_landmark(1);
  fresh.new_landmark(1);
  auto list = fresh.get_landmarks(1);
  list.erase(list.begin() + 1);  // delete "2"
  fresh.set_landmarks(1, list);
  fresh.new_landmark(1);
  list = fresh.get_landmarks(1);
  // The new name follows from the number of entries: two are left after the deletion, so the next
  // is 2 + 1 = 3.
  EXPECT_EQ(list.back().name_, "3");
  EXPECT_EQ(list.back().color_, "#8fd6ff");

  Project many;
  for (int i = 0; i < 13; i++) many.new_landmark(0);
  auto thirteen = many.get_landmarks(0);
  EXPECT_EQ(thirteen[11].name_, "12");
  EXPECT_EQ(thirteen[11].color_, "#9f8fff");
  // Colors repeat after twelve: the entry at index 12 gets the color of index 0.
  EXPECT_EQ(thirteen[12].color_, "#ffaf4e");
  EXPECT_THROW(many.new_landmark(-1), std::out_of_range);
}

TEST(ProjectModelTests, UnsupportedFileType) {
  Project project;
  try {
    project.load("model.txt");
    FAIL() << "expected std::runtime_error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unsupported project file type: model.txt, supported filetypes are xlsx and zvproj");
  }
  // The file name is set even though the load threw.
  EXPECT_EQ(project.get_filename(), "model.txt");
}

TEST(ProjectModelTests, FeatureNamesFromTheFirstMesh) {
  test::TempDir dir;
  auto poly = test::makeIcosphere(1.0, 1);
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetName("thickness");
  values->SetNumberOfTuples(poly->GetNumberOfPoints());
  values->Fill(1.0);
  poly->GetPointData()->AddArray(values);
  Mesh(poly).write(dir.file("a.vtk"));
  // The extension marks this file as a mesh, but reading it fails; that must be logged without
  // stopping the search for features.
  test::writeFile(dir.file("broken.vtk"), "not a mesh");

  Project project;
  project.set_domain_names({"femur", "tibia", "img"});
  auto subject = makeSubject("a", {dir.file("a.vtk"), dir.file("broken.vtk"), dir.file("a.nrrd")});
  subject->set_feature_filenames(StringMap{{"t1", "t1.nrrd"}});
  test::LogCapture log;
  // The second subject names files that do not exist. Since only one error is logged below, its
  // meshes were not tried.
  project.set_subjects({subject, makeSubject("b", {"missing.vtk", "missing.vtk", "m.nrrd"})});
  // "t1" comes from the subject's feature files, "thickness" from the point array in a.vtk.
  EXPECT_EQ(project.get_feature_names(), (std::vector<std::string>{"t1", "thickness"}));
  EXPECT_EQ(project.get_image_names(), std::vector<std::string>{"t1"});
  EXPECT_TRUE(project.get_images_present());
  ASSERT_EQ(log.errors().size(), 1u);
  EXPECT_EQ(log.errors()[0], "Unable to read features from mesh: " + dir.file("broken.vtk"));
}

TEST(ProjectModelTests, SetProjectPathRewritesExistingFiles) {
  // The current directory belongs to the whole process, and this test changes it both directly and
  // through set_project_path.
  test::CurrentDirGuard guard;
  test::TempDir dir;
  boost::filesystem::create_directories(dir.file("meshes"));
  boost::filesystem::create_directories(dir.file("sub"));
  test::writeFile(dir.file("meshes/a.vtk"), "x");
  test::writeFile(dir.file("meshes/t1.nrrd"), "x");
  // The subject's relative names only resolve from this folder, so the move has to come before
  // set_project_path looks for the files.
  boost::filesystem::current_path(dir.path());

  Project project;
  auto subject = makeSubject("a", {"meshes/a.vtk", "meshes/missing.vtk"});
  // The same file as the first original, named absolutely; both forms must end as the same
  // relative name.
  subject->set_groomed_filenames({dir.file("meshes/a.vtk")});
  subject->set_feature_filenames(StringMap{{"t1", "meshes/t1.nrrd"}, {"t2", "meshes/none.nrrd"}});
  project.get_subjects().push_back(subject);

  project.set_project_path(dir.file("sub"));
  // A file that exists is renamed as seen from the new folder; one that cannot be found keeps its
  // text unchanged.
  EXPECT_EQ(subject->get_original_filenames(), (std::vector<std::string>{"../meshes/a.vtk", "meshes/missing.vtk"}));
  EXPECT_EQ(subject->get_groomed_filenames(), std::vector<std::string>{"../meshes/a.vtk"});
  EXPECT_EQ(test::keysOf(subject->get_feature_filenames()), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(subject->get_feature_filenames().at("t1"), "../meshes/t1.nrrd");
  EXPECT_EQ(subject->get_feature_filenames().at("t2"), "meshes/none.nrrd");
  // Both sides are made canonical because a temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(boost::filesystem::canonical(boost::filesystem::current_path()),
            boost::filesystem::canonical(dir.file("sub")));
  EXPECT_TRUE(boost::filesystem::exists(subject->get_original_filenames()[0]));
}
