/*
 * Exercises saving and loading of project files, mostly in JSON form, with the spreadsheet form
 * alongside where both must behave alike. A test either fills a Project in memory and saves it, or
 * writes JSON text by hand into a temporary folder, and then checks the loaded fields, the raw
 * text on disk, or the text of the exception. Raw output is parsed as ordered_json where member
 * order matters, because that type keeps the order of the file. Several tests load twice into one
 * Project, or save a loaded one again, to show what a load replaces and what survives a second
 * trip.
 */
#include "Mesh/Mesh.h"
#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "Project/JsonProjectReader.h"
#include "Project/JsonProjectWriter.h"
#include "Project/ProjectUtils.h"
#include "Project/XlsxWorkbook.h"
#include "Support/ExceptionText.h"
#include "Support/LogCapture.h"
#include "Project/Project.h"
#include "ProjectFixtures.h"
#include "Support/ShapeMakers.h"
#include "Support/TestSupport.h"
#include "Support/UnreadableFiles.h"

using namespace zorvane;
using zorvane::test::expectSameLandmarks;
using zorvane::test::expectSameParameters;
using zorvane::test::expectSameSubjects;
using zorvane::test::keysOf;
using zorvane::test::makeSubject;
using zorvane::test::readFile;
using zorvane::test::sampleTransform;
using zorvane::test::writeFile;

namespace {

// The parameter is ordered_json so that the names come back in file order; a plain nlohmann::json
// would sort them and hide a change in the order of writing.
std::vector<std::string> memberNames(const nlohmann::ordered_json& object) {
  std::vector<std::string> names;
  for (const auto& item : object.items()) names.push_back(item.key());
  return names;
}

//! Two domains, a mesh (femur) and a contour (pelvis), with every kind of subject content.
void fillFullProject(Project& project, const test::TempDir& dir) {
  // Of the files named here, just femur0.vtk is really written. The others are names without a
  // file behind them, so neither the save nor the load in the tests that use this project may
  // depend on their existing.
  Mesh(test::makeIcosphere(1.0, 1)).write(dir.file("femur0.vtk"));
  project.set_domain_names({"femur", "pelvis"});
  project.set_original_domain_types({DomainType::Mesh, DomainType::Contour});
  project.set_groomed_domain_types({DomainType::Mesh, DomainType::Contour});
  std::vector<std::shared_ptr<Subject>> subjects;
  for (int i = 0; i < 2; i++) {
    const std::string n = std::to_string(i);
    // Each subject mixes a full path for the femur with a bare name for the pelvis, so both ways
    // of giving a file pass through the save.
    auto s = makeSubject("subject" + n, {dir.file("femur" + n + ".vtk"), "pelvis" + n + ".vtp"});
    s->set_notes("note " + n);
    s->set_fixed(i == 1);
    s->set_groomed_filenames({"femur" + n + "_groomed.vtk", "pelvis" + n + "_groomed.vtp"});
    s->set_local_particle_filenames({"f" + n + "_local.particles", "p" + n + "_local.particles"});
    s->set_world_particle_filenames({"f" + n + "_world.particles", "p" + n + "_world.particles"});
    s->set_landmarks_filenames({"f" + n + ".csv", "p" + n + ".csv"});
    s->set_constraints_filenames({"f" + n + ".json", "p" + n + ".json"});
    // Three transforms for two domains: the list may be one longer than the domain count, and the
    // round trip expects all three back. Offsets differ by subject and position, so a swapped
    // column or row shows up as a wrong number.
    s->set_groomed_transforms({sampleTransform(i), sampleTransform(i + 1), sampleTransform(i + 2)});
    s->set_procrustes_transforms({sampleTransform(-i), sampleTransform(i + 0.5)});
    s->set_feature_filenames(StringMap{{"t1", "t1_" + n + ".nrrd"}});
    s->set_group_values(StringMap{{"side", i == 0 ? "left" : "right"}});
    // Extra values become ordinary members of the subject's row, for example "alias": "alias 0"
    // for the first subject.
    s->set_extra_values(StringMap{{"weight", "7" + n}, {"alias", "alias " + n}});
    subjects.push_back(s);
  }
  project.set_subjects(subjects);

  Parameters femur;
  femur.set("spacing", 0.5);
  Parameters pelvis;
  pelvis.set("spacing", 1.5);
  pelvis.set("smooth", true);
  // The groom settings are stored per domain with different contents, so a mix-up of the two
  // domains is noticed. The optimize and studio groups below are set without a domain name.
  project.set_parameters("groom", femur, "femur");
  project.set_parameters("groom", pelvis, "pelvis");
  Parameters optimize;
  optimize.set("number_of_particles", std::vector<int>{128, 64});
  project.set_parameters("optimize", optimize);
  Parameters studio;
  studio.set("view", "ünïcode");
  project.set_parameters("studio", studio);

  project.new_landmark(0);
  project.new_landmark(0);
  project.new_landmark(1);
  // auto makes a copy of the list, so the edits below reach the project only through
  // set_landmarks.
  auto pelvis_landmarks = project.get_landmarks(1);
  pelvis_landmarks[0].visible_ = false;
  pelvis_landmarks[0].comment_ = "tip";
  project.set_landmarks(1, pelvis_landmarks);
}

// Loads into a fresh Project on each call, so nothing from an earlier load can influence the
// message. The result is the empty string when the load throws nothing.
std::string loadError(const std::string& path) {
  Project project;
  return test::exceptionText([&] { project.load(path); });
}

}  // namespace

TEST(JsonProjectTests, FullProjectRoundTrip) {
  test::TempDir dir;
  Project project;
  fillFullProject(project, dir);
  const std::string path = dir.file("p.zvproj");
  ASSERT_TRUE(project.save(path));
  const std::string text = readFile(path);

  // Member order, indentation and no line end after the closing brace.
  auto document = nlohmann::ordered_json::parse(text);
  std::vector<std::string> members;
  for (const auto& item : document.items()) members.push_back(item.key());
  EXPECT_EQ(members, (std::vector<std::string>{"data", "groom", "optimize", "studio", "project", "analysis",
                                               "quillnet", "landmarks"}));
  // Fifteen characters reach exactly to the opening bracket: brace and line end (2), four spaces
  // (6), "data" with its quotes (12), colon, space and bracket (15). This pins the indent at four
  // spaces.
  EXPECT_EQ(text.substr(0, 15), "{\n    \"data\": [");
  EXPECT_EQ(text.back(), '}');
  EXPECT_NE(text.find("\"view\": \"ünïcode\""), std::string::npos);
  EXPECT_EQ(document["project"]["version"], "2");
  EXPECT_EQ(document["data"][0]["contour_pelvis"], "pelvis0.vtp");
  EXPECT_EQ(document["data"][0]["alias"], "alias 0");
  // Flags are stored as text, not as JSON booleans; the reader refuses a real boolean here, as
  // ReadErrors shows.
  EXPECT_EQ(document["data"][1]["fixed"], "true");
  std::vector<std::string> groom;
  for (const auto& item : document["groom"].items()) groom.push_back(item.key());
  // Fatal, because operator[] on a non-const JSON object would add a missing "" member as null,
  // and null also counts as empty in the next check.
  ASSERT_EQ(groom, (std::vector<std::string>{"", "femur", "pelvis"}));
  EXPECT_TRUE(document["groom"][""].empty());
  ASSERT_EQ(document["landmarks"].size(), 3u);
  // Landmarks lie in one flat array in domain order, so the two of the femur take places 0 and 1
  // and the pelvis one is at 2. Its name is "1" because the numbering starts again in each domain.
  EXPECT_EQ(document["landmarks"][2].dump(),
            R"({"domain":"pelvis","name":"1","visible":"false","color":"#ffaf4e","comment":"tip"})");

  Project loaded;
  ASSERT_TRUE(loaded.load(path));
  expectSameSubjects(project, loaded);
  for (int i = 0; i < 2; i++) {
    const auto& x = *project.get_subjects()[i];
    const auto& y = *loaded.get_subjects()[i];
    // Sixteen numbers each, exact at six decimals.
    ASSERT_EQ(y.get_groomed_transforms().size(), 3u);
    for (size_t t = 0; t < 3; t++) {
      ASSERT_EQ(y.get_groomed_transforms()[t].size(), 16u);
      for (size_t k = 0; k < 16; k++) {
        // Rounding to six decimals moves a number by at most half of the last place, which is
        // 5e-7.
        EXPECT_NEAR(y.get_groomed_transforms()[t][k], x.get_groomed_transforms()[t][k], 5e-7);
      }
    }
    ASSERT_EQ(y.get_procrustes_transforms().size(), 2u);
    EXPECT_EQ(y.get_procrustes_transforms()[1].size(), 16u);
  }
  EXPECT_EQ(loaded.get_domain_names(), project.get_domain_names());
  EXPECT_EQ(loaded.get_original_domain_types(), (std::vector<DomainType>{DomainType::Mesh, DomainType::Contour}));
  EXPECT_EQ(loaded.get_groomed_domain_types(), (std::vector<DomainType>{DomainType::Mesh, DomainType::Contour}));
  EXPECT_EQ(loaded.get_feature_names(), project.get_feature_names());
  EXPECT_TRUE(loaded.get_particles_present());
  expectSameLandmarks(project, loaded);
  EXPECT_EQ(loaded.get_landmarks(1)[0].domain_, "pelvis");
  for (const auto& group : {"groom", "optimize", "studio", "project", "analysis", "quillnet"}) {
    expectSameParameters(project, loaded, group);
  }
  // The list of whole numbers is held as text in the file, so the cast back to a vector shows that
  // its text form can be read again.
  EXPECT_EQ(static_cast<std::vector<int>>(loaded.get_parameters("optimize").get("number_of_particles", Variant())),
            (std::vector<int>{128, 64}));

  // Saving what was loaded must give the same bytes, which also catches any content that the field
  // comparisons above do not look at.
  ASSERT_TRUE(loaded.save(dir.file("q.zvproj")));
  EXPECT_EQ(readFile(dir.file("q.zvproj")), text);
}

TEST(JsonProjectTests, EmptyProjectLayout) {
  test::TempDir dir;
  Project project;
  ASSERT_TRUE(project.save(dir.file("empty.zvproj")));
  // The whole text is compared, so a new member, another order or another indent fails here.
  // Without any subject or domain name the groom group still gets an entry for a domain called
  // "1", and the version is written although nothing set it.
  EXPECT_EQ(readFile(dir.file("empty.zvproj")),
            "{\n"
            "    \"data\": [],\n"
            "    \"groom\": {\n"
            "        \"\": {},\n"
            "        \"1\": {}\n"
            "    },\n"
            "    \"optimize\": {},\n"
            "    \"studio\": {},\n"
            "    \"project\": {\n"
            "        \"version\": \"2\"\n"
            "    },\n"
            "    \"analysis\": {},\n"
            "    \"quillnet\": {},\n"
            "    \"landmarks\": []\n"
            "}");
}

// Files of other tools read groom[""]: the empty name is written beside every domain name.
TEST(JsonProjectTests, OneDomainGroomSettingsAreWrittenTwiceAndReadOnce) {
  test::TempDir dir;
  Project project;
  // No domain names are set, so the single domain goes by the name "1", the key used for the
  // settings below.
  project.set_subjects({makeSubject("a", {"a.nrrd"})});
  Parameters groom;
  groom.set("spacing", 1.0);
  project.set_parameters("groom", groom, "1");
  // The suffix in capitals must still select the JSON form; the parse on the next line would fail
  // on a workbook.
  ASSERT_TRUE(project.save(dir.file("m.ZVPROJ")));
  auto document = nlohmann::ordered_json::parse(readFile(dir.file("m.ZVPROJ")));
  ASSERT_EQ(memberNames(document["groom"]), (std::vector<std::string>{"", "1"}));
  EXPECT_EQ(document["groom"][""], document["groom"]["1"]);
  // A double becomes text with six decimals, so 1.0 is stored as "1.000000".
  EXPECT_EQ(document["groom"]["1"]["spacing"], "1.000000");

  Project loaded;
  ASSERT_TRUE(loaded.load(dir.file("m.ZVPROJ")));
  auto map = loaded.get_parameter_map("groom");
  // Both members come back as entries of their own, so code that walks this map meets the same
  // settings under two names.
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("").get_map(), groom.get_map());
  EXPECT_EQ(map.at("1").get_map(), groom.get_map());
}

// A file groomed with {"groom": {"": {...}}} keeps its "" member when saved back, in
// either format and through a conversion from one to the other.
TEST(JsonProjectTests, GroomSetUnderTheEmptyNameSurvivesSavesAndConversions) {
  test::TempDir dir;
  // The domain name comes from the column: "shape_ell" without its prefix gives "ell". The file
  // has no groom settings under that name, just under the empty one.
  writeFile(dir.file("in.zvproj"),
            R"({"data": [{"name": "e0", "shape_ell": "e0.nrrd"}],)"
            R"( "groom": {"": {"antialias": "true", "spacing": "0.5"}}})");
  Project project;
  ASSERT_TRUE(project.load(dir.file("in.zvproj")));
  ASSERT_EQ(project.get_domain_names(), (std::vector<std::string>{"ell"}));
  ASSERT_TRUE(project.save(dir.file("out.zvproj")));
  auto document = nlohmann::ordered_json::parse(readFile(dir.file("out.zvproj")));
  ASSERT_EQ(memberNames(document["groom"]), (std::vector<std::string>{"", "ell"}));
  // The values keep the text they were read with: "0.5" is not turned into "0.500000", as it would
  // be if it were parsed and set again as a number.
  EXPECT_EQ(document["groom"][""].dump(), R"({"antialias":"true","spacing":"0.5"})");
  EXPECT_EQ(document["groom"]["ell"], document["groom"][""]);

  // JSON -> spreadsheet -> JSON gives the same file.
  ASSERT_TRUE(project.save(dir.file("out.xlsx")));
  Project converted;
  ASSERT_TRUE(converted.load(dir.file("out.xlsx")));
  ASSERT_TRUE(converted.save(dir.file("back.zvproj")));
  // The comparison is with out.zvproj and not in.zvproj, because the first save adds members that
  // the handwritten file lacks, among them groom["ell"].
  EXPECT_EQ(readFile(dir.file("back.zvproj")), readFile(dir.file("out.zvproj")));
}

TEST(JsonProjectTests, ReadErrors) {
  test::TempDir dir;
  struct Case {
    const char* content;
    const char* message;
  };
  // The content of the "optimize" case is listed twice since its message has two parts to find:
  // the group that failed and the cause. A comment inside the JSON, an empty file and a cut-off
  // file are all plain parse errors.
  const std::vector<Case> cases{
      {R"({"data": [{"shape_1": "a.nrrd", "fixed": true}]})", "type must be string, but is boolean"},
      {R"({"data": [["a"]]})", "type must be object, but is array"},
      {R"({"data": [], "optimize": []})", "Unable to parse parameters for optimize: "},
      {R"({"data": [], "optimize": []})", "type must be object, but is array"},
      {R"({"groom": {"a": 5}})", "type must be object, but is number"},
      {R"({"data": [] /* comment */})", "parse_error"},
      {"", "parse_error"},
      {R"({"data": [)", "parse_error"},
  };
  for (const auto& c : cases) {
    writeFile(dir.file("bad.zvproj"), c.content);
    // Looks for a part of the message only, as the rest is worded by the JSON library.
    EXPECT_NE(loadError(dir.file("bad.zvproj")).find(c.message), std::string::npos)
        << c.content << " -> " << loadError(dir.file("bad.zvproj"));
  }
  // A missing file gets the same message in both forms, so the check for existence does not depend
  // on the suffix.
  EXPECT_EQ(loadError(dir.file("missing.zvproj")), "Project file does not exist: " + dir.file("missing.zvproj"));
  EXPECT_EQ(loadError(dir.file("missing.xlsx")), "Project file does not exist: " + dir.file("missing.xlsx"));
}

// A named pipe given as a project blocked the open for ever and /dev/zero read until the
// memory ran out, in both forms of project file.
TEST(JsonProjectTests, ProjectFilesThatAreNoRegularFilesAreRefused) {
  test::TempDir dir;
  struct Form {
    std::string suffix;
    std::uint64_t limit;
    std::string message;
  };
  // Each form brings its own size limit and its own opening words. The limit goes to
  // unreadableFiles, so the test follows a change of either constant.
  const std::vector<Form> forms = {{".zvproj", JsonProjectReader::max_file_size, "Unable to read project file: "},
                                   {".xlsx", XlsxWorkbook::max_archive_size, "Unable to open workbook: "}};
  for (const Form& form : forms) {
    const auto files = test::unreadableFiles(dir, form.suffix, form.limit);
    // The watchdog is set up before the first load and watches the path of the first entry, so the
    // order of the list returned by unreadableFiles matters here.
    test::PipeWatchdog watchdog({files[0].path});
    for (const auto& file : files) {
      SCOPED_TRACE(file.label + form.suffix);
      EXPECT_EQ(loadError(file.path), form.message + file.path + " (" + file.reason + ")");
    }
    // The refusal has to come from the reader itself and not from the watchdog's stepping in.
    EXPECT_FALSE(watchdog.fired());
  }
}

TEST(JsonProjectTests, MissingMembersAndOtherShapes) {
  test::TempDir dir;
  Project project;
  // These settings are in place before the load, to tell a group that a load clears from one that
  // it leaves alone.
  Parameters groom;
  groom.set("spacing", 2);
  project.set_parameters("groom", groom);
  Parameters studio;
  studio.set("x", 1);
  project.set_parameters("studio", studio);

  // No "groom", no "studio", "landmarks" as an object of objects, an unknown domain and
  // a visible text other than "true".
  writeFile(dir.file("p.zvproj"), R"({
    "data": [{"shape_a": "a.nrrd", "shape_b": "b.nrrd"}],
    "landmarks": {
        "x": {"domain": "b", "name": "tip", "visible": "True", "color": "#000000", "comment": "c"},
        "y": {"domain": "nowhere", "name": "lost"},
        "z": {"domain": "a", "name": "base", "visible": "true"}
    }
})");
  ASSERT_TRUE(project.load(dir.file("p.zvproj")));
  // The file has neither group, yet they end differently: studio is emptied, while groom keeps its
  // earlier spacing of 2. Asking for domain "a" finds it although it was set without a domain
  // name.
  EXPECT_TRUE(project.get_parameters("studio").get_map().empty());
  EXPECT_EQ(static_cast<int>(project.get_parameters("groom", "a").get("spacing", 0)), 2);
  auto landmarks = project.get_all_landmark_definitions();
  // The lists follow the domain order of the data row, a then b, and not the order of the
  // landmarks: "x" belongs to b and lands in list 1, "z" in list 0. The entry for "nowhere" is
  // dropped without failing the load.
  ASSERT_EQ(landmarks.size(), 2u);
  ASSERT_EQ(landmarks[0].size(), 1u);
  EXPECT_TRUE(landmarks[0][0].visible_);
  ASSERT_EQ(landmarks[1].size(), 1u);
  EXPECT_EQ(landmarks[1][0].name_, "tip");
  EXPECT_EQ(landmarks[1][0].domain_id_, 1);
  // The comparison is case-sensitive, so "True" counts as not visible.
  EXPECT_FALSE(landmarks[1][0].visible_);
  EXPECT_EQ(landmarks[1][0].comment_, "c");

  // A file without "landmarks" has none.
  writeFile(dir.file("q.zvproj"), R"({"data": [{"shape_a": "a.nrrd"}]})");
  // Loaded into the project that still holds the landmarks of p.zvproj, so the check below shows
  // that they are removed and not carried over.
  ASSERT_TRUE(project.load(dir.file("q.zvproj")));
  EXPECT_FALSE(project.get_landmarks_present());
}

// Valid JSON that is not an object is no project: read as one, it emptied the project.
TEST(JsonProjectTests, DocumentsThatAreNotObjectsAreRefusedAndChangeNothing) {
  test::TempDir dir;
  Project project;
  fillFullProject(project, dir);
  ASSERT_TRUE(project.save(dir.file("p.zvproj")));
  // A loaded project serves as the target of every refused load below. It is compared once at the
  // end, so a change made by any one of them would show.
  Project target;
  ASSERT_TRUE(target.load(dir.file("p.zvproj")));

  const std::vector<std::pair<std::string, std::string>> cases{
      {R"([{"data": []}])", "array"}, {"[]", "array"}, {"3", "number"}, {R"("data")", "string"}, {"null", "null"},
      {"true", "boolean"},
  };
  for (const auto& [content, type] : cases) {
    writeFile(dir.file("other.zvproj"), content);
    EXPECT_EQ(test::exceptionText([&] { target.load(dir.file("other.zvproj")); }),
              "Not a project file: " + dir.file("other.zvproj") + " holds a JSON " + type + ", not an object")
        << content;
  }
  expectSameSubjects(project, target);
  expectSameLandmarks(project, target);
  EXPECT_EQ(target.get_parameters("studio").get_map(), project.get_parameters("studio").get_map());
}

// A stored transform that does not read as 12 or 16 finite numbers of a transform that
// keeps the shape whole was taken as the identity (or flattened the shape) and written
// back emptied: the load is refused, naming the subject and the column.
TEST(JsonProjectTests, TransformsThatAreNotTransformsAreRefused) {
  test::TempDir dir;
  auto numbers = [](std::vector<double> values) { return ProjectUtils::transform_to_string(values); };
  std::vector<double> identity(16, 0.0);
  // In a 4x4 matrix stored as 16 numbers the diagonal lies at 0, 5, 10 and 15.
  for (int i = 0; i < 4; i++) identity[i * 5] = 1.0;
  std::vector<double> translation(12, 0.0);
  // The twelve-number form holds nine numbers before the translation, so index 9 is its first
  // component.
  translation[9] = 4.0;

  const std::string not_numbers = " is not 12 or 16 finite numbers";
  const std::string singular = " is singular or not finite";
  struct Case {
    std::string column;
    std::string text;
    std::string problem;  // empty: read
  };
  // Cases differ in one respect each. "nan" or 1e400 with fifteen ones has the right count but a
  // number that is not finite; the identity with " 1" has seventeen numbers. With 1e308 on the
  // diagonal each number is finite, but the product 1e308 * 1e308 is beyond the range of a double,
  // so the determinant is not. Empty or blank text means that no transform is stored, which is
  // allowed.
  const std::vector<Case> cases{
      {"alignment_1", "nan " + numbers(std::vector<double>(15, 1.0)), not_numbers},
      {"alignment_1", "1 2 3", not_numbers},
      {"alignment_1", "identity", not_numbers},
      {"alignment_1", numbers(identity) + " 1", not_numbers},
      {"alignment_1", numbers(identity) + " x", not_numbers},
      {"alignment_1", "1e400 " + numbers(std::vector<double>(15, 1.0)), not_numbers},
      {"alignment_1", numbers(std::vector<double>(16, 0.0)), singular},
      {"alignment_1", "1e308 0 0 0 0 1e308 0 0 0 0 1e308 0 0 0 0 1", singular},
      {"procrustes_1", "1 2 3 4", not_numbers},
      {"procrustes_1", numbers(std::vector<double>(16, 0.0)), singular},
      {"alignment_1", numbers(identity), ""},
      {"alignment_1", numbers(translation), ""},
      // Only the translation of the twelve-number form is used: zeros before it are no
      // collapse.
      {"alignment_1", numbers(std::vector<double>(12, 0.0)), ""},
      {"alignment_1", "", ""},
      {"alignment_1", "  ", ""},
  };
  for (const auto& c : cases) {
    nlohmann::json row = {{"name", "knee 7"}, {"shape_1", "a.vtk"}, {c.column, c.text}};
    // The faulty row comes second, after a good one, so the message must name the subject that
    // really holds the transform and not just the first.
    const nlohmann::json document = {{"data", {{{"name", "first"}, {"shape_1", "b.vtk"}}, row}}};
    writeFile(dir.file("t.zvproj"), document.dump());
    Project project;
    const std::string error = test::exceptionText([&] { project.load(dir.file("t.zvproj")); });
    if (c.problem.empty()) {
      EXPECT_EQ(error, "") << c.text;
      continue;
    }
    EXPECT_EQ(error, "Subject knee 7: the transform in column " + c.column + c.problem) << c.text;
  }

  // A subject without a name is named by its place.
  writeFile(dir.file("u.zvproj"), R"({"data": [{"groomed_1": ""}, {"alignment_1": "0"}]})");
  // Places count from 1, so the second row is #2. A single "0" fails on the count, before its
  // value matters.
  EXPECT_EQ(loadError(dir.file("u.zvproj")), "Subject #2: the transform in column alignment_1" + not_numbers);

  // The spreadsheet form goes through the same reader, and the program reports it.
  writeFile(dir.file("s.zvproj"), R"({"data": [{"name": "s", "shape_1": "a.vtk"}]})");
  Project project;
  // The workbook is made by saving a good project and then changing two cells, since the writer
  // has no bad transform to write.
  ASSERT_TRUE(project.load(dir.file("s.zvproj")));
  ASSERT_TRUE(project.save(dir.file("s.xlsx")));
  XlsxWorkbook workbook;
  workbook.load(dir.file("s.xlsx"));
  // The arguments are column, then row: column 4 gets a heading in row 1 and the text for the only
  // subject in row 2.
  workbook.sheet_by_title("data").set_cell_text(4, 1, "alignment_1");
  workbook.sheet_by_title("data").set_cell_text(4, 2, "nan nan");
  workbook.save(dir.file("s.xlsx"));
  EXPECT_EQ(loadError(dir.file("s.xlsx")), "Subject s: the transform in column alignment_1" + not_numbers);
  // Runs the program inside the temporary folder, so the bare file names resolve there. The
  // message must reach standard error unchanged, after "Error: " and with exit status 1.
  const auto result = test::runZorvane({"convert-project", "--name", "s.xlsx", "--output", "out.zvproj"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: Subject s: the transform in column alignment_1" + not_numbers + "\n");
}

TEST(JsonProjectTests, FirstSubjectWithoutInputsKeepsTheOthersInputs) {
  test::TempDir dir;
  Project project;
  // An empty list of originals gives this subject a domain count of 0, while the second has 1. The
  // columns for input files therefore cannot be taken from the first subject alone.
  auto first = makeSubject("first", {});
  first->set_groomed_filenames({"first_groomed.nrrd"});
  auto second = makeSubject("second", {"second.nrrd"});
  project.set_subjects({first, second});
  ASSERT_TRUE(project.save(dir.file("p.zvproj")));

  Project loaded;
  ASSERT_TRUE(loaded.load(dir.file("p.zvproj")));
  // Saved over the file it came from: a loss that arises only when a loaded project is written
  // would not show after a single trip.
  ASSERT_TRUE(loaded.save(dir.file("p.zvproj")));
  Project again;
  ASSERT_TRUE(again.load(dir.file("p.zvproj")));
  ASSERT_EQ(again.get_number_of_subjects(), 2);
  EXPECT_EQ(again.get_subjects()[1]->get_original_filenames(), std::vector<std::string>{"second.nrrd"});
  EXPECT_EQ(again.get_subjects()[0]->get_groomed_filenames(), std::vector<std::string>{"first_groomed.nrrd"});
}

TEST(JsonProjectTests, LandmarkListsBeyondTheDomainNames) {
  test::TempDir dir;
  Project project;
  project.set_domain_names({"a"});
  project.new_landmark(0);
  // Index 2 skips 1, so the project has more landmark lists than its one domain name.
  project.new_landmark(2);
  test::LogCapture log;
  ASSERT_TRUE(project.save(dir.file("p.zvproj")));
  auto document = nlohmann::ordered_json::parse(readFile(dir.file("p.zvproj")));
  ASSERT_EQ(document["landmarks"].size(), 2u);
  EXPECT_EQ(document["landmarks"][0]["domain"], "a");
  EXPECT_EQ(document["landmarks"][1]["domain"], "3");
  // One warning and not two: the skipped list 1 holds no landmarks and passes silently. List 2 has
  // no name to use, so it is written under its index plus one, "3".
  ASSERT_EQ(log.warnings().size(), 1u);
  EXPECT_EQ(log.warnings()[0], "Landmark list 2 has no project domain name, writing it as 3");
}

TEST(JsonProjectTests, FailedSaveLeavesTheOldFileUntouched) {
  test::TempDir dir;
  const std::string path = dir.file("p.zvproj");
  Project project;
  project.set_subjects({makeSubject("a", {"a.nrrd"})});
  ASSERT_TRUE(project.save(path));
  const std::string before = readFile(path);

  // The bytes ff and fe cannot occur in UTF-8, so the JSON library throws when it turns the
  // document into text.
  project.get_subjects()[0]->set_notes("bad \xff\xfe text");
  EXPECT_THROW(project.save(path), nlohmann::json::exception);
  EXPECT_EQ(readFile(path), before);

  // A subject that does not fit the domains fails before the file is opened.
  project.get_subjects()[0]->set_notes("");
  // Two particle files for a subject with one domain. The notes are reset first, so this mismatch
  // is the only reason left to fail.
  project.get_subjects()[0]->set_local_particle_filenames({"1", "2"});
  EXPECT_THROW(project.save(path), std::invalid_argument);
  EXPECT_EQ(readFile(path), before);

  // Removes the mismatch again; otherwise the save would stop on it and never reach the writing.
  project.get_subjects()[0]->set_local_particle_filenames({});
  // The disk fills up half-way through the new file.
  project.get_subjects()[0]->set_notes(std::string(4000, 'n'));
  try {
    // 4000 characters of notes cannot fit into 256 bytes, so writing must fail part of the way.
    // The limit lives only inside this try block and is gone before the checks below.
    test::FileSizeLimit limit(256);
    project.save(path);
    ADD_FAILURE() << "the save succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write " + path);
  }
  EXPECT_EQ(readFile(path), before);
  // The old file is the only entry, so a failed save leaves no partial or temporary file beside
  // it.
  EXPECT_EQ(test::folderEntries(dir.path()), std::vector<std::string>{"p.zvproj"});

  try {
    // Calls the writer directly, so the message checked is its own. The folder does not exist and
    // the writer does not create it.
    JsonProjectWriter::write_project(project, dir.file("no/such/folder/p.zvproj"));
    FAIL() << "expected std::runtime_error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), ("Unable to open " + dir.file("no/such/folder/p.zvproj") + " for writing").c_str());
  }
}

// Nesting is limited before the document is built; a key given twice keeps its first
// place and its last value, and many keys or columns are read in linear time.
TEST(JsonProjectTests, NestingLimitDuplicateKeysAndWideRows) {
  test::TempDir dir;
  // The outer object counts as one level, hence levels - 1 brackets: nested(256) is an object
  // around 255 arrays and is just accepted, nested(257) is one too deep. The member "extra" is
  // unknown to the reader, which ignores it.
  auto nested = [](int levels) {
    return R"({"data": [{"shape_a": "a.nrrd"}], "extra": )" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
  };
  writeFile(dir.file("ok.zvproj"), nested(256));
  Project project;
  EXPECT_TRUE(project.load(dir.file("ok.zvproj")));
  writeFile(dir.file("deep.zvproj"), nested(257));
  EXPECT_EQ(loadError(dir.file("deep.zvproj")), "The project file nests arrays and objects deeper than 256 levels");

  writeFile(dir.file("twice.zvproj"),
            R"({"data": [{"shape_b": "old.nrrd", "shape_a": "a.nrrd", "shape_b": "new.vtk"}],
                "optimize": {"x": "1", "y": "2", "x": "3"}})");
  ASSERT_TRUE(project.load(dir.file("twice.zvproj")));
  // "shape_b" keeps its first place, so b comes before a, but its file is the later new.vtk. The
  // settings follow the same rule: x stays ahead of y and holds "3".
  EXPECT_EQ(project.get_domain_names(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(project.get_subjects()[0]->get_original_filenames(), (std::vector<std::string>{"new.vtk", "a.nrrd"}));
  EXPECT_EQ(test::keysOf(project.get_parameters("optimize").get_map()), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(project.get_parameters("optimize").get_map().at("x"), "3");

  // 5000 domains in one row: every domain keeps its own file, in column order.
  std::string row = R"({"data": [{)";
  for (int i = 0; i < 5000; i++) {
    // The comma goes before every entry but the first, so the row has none at its end.
    row += (i ? ", " : "") + std::string("\"shape_d") + std::to_string(i) + "\": \"f" + std::to_string(i) + ".vtk\"";
  }
  writeFile(dir.file("wide.zvproj"), row + "}]}");
  ASSERT_TRUE(project.load(dir.file("wide.zvproj")));
  const auto files = project.get_subjects()[0]->get_original_filenames();
  ASSERT_EQ(files.size(), 5000u);
  EXPECT_EQ(files[4321], "f4321.vtk");
  EXPECT_EQ(project.get_original_domain_types().size(), 5000u);
}

TEST(JsonProjectTests, VersionComesFromTheProjectGroup) {
  test::TempDir dir;
  // The value as the file holds it -> get_version after loading.
  const std::vector<std::pair<std::string, int>> cases{
      {R"("project": {"version": "3"})", 3},    {R"("project": {"version": "2"})", 2},
      {R"("project": {"version": "12abc"})", 12}, {R"("project": {"version": "newer"})", 2},
      {R"("project": {"version": ""})", 2},     {R"("project": {})", 2},
      {R"("optimize": {})", 2},
      // Too large for an int: a version far ahead, so the newer-version warning is given.
      {R"("project": {"version": "99999999999999999999"})", std::numeric_limits<int>::max()},
      {R"("project": {"version": "-99999999999999999999"})", 2},
  };
  for (const auto& [group, expected] : cases) {
    writeFile(dir.file("v.zvproj"), R"({"data": [], )" + group + "}");
    // A new Project for each case, so that a result of 2 cannot be left over from the case before.
    Project project;
    ASSERT_TRUE(project.load(dir.file("v.zvproj"))) << group;
    EXPECT_EQ(project.get_version(), expected) << group;
  }
  // A version that is no number is read as 2, and said so.
  {
    test::LogCapture log;
    writeFile(dir.file("v.zvproj"), R"({"data": [], "project": {"version": "newer"}})");
    Project project;
    ASSERT_TRUE(project.load(dir.file("v.zvproj")));
    EXPECT_EQ(log.warnings(),
              std::vector<std::string>{"The project file's version \"newer\" is not a whole number; it is read as version 2"});
  }
  // A later file without a version does not inherit the previous one's.
  Project project;
  writeFile(dir.file("a.zvproj"), R"({"data": [], "project": {"version": "3"}})");
  writeFile(dir.file("b.zvproj"), R"({"data": []})");
  // The first load sets the version to 3; without a reset in the second load the check below would
  // still see 3.
  ASSERT_TRUE(project.load(dir.file("a.zvproj")));
  ASSERT_TRUE(project.load(dir.file("b.zvproj")));
  EXPECT_EQ(project.get_version(), 2);
}
