/*
 * Checks that a project written as a spreadsheet reads back as expected, and pins the cells in
 * between. Tests fill a Project, save it into a temporary folder, and then load it into a second
 * Project for comparison or open it as an XlsxWorkbook to read cell texts by column and row, both
 * counted from 1. Other tests start from the file side, with workbooks put together from XML parts
 * or cell by cell. The failure tests compare the exception text and then look at the file or
 * project that existed before the call, which has to be unchanged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "Support/LogCapture.h"
#include "Project/Project.h"
#include "ProjectFixtures.h"
#include "Support/TestSupport.h"
#include "WorkbookParts.h"
#include "Project/XlsxWorkbook.h"

using namespace zorvane;
using namespace zorvane::test;
using testing::ElementsAre;

namespace {

// The StringMap parameter lets callers pass a bare brace list of pairs, which set_parameters
// receives as finished Parameters.
Parameters params(const StringMap& map) { return Parameters(map); }

// Starts at row 1, so an expected list begins with the header text. It runs to the last row of the
// whole sheet rather than of this column, so a shorter column ends in empty texts.
std::vector<std::string> columnTexts(const XlsxWorksheet& sheet, uint32_t column) {
  std::vector<std::string> texts;
  for (uint32_t row = 1; row <= sheet.highest_row(); row++) texts.push_back(sheet.cell_text(column, row));
  return texts;
}

// Runs to the sheet's last used column, so a column with an empty header shows up as an empty text
// instead of being skipped.
std::vector<std::string> headerTexts(const XlsxWorksheet& sheet) {
  std::vector<std::string> texts;
  for (uint32_t column = 1; column <= sheet.highest_column(); column++) texts.push_back(sheet.cell_text(column, 1));
  return texts;
}

// Returns the workbook by value. Callers keep it in a named variable for as long as they use
// sheets taken from it by reference.
XlsxWorkbook loadWorkbook(const std::string& path) {
  XlsxWorkbook workbook;
  workbook.load(path);
  return workbook;
}

// Settings are compared group by group under these fixed names, so a group missing from the list
// goes unchecked in the round-trip tests.
void expectSameProjects(Project& a, Project& b) {
  expectSameSubjects(a, b);
  EXPECT_EQ(a.get_domain_names(), b.get_domain_names());
  EXPECT_EQ(a.get_original_domain_types(), b.get_original_domain_types());
  EXPECT_EQ(a.get_groomed_domain_types(), b.get_groomed_domain_types());
  for (const char* group : {"groom", "optimize", "studio", "project", "analysis", "quillnet"}) {
    expectSameParameters(a, b, group);
  }
  expectSameLandmarks(a, b);
}

//! Two mesh domains, three subjects sharing one column set, every settings group
//! filled with non-empty texts, landmarks on both domains.
void fillTwoDomainProject(Project& project) {
  project.set_domain_names({"left", "right"});
  std::vector<std::shared_ptr<Subject>> subjects;
  for (int i = 0; i < 3; i++) {
    std::string n = std::to_string(i);
    auto subject = makeSubject("case" + n, {"meshes/l" + n + ".vtk", "meshes/r" + n + ".ply"});
    // Subject 1 carries a line break, an ampersand, angle brackets and quotes, the characters that
    // XML escaping has to bring back unchanged.
    subject->set_notes(i == 1 ? "two lines\nand & <odd> \"chars\"" : "note " + n);
    subject->set_fixed(i == 0);
    subject->set_groomed_filenames({"groomed/l" + n + ".vtk", "groomed/r" + n + ".vtk"});
    subject->set_local_particle_filenames({"p/l" + n + "_local.particles", "p/r" + n + "_local.particles"});
    subject->set_world_particle_filenames({"p/l" + n + "_world.particles", "p/r" + n + "_world.particles"});
    // Three transforms for two domains: one per domain and a last one for the whole subject, which
    // WrittenSheets finds in the column alignment_global. Procrustes transforms have no such extra
    // entry.
    subject->set_groomed_transforms({sampleTransform(i), sampleTransform(i + 1), sampleTransform(i + 2)});
    subject->set_procrustes_transforms({sampleTransform(-i), sampleTransform(-i - 1)});
    subject->set_feature_filenames(StringMap{{"thickness", "f/t" + n + ".nrrd"}});
    subject->set_group_values(StringMap{{"side", i % 2 ? "L" : "R"}, {"age", std::to_string(40 + i)}});
    // to_string writes a double with six decimals, so subject 0 holds the text "60.500000". Values
    // are kept as text, so the round trip has to return exactly that.
    subject->set_extra_values(StringMap{{"weight", std::to_string(60.5 + i)}});
    subjects.push_back(subject);
  }
  project.set_subjects(subjects);

  // Groom settings are stored per domain name. The groups below are set without one and are read
  // back under the empty name.
  project.set_parameters("groom", params({{"smooth", "true"}, {"iterations", "10"}}), "left");
  project.set_parameters("groom", params({{"smooth", "false"}, {"iterations", "20"}}), "right");
  project.set_parameters("optimize", params({{"number_of_particles", "128"}, {"relative_weighting", "1.5"}}));
  project.set_parameters("studio", params({{"tool_state", "analysis"}}));
  project.set_parameters("analysis", params({{"range", "3.0"}}));
  project.set_parameters("quillnet", params({{"epochs", "100"}}));

  project.new_landmark(0);
  project.new_landmark(0);
  project.new_landmark(1);
  // auto makes this a copy, so the edits reach the project only through set_landmarks.
  auto right = project.get_landmarks(1);
  right[0].visible_ = false;
  right[0].comment_ = "tip";
  project.set_landmarks(1, right);
}

}  // namespace

TEST(ExcelProjectTests, RoundTripKeepsTheProject) {
  TempDir dir;
  Project project;
  fillTwoDomainProject(project);
  ASSERT_TRUE(project.save(dir.file("p.xlsx")));

  Project loaded;
  ASSERT_TRUE(loaded.load(dir.file("p.xlsx")));
  expectSameProjects(project, loaded);
  // The fixture sets nothing in the group "project", so the version entry comes from Project
  // itself.
  EXPECT_EQ(loaded.get_parameters("project", "").get_map(), (StringMap{{"version", "2"}}));

  // The same project through the JSON file compares equal too.
  ASSERT_TRUE(loaded.save(dir.file("p.zvproj")));
  Project viaJson;
  viaJson.load(dir.file("p.zvproj"));
  // Compared with the first project rather than with the one loaded from the workbook, so a loss
  // in either format shows up here.
  expectSameProjects(project, viaJson);
}

TEST(ExcelProjectTests, WrittenSheets) {
  TempDir dir;
  Project project;
  fillTwoDomainProject(project);
  project.save(dir.file("p.xlsx"));
  XlsxWorkbook workbook = loadWorkbook(dir.file("p.xlsx"));
  EXPECT_THAT(workbook.sheet_titles(),
              ElementsAre("data", "groom", "optimize", "studio", "project", "analysis", "quillnet", "landmarks"));

  const XlsxWorksheet& data = workbook.sheet_by_title("data");
  // Pins the column order as well as the names. Image and group columns carry a prefix, while an
  // extra value such as weight keeps its bare name and comes last. Side stands before age because
  // the map keeps insertion order instead of sorting.
  EXPECT_THAT(headerTexts(data),
              ElementsAre("name", "fixed", "notes", "shape_left", "shape_right", "image_thickness", "group_side",
                          "group_age", "groomed_left", "groomed_right", "local_particles_left",
                          "local_particles_right", "world_particles_left", "world_particles_right", "alignment_left",
                          "alignment_right", "alignment_global", "procrustes_left", "procrustes_right", "weight"));
  // The header takes row 1, so the third subject is in row 4, which is also the last row.
  EXPECT_EQ(data.cell_text(1, 4), "case2");
  EXPECT_EQ(data.highest_row(), 4u);

  // Two domains with their own settings: the empty name's column holds only its header.
  const XlsxWorksheet& groom = workbook.sheet_by_title("groom");
  EXPECT_THAT(headerTexts(groom), ElementsAre("key", "value", "value_left", "value_right"));
  EXPECT_THAT(columnTexts(groom, 1), ElementsAre("key", "smooth", "iterations"));
  // A key still takes a row when the empty name has no text for it, so the column has two blank
  // cells under its header.
  EXPECT_THAT(columnTexts(groom, 2), ElementsAre("value", "", ""));
  EXPECT_THAT(columnTexts(groom, 4), ElementsAre("value_right", "false", "20"));

  const XlsxWorksheet& optimize = workbook.sheet_by_title("optimize");
  EXPECT_THAT(columnTexts(optimize, 1), ElementsAre("key", "number_of_particles", "relative_weighting"));
  EXPECT_THAT(columnTexts(optimize, 2), ElementsAre("value", "128", "1.5"));

  const XlsxWorksheet& landmarks = workbook.sheet_by_title("landmarks");
  EXPECT_THAT(headerTexts(landmarks), ElementsAre("domain", "name", "visible", "color", "comment"));
  // Landmarks are listed domain by domain and refer to the domain by name, not by index. The third
  // one, edited in the fixture, therefore ends up in row 4.
  EXPECT_THAT(columnTexts(landmarks, 1), ElementsAre("domain", "left", "left", "right"));
  EXPECT_THAT(columnTexts(landmarks, 3), ElementsAre("visible", "true", "true", "false"));
  EXPECT_EQ(landmarks.cell_text(5, 4), "tip");

  // Reading back gives the empty name with nothing and both domains with their own texts.
  Project loaded;
  loaded.load(dir.file("p.xlsx"));
  auto map = loaded.get_parameter_map("groom");
  // The three entries are the empty name, left and right. The size has to be checked first,
  // because map[""] on the next line would add a missing entry.
  ASSERT_EQ(map.size(), 3u);
  EXPECT_TRUE(map[""].get_map().empty());
  EXPECT_EQ(map["left"].get_map(), (StringMap{{"smooth", "true"}, {"iterations", "10"}}));
}

// Two small shapes of the file. An empty project still gets its full set of sheets; with one
// domain, the groom settings come back under two names.
TEST(ExcelProjectTests, EmptyProjectAndOneDomainGroom) {
  TempDir dir;
  Project empty;
  empty.save(dir.file("empty.xlsx"));
  XlsxWorkbook workbook = loadWorkbook(dir.file("empty.xlsx"));
  EXPECT_THAT(workbook.sheet_titles(),
              ElementsAre("data", "groom", "optimize", "studio", "project", "analysis", "quillnet", "landmarks"));
  EXPECT_TRUE(workbook.sheet_by_title("data").empty());
  // Without domain names the groom sheet still has one domain column, named by the number 1.
  EXPECT_THAT(headerTexts(workbook.sheet_by_title("groom")), ElementsAre("key", "value", "value_1"));
  EXPECT_EQ(workbook.sheet_by_title("studio").highest_row(), 1u);
  // The version is the one setting an empty project writes. The studio and landmarks sheets hold
  // just their header row.
  EXPECT_THAT(columnTexts(workbook.sheet_by_title("project"), 2), ElementsAre("value", "2"));
  EXPECT_EQ(workbook.sheet_by_title("landmarks").highest_row(), 1u);

  // One domain: column B and the domain's column carry the same texts.
  Project one;
  one.set_subjects({makeSubject("a", {"a.vtk"})});
  one.set_domain_names({"femur"});
  one.set_parameters("groom", params({{"fill_holes", "true"}, {"antialias", "false"}}), "femur");
  one.save(dir.file("one.xlsx"));
  XlsxWorkbook oneWorkbook = loadWorkbook(dir.file("one.xlsx"));
  const XlsxWorksheet& groom = oneWorkbook.sheet_by_title("groom");
  EXPECT_THAT(headerTexts(groom), ElementsAre("key", "value", "value_femur"));
  EXPECT_EQ(columnTexts(groom, 2), (std::vector<std::string>{"value", "true", "false"}));
  EXPECT_EQ(columnTexts(groom, 3), (std::vector<std::string>{"value_femur", "true", "false"}));
  Project loaded;
  loaded.load(dir.file("one.xlsx"));
  auto map = loaded.get_parameter_map("groom");
  // Two entries with equal content, the empty name and femur. In the two-domain case of
  // WrittenSheets the empty name comes back with nothing in it.
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("").get_map(), one.get_parameters("groom", "femur").get_map());
  EXPECT_EQ(map.at("femur").get_map(), one.get_parameters("groom", "femur").get_map());

  // The program's conversion to JSON keeps both members.
  const auto result = test::runZorvane({"convert-project", "--name", "one.xlsx", "--output", "one.zvproj"}, dir.path());
  // The program runs inside the temporary folder, which is why it can be given bare file names.
  // Its error output is attached to the failure message.
  ASSERT_EQ(result.status, 0) << result.err;
  // ordered_json keeps members in file order, so the check below covers their order too.
  auto document = nlohmann::ordered_json::parse(readFile(dir.file("one.zvproj")));
  std::vector<std::string> members;
  for (const auto& item : document["groom"].items()) members.push_back(item.key());
  // This has to be an ASSERT: operator[] on a non-const document adds a null for a missing member,
  // and two added nulls would compare equal on the next line.
  ASSERT_THAT(members, ElementsAre("", "femur"));
  EXPECT_EQ(document["groom"][""], document["groom"]["femur"]);
}

// Records what a table cannot express. The sheet has one set of columns for all subjects, so a
// value that was never set and a value set to an empty text look the same once written.
TEST(ExcelProjectTests, MixedColumnsAndEmptyParametersDoNotComeBackEqual) {
  TempDir dir;
  Project project;
  project.set_domain_names({"a", "b"});
  auto full = makeSubject("full", {"a1.vtk", "b1.vtk"});
  full->set_group_values(StringMap{{"side", "L"}});
  full->set_extra_values(StringMap{{"weight", "70"}});
  full->set_local_particle_filenames({"a1.particles", "b1.particles"});
  auto sparse = makeSubject("sparse", {"a2.vtk", "b2.vtk"});
  project.set_subjects({full, sparse});
  project.set_parameters("optimize", params({{"kept", "1"}, {"empty", ""}}));
  project.save(dir.file("p.xlsx"));

  Project loaded;
  loaded.load(dir.file("p.xlsx"));
  ASSERT_EQ(loaded.get_number_of_subjects(), 2);
  const Subject& back = *loaded.get_subjects()[1];
  // A column the subject lacked reads back as an empty text.
  EXPECT_EQ(back.get_group_values(), (StringMap{{"side", ""}}));
  EXPECT_EQ(back.get_extra_values(), (StringMap{{"weight", ""}}));
  // One empty name per domain comes back, so the list has size 2 where the saved subject had size
  // 0. Code that tests only for an empty list would take these for real entries.
  EXPECT_EQ(back.get_local_particle_filenames(), (std::vector<std::string>{"", ""}));
  // The subject in memory is left as it was; the padding appears on loading.
  EXPECT_TRUE(sparse->get_local_particle_filenames().empty());
  // A parameter whose text is empty is lost.
  EXPECT_EQ(loaded.get_parameters("optimize", "").get_map(), (StringMap{{"kept", "1"}}));
  // The first subject is unchanged.
  EXPECT_EQ(loaded.get_subjects()[0]->get_group_values(), full->get_group_values());
  EXPECT_EQ(loaded.get_subjects()[0]->get_extra_values(), full->get_extra_values());
}

TEST(ExcelProjectTests, BlankRowsAreDroppedAndAnyOtherNameGetsSpreadsheetContent) {
  TempDir dir;
  Project project;
  // This subject has no values, so its row holds no text. Loading drops the row, which turns three
  // subjects into two and moves "c" from index 2 to index 1.
  auto blank = std::make_shared<Subject>();
  project.set_subjects({makeSubject("a", {"a.nrrd"}), blank, makeSubject("c", {"c.nrrd"})});
  project.save(dir.file("p.project"));  // neither ending: spreadsheet content

  XlsxWorkbook workbook = loadWorkbook(dir.file("p.project"));
  EXPECT_THAT(headerTexts(workbook.sheet_by_title("data")), ElementsAre("name", "notes", "shape_1"));
  // The bytes are copied unchanged under a name ending in .xlsx and loaded from there, which shows
  // that the content is a complete workbook whatever the file was called.
  writeFile(dir.file("copy.xlsx"), readFile(dir.file("p.project")));
  Project loaded;
  loaded.load(dir.file("copy.xlsx"));
  ASSERT_EQ(loaded.get_number_of_subjects(), 2);
  EXPECT_EQ(loaded.get_subjects()[0]->get_display_name(), "a");
  EXPECT_EQ(loaded.get_subjects()[1]->get_display_name(), "c");
}

// The domains share one key column. Keys take rows in the order they are first met: a and b from
// left, then c and d from right, while b reuses its row. A blank cell means the domain lacks that
// key, and loading leaves it out, so left does not gain an empty c or d.
TEST(ExcelProjectTests, GroomDomainsWithDifferentKeysKeepTheirValues) {
  TempDir dir;
  Project project;
  project.set_domain_names({"left", "right"});
  project.set_subjects({makeSubject("s", {"l.vtk", "r.vtk"})});
  project.set_parameters("groom", params({{"a", "1"}, {"b", "2"}}), "left");
  project.set_parameters("groom", params({{"c", "3"}, {"b", "4"}, {"d", "5"}}), "right");
  project.save(dir.file("p.xlsx"));

  XlsxWorkbook written = loadWorkbook(dir.file("p.xlsx"));
  const XlsxWorksheet& groom = written.sheet_by_title("groom");
  EXPECT_THAT(columnTexts(groom, 1), ElementsAre("key", "a", "b", "c", "d"));
  EXPECT_THAT(columnTexts(groom, 3), ElementsAre("value_left", "1", "2", "", ""));
  EXPECT_THAT(columnTexts(groom, 4), ElementsAre("value_right", "", "4", "3", "5"));

  Project loaded;
  loaded.load(dir.file("p.xlsx"));
  EXPECT_EQ(loaded.get_parameters("groom", "left").get_map(), (StringMap{{"a", "1"}, {"b", "2"}}));
  // The keys stand here in row order, b, c, d, although right was set as c, b, d.
  EXPECT_EQ(loaded.get_parameters("groom", "right").get_map(), (StringMap{{"b", "4"}, {"c", "3"}, {"d", "5"}}));
}

TEST(ExcelProjectTests, LandmarkListBeyondDomainNames) {
  TempDir dir;
  Project project;
  project.set_domain_names({"femur"});
  project.new_landmark(0);
  project.new_landmark(2);  // list 1 stays empty, list 2 has no domain name
  // Has to exist before the save so that it receives the warning.
  LogCapture log;
  project.save(dir.file("p.xlsx"));
  // Exactly one warning is expected. List 1 has no domain name either, but it is empty and has
  // nothing to write. The fallback name counts from 1, so list 2 becomes "3".
  EXPECT_THAT(log.warnings(), ElementsAre("Landmark list 2 has no project domain name, writing it as 3"));

  XlsxWorkbook written = loadWorkbook(dir.file("p.xlsx"));
  const XlsxWorksheet& landmarks = written.sheet_by_title("landmarks");
  EXPECT_THAT(columnTexts(landmarks, 1), ElementsAre("domain", "femur", "3"));

  // The JSON writer writes the same name for that list.
  project.save(dir.file("p.zvproj"));
  EXPECT_THAT(readFile(dir.file("p.zvproj")), testing::HasSubstr("\"domain\": \"3\""));
}

// A save must either replace the file completely or leave the old bytes in place. Three failures
// are tried: while a row is built, while the file is written, and when the folder does not exist.
TEST(ExcelProjectTests, FailedSaveLeavesExistingFile) {
  TempDir dir;
  Project project;
  project.set_subjects({makeSubject("a", {"a.vtk"})});
  project.save(dir.file("p.xlsx"));
  const std::string before = readFile(dir.file("p.xlsx"));

  // Three local particle files for one domain: the row cannot be built.
  project.get_subjects()[0]->set_local_particle_filenames({"1", "2", "3"});
  // One domain allows one local particle file per subject, so three names cannot be matched to
  // columns, and the exception comes before the existing file is changed.
  EXPECT_THROW(project.save(dir.file("p.xlsx")), std::invalid_argument);
  EXPECT_EQ(readFile(dir.file("p.xlsx")), before);

  // The disk fills up half-way through the new file.
  project.get_subjects()[0]->set_local_particle_filenames({});
  // The three file names are cleared first; otherwise the save would stop at the same row again
  // and never get as far as the size limit.
  project.get_subjects()[0]->set_notes(std::string(4000, 'n'));
  try {
    // Lives in the try block alone, so it is destroyed before the handler and the checks that
    // follow it run.
    FileSizeLimit limit(256);
    project.save(dir.file("p.xlsx"));
    // ADD_FAILURE records the problem and carries on, so the checks on the old file still run.
    // FAIL would leave the test at this point.
    ADD_FAILURE() << "the save succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to open " + dir.file("p.xlsx") + " for writing");
  }
  EXPECT_EQ(readFile(dir.file("p.xlsx")), before);
  // The old file must also be the only entry, so a partly written file left beside it fails the
  // test.
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"p.xlsx"});

  try {
    Project other;
    other.save(dir.file("missing/p.xlsx"));
    FAIL() << "saving into a missing folder succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to open " + dir.file("missing/p.xlsx") + " for writing");
  }
}

// Reads workbooks that Project did not write, with row XML put together by hand. The entries given
// to workbookParts hold a title, a sheet identifier and rows; which sheet supplies the subjects
// depends on the title first and the identifier second, not on position.
TEST(ExcelProjectTests, ForeignWorkbooks) {
  TempDir dir;
  const std::string header = "<row r=\"1\">" + inlineCell("A1", "name") + inlineCell("B1", "shape_1") + "</row>";
  const std::string subject = "<row r=\"2\">" + inlineCell("A2", "s1") + inlineCell("B2", "s1.vtk") + "</row>";
  // Has a key in row 2 but no value column at all.
  const std::string keyOnly = "<row r=\"1\">" + inlineCell("A1", "key") + "</row><row r=\"2\">" +
                              inlineCell("A2", "iterations") + "</row>";
  // Numeric and boolean cells, a key whose value is empty, a header "value" column.
  const std::string typed = "<row r=\"1\">" + inlineCell("A1", "key") + inlineCell("B1", "value") +
                            "</row><row r=\"2\">" + inlineCell("A2", "number_of_particles") +
                            "<c r=\"B2\"><v>1024</v></c></row><row r=\"3\">" + inlineCell("A3", "weight") +
                            "<c r=\"B3\"><v>0.25</v></c></row><row r=\"4\">" + inlineCell("A4", "use_normals") +
                            "<c r=\"B4\" t=\"b\"><v>1</v></c></row><row r=\"5\">" + inlineCell("A5", "unset") +
                            inlineCell("B5", "") + "</row>";

  // No "data" sheet: the sheet with identifier 1 holds the subjects, though it is not first.
  writeZip(dir.file("a.xlsx"), workbookParts({{"optimize", 3, typed}, {"studio", 2, keyOnly},
                                              {"Subjects", 1, header + subject}}));
  Project project;
  // Set before loading, so the empty studio group checked below also shows that loading replaces
  // old settings instead of adding to them.
  project.set_parameters("studio", params({{"old", "x"}}));
  ASSERT_TRUE(project.load(dir.file("a.xlsx")));
  ASSERT_EQ(project.get_number_of_subjects(), 1);
  EXPECT_EQ(project.get_subjects()[0]->get_original_filenames(), std::vector<std::string>{"s1.vtk"});
  // Cell types turn into text: the number 1024 becomes "1024" and a boolean 1 becomes "true". The
  // key "unset" has an empty value and is left out.
  EXPECT_EQ(project.get_parameters("optimize", "").get_map(),
            (StringMap{{"number_of_particles", "1024"}, {"weight", "0.25"}, {"use_normals", "true"}}));
  // A sheet with only column A is an empty group.
  EXPECT_TRUE(project.get_parameters("studio", "").get_map().empty());
  // The workbook has no landmarks sheet, yet there is a list for domain 0, and at(0) would throw
  // if it were missing.
  EXPECT_TRUE(project.get_all_landmark_definitions().at(0).empty());

  // Neither "data" nor identifier 1: the lookup fails before the project is touched.
  writeZip(dir.file("b.xlsx"), workbookParts({{"Subjects", 2, header}, {"other", 3, ""}}));
  try {
    project.load(dir.file("b.xlsx"));
    FAIL() << "loaded a workbook without a data sheet";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Workbook has no data sheet and no sheet with sheetId 1");
  }
  // Still the subject loaded from a.xlsx, since the failed load left the project as it was.
  EXPECT_EQ(project.get_number_of_subjects(), 1);

  // A "data" sheet wins over the sheet with identifier 1.
  writeZip(dir.file("c.xlsx"), workbookParts({{"first", 1, header}, {"data", 2, header + subject}}));
  Project withData;
  withData.load(dir.file("c.xlsx"));
  // The sheet "first" has a header but no subject, so a count of 1 can only come from "data".
  EXPECT_EQ(withData.get_number_of_subjects(), 1);
}

// A file that is not a zip archive is refused when it is opened, before subjects are replaced, so
// the one set here must still be there afterwards.
TEST(ExcelProjectTests, BadWorkbookFailsBeforeTouchingTheProject) {
  TempDir dir;
  writeFile(dir.file("text.xlsx"), "plain text");
  Project project;
  project.set_subjects({makeSubject("kept", {"k.vtk"})});
  try {
    project.load(dir.file("text.xlsx"));
    FAIL() << "loaded a text file";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to open workbook: " + dir.file("text.xlsx"));
  }
  ASSERT_EQ(project.get_number_of_subjects(), 1);
  EXPECT_EQ(project.get_subjects()[0]->get_display_name(), "kept");
}

// Runs the round trip at 2000 subjects, where code that slows down sharply with the row count
// would show in the recorded times.
TEST(ExcelProjectTests, LargeProjectRoundTrip) {
  TempDir dir;
  Project project;
  project.set_domain_names({"a", "b"});
  std::vector<std::shared_ptr<Subject>> subjects;
  for (int i = 0; i < 2000; i++) {
    std::string n = std::to_string(i);
    auto subject = makeSubject("s" + n, {"in/a" + n + ".vtk", "in/b" + n + ".vtk"});
    subject->set_groomed_filenames({"g/a" + n + ".vtk", "g/b" + n + ".vtk"});
    subject->set_world_particle_filenames({"w/a" + n + ".particles", "w/b" + n + ".particles"});
    subject->set_groomed_transforms({sampleTransform(i), sampleTransform(-i)});
    // Multiples of three get "y" and the rest "x", so a shift of one row would change the group
    // values that are compared.
    subject->set_group_values(StringMap{{"group", i % 3 ? "x" : "y"}});
    subjects.push_back(subject);
  }
  project.set_subjects(subjects);

  auto start = std::chrono::steady_clock::now();
  project.save(dir.file("big.xlsx"));
  auto saved = std::chrono::steady_clock::now();
  Project loaded;
  loaded.load(dir.file("big.xlsx"));
  auto done = std::chrono::steady_clock::now();
  // The comparison comes after the last time stamp, so its cost is not counted as loading.
  expectSameSubjects(project, loaded);
  // The times go into the test report as properties and are not checked, so a slow machine cannot
  // fail the test.
  RecordProperty("save_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(saved - start).count()));
  RecordProperty("load_ms", static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(done - saved).count()));
}

// A table gives every data row a value per header cell: a wide header and many short
// rows, few cells in all, would build billions of values. Refused past the cell bound.
TEST(ExcelProjectTests, TablesSpanningMoreThanTheCellBoundAreRefused) {
  TempDir dir;
  const uint32_t columns = 2100;
  // The smallest row count that passes the bound, header row included. With a bound of 10000, for
  // example, 10000 / 2100 gives 4, and 4 + 1 = 5 rows span 10500 cells.
  const uint32_t rows = static_cast<uint32_t>(XlsxWorkbook::max_cells / columns) + 1;
  for (const std::string sheet : {"data", "groom"}) {
    XlsxWorkbook workbook;
    XlsxWorksheet& data = workbook.sheet_by_index(0);
    data.title("data");
    XlsxWorksheet* table = &data;
    if (sheet != "data") {
      // When the wide table is the groom sheet, the data sheet gets a single header cell, so
      // loading passes it and reaches groom.
      data.set_cell_text(1, 1, "name");
      table = &workbook.create_sheet();
      table->title(sheet);
    }
    // Fills just the header row and the first column. That is 2100 + rows - 1 cells, while the
    // table they span counts rows * 2100, and it is the span that the bound measures.
    for (uint32_t c = 1; c <= columns; c++) table->set_cell_text(c, 1, "value_" + std::to_string(c));
    for (uint32_t r = 2; r <= rows; r++) table->set_cell_text(1, r, "k" + std::to_string(r));
    workbook.save(dir.file("wide.xlsx"));
    Project project;
    project.set_subjects({makeSubject("kept", {"k.vtk"})});
    try {
      project.load(dir.file("wide.xlsx"));
      FAIL() << sheet << " loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Workbook too large: " + dir.file("wide.xlsx") + " sheet \"" + sheet +
                                           "\" spans " + std::to_string(rows) + " rows of " + std::to_string(columns) +
                                           " columns, more than " + std::to_string(XlsxWorkbook::max_cells) + " cells");
    }
    // The old subject is checked for the data sheet alone; nothing is claimed here about the
    // project after a refusal at the groom sheet.
    if (sheet == "data") {
      EXPECT_EQ(project.get_subjects()[0]->get_display_name(), "kept");
    }
  }
}

TEST(ExcelProjectTests, EmptyColumnKeyKeepsItsOwnColumn) {
  // A column with an empty header (as a JSON project may hold) is followed by a
  // column that only a later subject has: the new header must not take its place.
  TempDir dir;
  Project project;
  auto first = makeSubject("a", {"a.vtk"});
  // The empty key is a real key with the value "x". Its column is recognised by the key, not by
  // whether the header cell has text.
  first->set_extra_values(StringMap{{"", "x"}});
  auto second = makeSubject("b", {"b.vtk"});
  second->set_extra_values(StringMap{{"", "y"}, {"weight", "3"}});
  project.set_subjects({first, second});
  project.save(dir.file("p.xlsx"));

  XlsxWorkbook workbook = loadWorkbook(dir.file("p.xlsx"));
  // The blank header holds column 4 and weight goes to column 5. The first subject has no weight,
  // so that column is added while the second row is written.
  EXPECT_THAT(headerTexts(workbook.sheet_by_title("data")), ElementsAre("name", "notes", "shape_1", "", "weight"));
  Project loaded;
  loaded.load(dir.file("p.xlsx"));
  // The second subject has both keys, so a mix-up of the two columns would show in its values.
  EXPECT_EQ(loaded.get_subjects()[1]->get_extra_values(), (StringMap{{"", "y"}, {"weight", "3"}}));
}

TEST(ExcelProjectTests, VersionComesFromTheProjectSheet) {
  TempDir dir;
  // Version 3 differs from the 2 written for a new project, so a save that put in its own number
  // would be noticed. The JSON holds it as text, and get_version returns it as a number.
  writeFile(dir.file("v3.zvproj"), R"({"data": [], "project": {"version": "3"}})");
  Project newer;
  ASSERT_TRUE(newer.load(dir.file("v3.zvproj")));
  ASSERT_TRUE(newer.save(dir.file("v3.xlsx")));
  Project loaded;
  ASSERT_TRUE(loaded.load(dir.file("v3.xlsx")));
  EXPECT_EQ(loaded.get_version(), 3);
}
