/*
 * Runs the project conversion and seed commands as a user would, in a temporary folder where files
 * are involved, and checks exit status, messages and files. `saveSampleProject` writes the same
 * project in either file form, and conversions are judged by comparing their result with a project
 * saved directly. The seed conversion is also called in-process, since the command prints nothing
 * that would show the number it used.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Project/Project.h"
#include "zorvane/RandomSeed.h"
#include "Support/TestSupport.h"
#include "Common/ZorvaneUtils.h"

using namespace zorvane;
using namespace zorvane::test;

namespace {

//! A two-domain project whose subjects share one column set and whose settings are
//! all non-empty, so that it passes through both file forms unchanged.
void saveSampleProject(const std::string& path) {
  Project project;
  project.set_domain_names({"femur", "pelvis"});
  std::vector<std::shared_ptr<Subject>> subjects;
  for (int i = 0; i < 3; i++) {
    std::string n = std::to_string(i);
    auto subject = std::make_shared<Subject>();
    subject->set_display_name("case" + n);
    subject->set_notes("note " + n);
    subject->set_original_filenames({"f" + n + ".vtk", "p" + n + ".nrrd"});
    subject->set_number_of_domains(2);
    subject->set_groomed_filenames({"gf" + n + ".vtk", "gp" + n + ".vtk"});
    // Scaled identities with a translation: the reader refuses transforms that flatten shapes.
    std::vector<double> femur(16, 0.0), pelvis(16, 0.0);
    // Steps of 5 visit 0, 5, 10 and 15, the diagonal of a 4x4 matrix stored as 16 values.
    for (int k = 0; k < 16; k += 5) {
      // Gives 1, 1.125 and 1.25 for the three subjects. These are exact in binary, so rounding
      // cannot disturb the comparison of files.
      femur[k] = 1.0 + 0.125 * i;
      pelvis[k] = -1.5;
    }
    femur[3] = 0.25 * i;
    subject->set_groomed_transforms({femur, pelvis});
    // The subjects get R, L, R, so the group column holds more than one value.
    subject->set_group_values(StringMap{{"side", i % 2 ? "L" : "R"}});
    subjects.push_back(subject);
  }
  project.set_subjects(subjects);
  // Grooming settings are kept per domain and differ between the two, so a conversion that mixed
  // them up would show. The optimize settings belong to no domain.
  project.set_parameters("groom", Parameters(StringMap{{"smooth", "true"}}), "femur");
  project.set_parameters("groom", Parameters(StringMap{{"smooth", "false"}, {"iterations", "3"}}), "pelvis");
  project.set_parameters("optimize", Parameters(StringMap{{"number_of_particles", "64"}}));
  project.new_landmark(1);
  project.save(path);
}

}  // namespace

// Shows the order of the checks: input name, input extension, output name, output extension, and
// only then whether the input exists. `a.XLSX` is absent from the folder, yet the complaint is
// about the output; this also shows that the extension's case is ignored. The last case spells the
// command without its dash.
TEST(ProjectCommands, ConvertProjectRefusals) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"convert-project"}, "No input file specified, must pass `--name <filename>`\n"},
      {{"convert-project", "--output", "b.zvproj"}, "No input file specified, must pass `--name <filename>`\n"},
      // The input is tested before the missing output.
      {{"convert-project", "--name", "a.json"}, "Input project file must be either .xlsx or .zvproj\n"},
      {{"convert-project", "--name", "a.XLSX"}, "No output file specified, must pass `--output <filename>`\n"},
      {{"convert-project", "--name", "a.zvproj", "--output", "b.csv"},
       "Output project file must be either .xlsx or .zvproj\n"},
      {{"convertproject", "--name", "missing.xlsx", "--output", "b.zvproj"},
       "Error: Project file does not exist: missing.xlsx\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    auto result = runZorvane(c.args, dir.path());
    EXPECT_EQ(result.status, 1) << c.args.back();
    EXPECT_EQ(result.err, c.err) << c.args.back();
    EXPECT_EQ(result.out, "");
  }
  // The folder is shared by all the cases, so this one check covers each refusal that named
  // `b.zvproj` as its output.
  EXPECT_FALSE(ZorvaneUtils::exists(dir.file("b.zvproj")));
}

TEST(ProjectCommands, ConvertProjectBothWays) {
  TempDir dir;
  // The reference is written straight from memory, without a conversion, so it is what both
  // directions are measured against.
  saveSampleProject(dir.file("reference.zvproj"));
  saveSampleProject(dir.file("a.XLSX"));

  auto toJson = runZorvane({"convert-project", "--name", "a.XLSX", "--output", "b.zvproj"}, dir.path());
  ASSERT_EQ(toJson.status, 0) << toJson.err;
  EXPECT_EQ(toJson.out + toJson.err, "");
  // The whole file text must match, so a lost setting, a changed number or a different order fails
  // the test.
  EXPECT_EQ(readFile(dir.file("b.zvproj")), readFile(dir.file("reference.zvproj")));

  // Takes the converted project back through a sheet and out again, so a loss in either direction
  // shows up in `d.zvproj`.
  auto toSheet = runZorvane({"convert-project", "--name", "b.zvproj", "--output", "c.xlsx"}, dir.path());
  ASSERT_EQ(toSheet.status, 0) << toSheet.err;
  auto back = runZorvane({"convert-project", "--name", "c.xlsx", "--output", "d.zvproj"}, dir.path());
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(readFile(dir.file("d.zvproj")), readFile(dir.file("reference.zvproj")));

  // The same file as input and output is rewritten in its own form.
  auto same = runZorvane({"convert-project", "--name", "c.xlsx", "--output", "c.xlsx"}, dir.path());
  ASSERT_EQ(same.status, 0) << same.err;
  Project reloaded;
  // Loading the file in-process proves that writing over the input left a readable project.
  reloaded.load(dir.file("c.xlsx"));
  EXPECT_EQ(reloaded.get_number_of_subjects(), 3);
}

TEST(ProjectCommands, ConvertProjectReportsWriteFailure) {
  TempDir dir;
  saveSampleProject(dir.file("a.zvproj"));
  // The folder `no/such` does not exist, so the input loads but the output cannot be opened. The
  // message quotes the path as it was given.
  auto result = runZorvane({"convert-project", "--name", "a.zvproj", "--output", "no/such/b.xlsx"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: Unable to open no/such/b.xlsx for writing\n");
}

// Seeds are reduced to their low 32 bits: -1 becomes 4294967295, 4294967296 becomes 0, and
// 4294967338, which is 4294967296 + 42, becomes 42.
TEST(ProjectCommands, SeedValueTexts) {
  EXPECT_EQ(seed_from_option_text("42"), 42u);
  EXPECT_EQ(seed_from_option_text("-1"), 4294967295u);
  EXPECT_EQ(seed_from_option_text("4294967296"), 0u);
  EXPECT_EQ(seed_from_option_text("4294967338"), 42u);
  // The clock default keeps its low 32 bits instead of overflowing to 0.
  const int64_t count = 1734427266123456789;
  EXPECT_EQ(seed_from_option_text(std::to_string(count)), static_cast<uint32_t>(count));
  EXPECT_NE(seed_from_option_text(std::to_string(count)), 0u);
  // The clock count needs more than 32 bits, so the reduction above really applies to the default
  // seed.
  EXPECT_GT(seed_clock_count(), int64_t(1) << 32);
}

TEST(ProjectCommands, SeedCommand) {
  // Covers a negative value, no value at all, and a repeated command word, which is tolerated.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"seed", "--value", "42"}, {"seed", "--value", "-1"}, {"seed"}, {"seed", "seed", "--value", "7"}}) {
    auto result = runZorvane(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out + result.err, "");
  }
  // Text that is not a number is an option error, hence status 2 and not 1.
  EXPECT_EQ(runZorvane({"seed", "--value", "many"}).status, 2);
}

// A project nested thousands of levels deep is refused before its tree is built.
TEST(ProjectCommands, ConvertProjectRefusesDeepNesting) {
  TempDir dir;
  // Builds an object holding 20000 arrays, one inside the other, far past the limit of 256 levels.
  // The brackets are balanced, so the nesting and not broken syntax is the reason for the refusal.
  writeFile(dir.file("deep.zvproj"), R"({"data": )" + std::string(20000, '[') + std::string(20000, ']') + "}");
  auto result = runZorvane({"convert-project", "--name", "deep.zvproj", "--output", "out.xlsx"}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "Error: The project file nests arrays and objects deeper than 256 levels\n");
  EXPECT_FALSE(ZorvaneUtils::exists(dir.file("out.xlsx")));
}
