/*
 * Checks the conversion between a subject and its row in the project table, in both directions.
 * convert_subject_to_map writes a subject as ordered columns named after the project's domains and
 * their types, and the reader behind loadRows sorts such columns back into subjects. Several tests
 * feed a written row back in, to pin down what survives the trip and what is rounded, renamed or
 * dropped. The domain names must be set before a row is written, because they limit how many files
 * and transforms it may hold. The remaining tests call the helpers for names, types, values and
 * transforms directly.
 */
#include <gtest/gtest.h>
#include <vtkTransform.h>

#include "Project/JsonProjectReader.h"
#include "Project/Project.h"
#include "ProjectFixtures.h"
#include "Project/ProjectUtils.h"

using namespace zorvane;
using zorvane::test::keysOf;
using zorvane::test::makeSubject;

namespace {

//! Reads rows through the reader core, as a project file would.
void loadRows(Project& project, const StringMapList& rows) {
  // The reader fills the project it is built with, so callers look for the result there.
  JsonProjectReader reader(project);
  reader.load_subjects(rows);
}

}  // namespace

// A mesh domain is written under shape_ and groomed_, a contour domain under contour_ and
// groomed_contour_. Particle columns carry no type word, so both domains share one form there.
TEST(ProjectUtilsTests, ContourAndMeshDomainsGetTheirColumnFamilies) {
  Project project;
  project.set_domain_names({"femur", "pelvis"});
  project.set_original_domain_types({DomainType::Mesh, DomainType::Contour});
  project.set_groomed_domain_types({DomainType::Mesh, DomainType::Contour});
  Subject subject;
  subject.set_display_name("s");
  subject.set_original_filenames({"f.vtk", "p.vtp"});
  subject.set_groomed_filenames({"gf.vtk", "gp.vtp"});
  subject.set_local_particle_filenames({"f_local.particles", "p_local.particles"});
  subject.set_extra_values(StringMap{{"weight", "70"}});
  auto row = ProjectUtils::convert_subject_to_map(&project, &subject);
  // The order is part of the check: columns are grouped by family, with the domains in project
  // order inside each, and extra values come last under their own names.
  EXPECT_EQ(keysOf(row), (std::vector<std::string>{"name", "notes", "shape_femur", "contour_pelvis", "groomed_femur",
                                                    "groomed_contour_pelvis", "local_particles_femur",
                                                    "local_particles_pelvis", "weight"}));
  EXPECT_EQ(row.at("contour_pelvis"), "p.vtp");
}

TEST(ProjectUtilsTests, ReadingARowSortsItsColumns) {
  Project project;
  loadRows(project, {StringMap{{"segmentation_a", "dir\\a.nrrd"},
                               {"mesh_b", "b.ply"},
                               {"image_t1", "x\\t1.nrrd"},
                               {"feature_t2", "t2.nrrd"},
                               {"group_side", "left"},
                               {"weight", "70"},
                               {"names", "kept"},
                               {"fixed_size", "3"},
                               {"landmarks_file_a", "a.csv"},
                               {"landmarks_file_b", "b.csv"},
                               {"constraints_a", "a.json"},
                               {"constraints_b", "b.json"},
                               {"world_particles_a", "a_world.particles"},
                               {"world_particles_b", "b_world.particles"}}});
  // The names are what follows segmentation_ and mesh_; the two input words are read alike, and
  // the types come out as Image for .nrrd and Mesh for .ply.
  EXPECT_EQ(project.get_domain_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(project.get_original_domain_types(), (std::vector<DomainType>{DomainType::Image, DomainType::Mesh}));
  ASSERT_EQ(project.get_number_of_subjects(), 1);
  auto subject = project.get_subjects()[0];
  // Backslashes in the input file names become forward slashes, so dir\a.nrrd is read as
  // dir/a.nrrd.
  EXPECT_EQ(subject->get_original_filenames(), (std::vector<std::string>{"dir/a.nrrd", "b.ply"}));
  EXPECT_EQ(subject->get_number_of_domains(), 2);
  EXPECT_EQ(subject->get_feature_filenames().at("t1"), "x\\t1.nrrd");  // value maps keep backslashes
  // image_ and feature_ columns end up in the same map.
  EXPECT_EQ(keysOf(subject->get_feature_filenames()), (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(subject->get_group_values().at("side"), "left");
  EXPECT_EQ(subject->get_landmarks_filenames(), (std::vector<std::string>{"a.csv", "b.csv"}));
  EXPECT_EQ(subject->get_constraints_filenames(), (std::vector<std::string>{"a.json", "b.json"}));
  // "names" and "fixed_size" begin with the reserved "name" and "fixed": neither the
  // name, nor the fixed flag, nor extra values.
  EXPECT_EQ(keysOf(subject->get_extra_values()), std::vector<std::string>{"weight"});
  // notes2 and local_particles go because they begin with reserved words. group stays because it
  // lacks the underscore of a group column, and Name stays because case matters.
  EXPECT_EQ(keysOf(ProjectUtils::get_extra_columns(StringMap{{"notes2", "n"}, {"weights", "1"}, {"group", "g"},
                                                             {"local_particles", "p"}, {"Name", "N"}})),
            (std::vector<std::string>{"weights", "group", "Name"}));
  EXPECT_FALSE(subject->is_fixed());
  // The row has no name column, so the name is taken from the first input file, without folder and
  // extension.
  EXPECT_EQ(subject->get_display_name(), "a");

  // Written back: inputs as shape columns, extras last.
  auto row = subject->get_table_values();
  // The trip changes column names: segmentation_a and mesh_b come back as shape_a and shape_b, and
  // feature_t2 as image_t2. names and fixed_size are gone, since they were stored nowhere.
  EXPECT_EQ(keysOf(row),
            (std::vector<std::string>{"name", "notes", "shape_a", "shape_b", "image_t1", "image_t2", "group_side",
                                      "landmarks_file_a", "landmarks_file_b", "constraints_a", "constraints_b", "world_particles_a", "world_particles_b",
                                      "weight"}));
}

TEST(ProjectUtilsTests, DomainNamesFromKeys) {
  // Groomed columns give the names when there are no input columns. Only groomed_ is cut off, so
  // groomed_contour_y yields contour_y.
  EXPECT_EQ(ProjectUtils::determine_domain_names({"name", "groomed_x", "groomed_contour_y"}),
            (std::vector<std::string>{"x", "contour_y"}));
  EXPECT_EQ(ProjectUtils::determine_domain_names({"name", "weight"}), std::vector<std::string>{"1"});
  // As soon as input columns exist, groomed_x is ignored. A repeated key gives a repeated name;
  // nothing removes duplicates.
  EXPECT_EQ(ProjectUtils::determine_domain_names({"groomed_x", "contour_c", "shape_s", "shape_s"}),
            (std::vector<std::string>{"c", "s", "s"}));
  EXPECT_EQ(ProjectUtils::determine_domain_type("a/B.VTK"), DomainType::Mesh);
  // The type depends on how the name ends, in either case and even without a dot; a.nrrd falls to
  // Image.
  EXPECT_EQ(ProjectUtils::determine_domain_type("xvtk"), DomainType::Mesh);
  EXPECT_EQ(ProjectUtils::determine_domain_type("a.obj"), DomainType::Mesh);
  EXPECT_EQ(ProjectUtils::determine_domain_type("a.nrrd"), DomainType::Image);
}

TEST(ProjectUtilsTests, MissingDomainColumnsMoveLaterValuesUp) {
  Project project;
  project.set_domain_names({"a", "b"});
  auto values = ProjectUtils::get_values(ProjectUtils::get_input_prefixes(), {"a", "b"}, StringMap{{"shape_b", "b.vtk"}});
  // The absent value for a leaves no gap, so b.vtk sits at index 0, the place of domain a. A
  // position in the result matches a domain only when every domain has its column.
  EXPECT_EQ(values, std::vector<std::string>{"b.vtk"});
}

TEST(ProjectUtilsTests, TransformsRoundTripWithSixDecimals) {
  // Scaled identities: the reader refuses transforms that flatten shapes.
  auto scaled = [](double s) {
    std::vector<double> values(16, 0.0);
    // Steps of 5 hit the diagonal of a 4x4 matrix stored in 16 values: 0, 5, 10 and 15.
    for (int i = 0; i < 16; i += 5) values[i] = s;
    return values;
  };
  Project project;
  project.set_domain_names({"a", "b"});
  Subject subject;
  subject.set_original_filenames({"a.nrrd", "b.nrrd"});
  std::vector<double> first = scaled(1.0);
  // This value and the 0.0000001 below differ from 1 and 0 only in the seventh decimal, so six
  // decimals must lose the difference.
  first[0] = 1.0000001;
  first[1] = -2.5;
  first[2] = 0.0000001;
  // Two domains with three transforms: the one beyond the domain count is written to the global
  // column.
  subject.set_groomed_transforms({first, scaled(2.0), scaled(3.0)});
  subject.set_procrustes_transforms({scaled(1.0), scaled(1.0), scaled(1.0)});
  auto row = ProjectUtils::convert_subject_to_map(&project, &subject);
  // The three numbers take 9, 10 and 9 characters with their trailing spaces, 28 in all.
  EXPECT_EQ(row.at("alignment_a").substr(0, 28), "1.000000 -2.500000 0.000000 ");
  EXPECT_TRUE(row.count("alignment_global"));
  EXPECT_TRUE(row.count("procrustes_global"));

  loadRows(project, {row});
  auto read = project.get_subjects()[0];
  auto transforms = read->get_groomed_transforms();
  // Here the global entry does come back, after those of a and b.
  ASSERT_EQ(transforms.size(), 3u);
  EXPECT_EQ(transforms[0][0], 1.0);
  EXPECT_EQ(transforms[0][1], -2.5);
  EXPECT_EQ(transforms[0][2], 0.0);
  EXPECT_EQ(read->get_procrustes_transforms().size(), 2u);  // the global entry is never read

  // One domain: the global column is written but not read.
  Project single;
  single.set_domain_names({"a"});
  subject.set_original_filenames({"a.nrrd"});
  subject.set_groomed_transforms({scaled(1.0), scaled(2.0)});
  subject.set_procrustes_transforms({});
  row = ProjectUtils::convert_subject_to_map(&single, &subject);
  EXPECT_TRUE(row.count("alignment_global"));
  loadRows(single, {row});
  EXPECT_EQ(single.get_subjects()[0]->get_groomed_transforms().size(), 1u);

  // A non-number ends a transform early.
  auto partial = ProjectUtils::get_transforms("alignment_", {"a"}, StringMap{{"alignment_a", "1 2 x 4"}});
  // Reading stops at the x, so the 4 behind it is lost too, and the result is not filled up to 16
  // values.
  EXPECT_EQ(partial, (std::vector<std::vector<double>>{{1, 2}}));
}

TEST(ProjectUtilsTests, RowsThatDoNotFitTheDomainsAreRejected) {
  Project project;
  project.set_domain_names({"a", "b"});
  Subject subject;
  // File lists have no global slot, so three entries for two domains are already too many.
  subject.set_local_particle_filenames({"1", "2", "3"});
  try {
    ProjectUtils::convert_subject_to_map(&project, &subject);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "local_particles filenames and number of domains mismatch (3 vs 2)");
  }

  Subject transforms;
  // Four entries are needed to fail here: two domains plus the global transform make three valid.
  transforms.set_groomed_transforms({{1}, {2}, {3}, {4}});
  EXPECT_THROW(
      {
        try {
          ProjectUtils::convert_subject_to_map(&project, &transforms);
        } catch (const std::invalid_argument& e) {
          EXPECT_STREQ(e.what(), "alignment filenames and number of domains mismatch (4 vs 2)");
          // EXPECT_THROW checks only the type, so the message is compared inside and the exception
          // passed on; without this the outer check would see no throw.
          throw;
        }
      },
      std::invalid_argument);

  // With no domains at all, the error is a message of its own, not a count mismatch.
  project.set_domain_names({});
  Subject files;
  files.set_original_filenames({"a.vtk"});
  try {
    ProjectUtils::convert_subject_to_map(&project, &files);
    FAIL() << "expected std::invalid_argument";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Empty domains");
  }
}

TEST(ProjectUtilsTests, ExtraValuesOverwriteInPlace) {
  Project project;
  Subject subject;
  subject.set_display_name("shown");
  // An extra value may carry the name of a standard column. It then replaces the value, here
  // "shown", while the key keeps its place at the front.
  subject.set_extra_values(StringMap{{"weight", "1"}, {"name", "extra"}});
  auto row = ProjectUtils::convert_subject_to_map(&project, &subject);
  EXPECT_EQ(keysOf(row), (std::vector<std::string>{"name", "notes", "weight"}));
  EXPECT_EQ(row.at("name"), "extra");
}

TEST(ProjectUtilsTests, FilesAreWrittenWithoutKnownDomainTypes) {
  // Types unknown (empty lists): the files are kept, under the plain shape and groomed words.
  Project project;
  Subject subject;
  subject.set_original_filenames({"a.nrrd"});
  subject.set_groomed_filenames({"a_groomed.nrrd"});
  auto row = ProjectUtils::convert_subject_to_map(&project, &subject);
  // The suffix 1 is the name of the domain that a new project starts with.
  EXPECT_EQ(row.at("shape_1"), "a.nrrd");
  EXPECT_EQ(row.at("groomed_1"), "a_groomed.nrrd");
}

TEST(ProjectUtilsTests, FixedColumnOnlyWhenASubjectIsFixed) {
  Project project;
  auto a = makeSubject("a", {"a.nrrd"});
  auto b = makeSubject("b", {"b.nrrd"});
  project.set_subjects({a, b});
  EXPECT_FALSE(a->get_table_values().count("fixed"));
  b->set_fixed(true);
  // The flag was set on the subject alone; the stored rows gain the column only when they are
  // rebuilt. The rebuild touches every row, so a gets an explicit "false" although only b changed.
  project.update_subjects();
  EXPECT_EQ(a->get_table_values().at("fixed"), "false");
  EXPECT_EQ(b->get_table_values().at("fixed"), "true");
  // Index 1 means that the column comes directly after the name, ahead of the notes.
  EXPECT_EQ(keysOf(b->get_table_values())[1], "fixed");

  struct Case {
    const char* text;
    bool fixed;
  };
  // "1", "yes" and "true" count as fixed, and "TRUE" shows that case does not matter.
  for (const auto& c : {Case{"1", true}, Case{"yes", true}, Case{"TRUE", true}, Case{"no", false}, Case{"", false}}) {
    Project read;
    loadRows(read, {StringMap{{"shape_1", "a.nrrd"}, {"fixed", c.text}}});
    EXPECT_EQ(read.get_subjects()[0]->is_fixed(), c.fixed) << c.text;
  }
}

TEST(ProjectUtilsTests, DisplayNameFallsBackToFileNames) {
  Project project;
  loadRows(project, {StringMap{{"shape_1", "/data/case01.nrrd"}},
                     StringMap{{"name", ""}, {"groomed_1", "g/case02_groomed.nrrd"}},
                     StringMap{{"local_particles_1", "p/case03_local.particles"}}, StringMap{{"weight", "1"}}});
  std::vector<std::string> names;
  for (const auto& subject : project.get_subjects()) names.push_back(subject->get_display_name());
  // The fallback goes from the original file to the groomed file to the local particles, and
  // leaves the name empty when there is none. Only folder and extension are removed, so endings
  // such as _groomed stay in the name.
  EXPECT_EQ(names, (std::vector<std::string>{"case01", "case02_groomed", "case03_local", ""}));
  // The rebuilt table row carries "name" and "notes" even when the file lacked them.
  EXPECT_EQ(keysOf(project.get_subjects()[3]->get_table_values()),
            (std::vector<std::string>{"name", "notes", "weight"}));
}

// convert_transform is overloaded to work both ways: a list of numbers becomes a transform, and a
// transform becomes 16 numbers, row by row. Each check below therefore goes there and back.
TEST(ProjectUtilsTests, ConvertTransform) {
  auto translation = ProjectUtils::convert_transform(
      std::vector<double>{9, 9, 9, 9, 9, 9, 9, 9, 9, 1, 2, 3});
  auto values = ProjectUtils::convert_transform(translation);
  // From twelve values only the last three count, as a translation: 1, 2 and 3 land at indexes 3,
  // 7 and 11. The nines leave no trace, and the rest is the identity.
  EXPECT_EQ(values, (std::vector<double>{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}));

  // Fifteen values fit neither the 12-value nor the 16-value form, and the result is the identity
  // instead of an exception.
  auto identity = ProjectUtils::convert_transform(std::vector<double>(15, 5.0));
  EXPECT_EQ(ProjectUtils::convert_transform(identity),
            (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));

  std::vector<double> matrix{2, 0, 0, 4, 0, 3, 0, 5, 0, 0, 1, 6, 0, 0, 0, 1};
  // Sixteen values are taken as a full matrix, so scaling and translation both survive the trip.
  EXPECT_EQ(ProjectUtils::convert_transform(ProjectUtils::convert_transform(matrix)), matrix);

  auto vtk = vtkSmartPointer<vtkTransform>::New();
  vtk->Translate(7, 8, 9);
  values = ProjectUtils::convert_transform(vtk);
  // A transform built directly with VTK uses the same layout, with the translation in the last
  // column.
  EXPECT_EQ(values[3], 7);
  EXPECT_EQ(values[7], 8);
  EXPECT_EQ(values[11], 9);
}
