/*
 * Runs the offline analysis on small generated studies and compares the JSON document, and the
 * meshes and particle files beside it, with expected names and numbers. The numeric checks rest on
 * a PCA computed separately with Eigen from the study's world particles, so an error in the model
 * cannot confirm itself. Successful runs mostly go through the fixture's run(), which makes the
 * folder, keeps the raw text and returns the parsed document. Tests of refusals call Analyze
 * directly, match the exception text and then look at the folder for files that should not be
 * there. Their relative output paths count on the study folder being the working directory.
 */
#include <gtest/gtest.h>

#include <Eigen/Eigenvalues>
#include <boost/filesystem.hpp>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Analyze/Analyze.h"
#include "AnalysisFixture.h"
#include "Support/ExceptionText.h"

using namespace zorvane;
using namespace zorvane::test;
using json = nlohmann::ordered_json;
namespace fs = boost::filesystem;

namespace {

//! The population's PCA computed here: eigenvalues ascending (as stored) and the
//! eigenvector of the largest one in particle space.
struct IndependentPca {
  // X holds one shape per column and one particle coordinate per row. The solver works on the
  // small shapes-by-shapes matrix instead of the full covariance; both have the same non-zero
  // eigenvalues.
  explicit IndependentPca(const Eigen::MatrixXd& X) {
    mean = X.rowwise().mean();
    const Eigen::MatrixXd centred = X.colwise() - mean;
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(centred.transpose() * centred / (X.cols() - 1));
    values = solver.eigenvalues();
    // Multiplying by the centred data carries the small matrix's eigenvector into particle space.
    // Eigen sorts eigenvalues in increasing order, so the last column belongs to the largest. The
    // product is not of unit length, hence the normalisation that follows.
    top = centred * solver.eigenvectors().col(X.cols() - 1);
    top.normalize();
  }
  Eigen::VectorXd mean;
  Eigen::VectorXd values;
  Eigen::VectorXd top;
};

// Returns the names in document order, which ordered_json keeps when parsing. Comparing the result
// with a list therefore checks the order of the keys as well as their presence.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> names;
  for (const auto& item : object.items()) names.push_back(item.key());
  return names;
}

// A newline at the end of the text adds no empty last line, so the size of the result is the
// number of written lines; empty text gives none.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

}  // namespace

// Adds to the analysis fixture one way to run and read back a document. Tests that expect a
// refusal skip run(), because it creates the output folder and parses a document that would not
// exist.
class OfflineAnalysis : public AnalysisFixture {
 protected:
  //! Runs the analysis into a fresh folder `name` of the study folder; returns the document.
  json run(Analyze& analyze, const std::string& name, float range = 3.0f, float steps = 21.0f) {
    // The analysis refuses a folder that does not exist, so it has to be made here. An existing
    // folder is accepted too, which lets a test run twice into the same one.
    fs::create_directories(dir.file(name));
    analyze.run_offline_analysis(dir.file(name + "/analysis.json"), range, steps);
    text = readFile(dir.file(name + "/analysis.json"));
    return json::parse(text);
  }

  // Takes a path relative to the study folder and is also true for a folder of that name, not just
  // for a file.
  bool written(const std::string& name) const { return fs::exists(dir.file(name)); }

  // Raw document of the latest run(), replaced by the next one. It serves checks that parsing
  // would lose, such as indentation or 0.0 against 0.
  std::string text;
};

// Walks through the whole document of one run with six shapes in three groups. Six centred shapes
// leave at most five directions of variation, so there are six eigenvalues but five modes.
TEST_F(OfflineAnalysis, DocumentHoldsTheModelAndNamesTheFilesBesideIt) {
  AnalysisStudy s;
  s.subjects = 6;
  s.groups = {"a", "b", "c", "a", "b", "c"};
  Analyze analyze(study(s));
  // The run computes its statistics over every shape, whatever was selected before.
  ASSERT_TRUE(analyze.set_group_selection("group", "a", "b"));
  const json doc = run(analyze, "out");
  // Built from all six shapes. If the selection of groups a and b made above still limited the
  // run, the mean and the eigenvalues below would differ.
  const IndependentPca pca(studyWorldMatrix(s));

  EXPECT_EQ(keys(doc), (std::vector<std::string>{"number_of_modes", "domains", "mean", "eigen_vectors", "eigen_values",
                                                 "modes", "charts", "reconstructed_samples", "groups",
                                                 "good_bad_angles"}));
  // rfind with position 0 can match only at the start, so this is a prefix test. It fixes the
  // four-space indentation, which the parsed document no longer shows.
  EXPECT_EQ(text.rfind("{\n    \"number_of_modes\": 5,\n    \"domains\": [\n        \"domain0\"\n    ],", 0), 0u);
  EXPECT_EQ(text.back(), '}');

  EXPECT_EQ(doc["mean"], json::parse(R"({"meshes": ["mean_shape_0.vtk"], "particle_files": ["mean_shape_0.pts"]})"));
  std::vector<double> mean_read;
  for (const std::string& line : linesOf(readFile(dir.file("out/mean_shape_0.pts")))) {
    // regex_match has to cover the whole line, and \S cannot match a blank, so exactly four spaces
    // must stand between the three coordinates and none at either end.
    ASSERT_TRUE(std::regex_match(line, std::regex("\\S+    \\S+    \\S+"))) << line;
    std::istringstream values(line);
    double v;
    while (values >> v) mean_read.push_back(v);
  }
  // 64 particles with three coordinates each.
  ASSERT_EQ(mean_read.size(), 192u);
  for (size_t i = 0; i < mean_read.size(); i++) {
    EXPECT_NEAR(mean_read[i], pca.mean[static_cast<Eigen::Index>(i)], 1e-5 * 13) << i;  // six significant digits
  }
  const std::string mesh = readFile(dir.file("out/mean_shape_0.vtk"));
  EXPECT_EQ(mesh.rfind("# vtk DataFile Version 4.2\n", 0), 0u);
  // The third line of a legacy VTK file states whether its data is text or binary.
  EXPECT_EQ(linesOf(mesh).at(2), "ASCII");

  // Eigenvalues as stored (ascending), eigenvectors from the largest down, without column 0.
  const json& values = doc["eigen_values"];
  ASSERT_EQ(values.size(), 6u);
  // Tolerances below scale with this value, since the smallest eigenvalue is zero apart from
  // rounding and a tolerance relative to itself would be meaningless.
  const double largest = pca.values[5];
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(values[i].get<double>(), pca.values[i], 1e-6 * largest) << i;
  }
  const json& vectors = doc["eigen_vectors"];
  // The vectors lie one after another in a flat array, 192 numbers per mode, so the first 192
  // belong to the largest eigenvalue.
  ASSERT_EQ(vectors.size(), 5u * 192u);
  Eigen::VectorXd first(192);
  for (int r = 0; r < 192; r++) first[r] = vectors[r].get<double>();
  // An eigenvector is defined only up to its sign, so either direction is accepted. For two unit
  // vectors a product of 1 or -1 means that they lie on the same line.
  EXPECT_NEAR(std::abs(first.dot(pca.top)), 1.0, 1e-6);

  const json& modes = doc["modes"];
  ASSERT_EQ(modes.size(), 5u);
  double sum = 0;
  // Leaves out values[0], the one that centring makes zero, so that the percentages refer to the
  // five modes that are listed.
  for (int j = 5; j >= 1; j--) sum += pca.values[j];
  double cumulative = 0;
  // The positions as they appear in file names. A range of 3 with 21 steps gives ten positions on
  // each side, 3 / 10 = 0.3 apart; the middle one, the mean itself, is not listed.
  const std::vector<std::string> texts = {"0.3", "0.6", "0.9", "1.2", "1.5", "1.8", "2.1", "2.4", "2.7", "3"};
  for (int k = 0; k < 5; k++) {
    const json& mode = modes[k];
    const double v = pca.values[5 - k];
    cumulative += v;
    EXPECT_EQ(keys(mode), (std::vector<std::string>{"mode", "eigen_value", "explained_variance",
                                                    "cumulative_explained_variance", "pca_values"}));
    EXPECT_EQ(mode["mode"], k + 1);
    EXPECT_NEAR(mode["eigen_value"].get<double>(), v, 1e-6 * largest);
    EXPECT_NEAR(mode["explained_variance"].get<double>(), v / sum * 100, 1e-6 * 100) << k;
    EXPECT_NEAR(mode["cumulative_explained_variance"].get<double>(), cumulative / sum * 100, 1e-6 * 100) << k;

    const json& steps = mode["pca_values"];
    ASSERT_EQ(steps.size(), 20u);
    // This is the float 0.3 widened to double. Computing the step in double would give -0.3 and
    // fail the exact comparison.
    EXPECT_EQ(steps[0]["pca_value"].get<double>(), -0.30000001192092896);
    for (size_t i = 0; i < 10; i++) {
      for (int side = 0; side < 2; side++) {
        // Entries alternate minus and plus, moving outwards: indices 0 and 1 are -0.3 and 0.3,
        // indices 4 and 5 are -0.9 and 0.9.
        const json& step = steps[2 * i + side];
        const double t = (side == 0 ? -1.0 : 1.0) * static_cast<double>(i + 1) * static_cast<double>(0.3f);
        EXPECT_EQ(step["pca_value"].get<double>(), t);
        // The offset is the position times the standard deviation, the square root of the
        // eigenvalue. Rounding can push a tiny eigenvalue below zero, where the root would be NaN,
        // so it is clamped first.
        EXPECT_NEAR(step["lambda"].get<double>(), t * std::sqrt(std::max(0.0, v)), 1e-6 * std::sqrt(largest));
        const std::string base = "pca_mode_" + std::to_string(k + 1) + "_domain_0_" + (side == 0 ? "minus" : "plus") +
                                 "_" + texts[i];
        EXPECT_EQ(step["meshes"], json::array({base + ".vtk"}));
        EXPECT_EQ(step["particles"], json::array({base + ".pts"}));
        EXPECT_TRUE(written("out/" + base + ".vtk") && written("out/" + base + ".pts")) << base;
      }
    }
  }
  EXPECT_NEAR(modes[4]["cumulative_explained_variance"].get<double>(), 100.0, 1e-9);

  const json& charts = doc["charts"];
  ASSERT_EQ(charts.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> titles = {
      {"Compactness", "Explained Variance"}, {"Generalization", "Generalization"}, {"Specificity", "Specificity"}};
  for (size_t c = 0; c < 3; c++) {
    EXPECT_EQ(keys(charts[c]), (std::vector<std::string>{"title", "type", "x_label", "y_label", "x", "y"}));
    EXPECT_EQ(charts[c]["title"], titles[c].first);
    EXPECT_EQ(charts[c]["type"], "line");
    EXPECT_EQ(charts[c]["x_label"], "Number of Modes");
    EXPECT_EQ(charts[c]["y_label"], titles[c].second);
    EXPECT_EQ(charts[c]["x"], json::parse("[1, 2, 3, 4, 5]"));
    EXPECT_EQ(charts[c]["y"].size(), 5u);
  }

  ASSERT_EQ(doc["reconstructed_samples"].size(), 6u);
  for (int i = 0; i < 6; i++) {
    const std::string name = "sample_" + std::to_string(i) + "_0.vtk";
    EXPECT_EQ(doc["reconstructed_samples"][i], json::array({name}));
    EXPECT_TRUE(written("out/" + name)) << name;
  }

  const json& groups = doc["groups"];
  ASSERT_EQ(groups.size(), 3u);
  // Three distinct values give three unordered pairs; b against a is not listed again.
  const std::vector<std::pair<std::string, std::string>> pairs = {{"a", "b"}, {"a", "c"}, {"b", "c"}};
  for (size_t g = 0; g < 3; g++) {
    EXPECT_EQ(keys(groups[g]), (std::vector<std::string>{"name", "group1", "group2", "values"}));
    EXPECT_EQ(groups[g]["name"], "group");
    EXPECT_EQ(groups[g]["group1"], pairs[g].first);
    EXPECT_EQ(groups[g]["group2"], pairs[g].second);
    ASSERT_EQ(groups[g]["values"].size(), 11u);
    for (int r = 0; r <= 10; r++) {
      const json& value = groups[g]["values"][r];
      // Exact equality requires each ratio to come from a division. Adding 0.1 three times gives
      // 0.30000000000000004, which is not 3 / 10.0.
      EXPECT_EQ(value["ratio"].get<double>(), r / 10.0);
      // After the field name and the two values come the index of the ratio, 0 to 10, and then the
      // domain.
      const std::string base = "group_group_" + pairs[g].first + "_" + pairs[g].second + "_" + std::to_string(r) + "_0";
      EXPECT_EQ(value["meshes"], json::array({base + ".vtk"}));
      EXPECT_EQ(value["particles"], json::array({base + ".pts"}));
      EXPECT_TRUE(written("out/" + base + ".vtk") && written("out/" + base + ".pts")) << base;
    }
  }
  // Whole ratios keep their decimal point. The parsed value would compare equal to a plain 0, so
  // the raw text is searched.
  EXPECT_NE(text.find("\"ratio\": 0.0,"), std::string::npos);

  ASSERT_EQ(doc["good_bad_angles"].size(), 1u);
  ASSERT_EQ(doc["good_bad_angles"][0].size(), 64u);
  for (const json& angle : doc["good_bad_angles"][0]) {
    const double a = angle.get<double>();
    // Angles are stored rounded to two decimals. Rounding a stored value again must give the very
    // same double.
    EXPECT_EQ(a, std::round(a * 100) / 100);
    EXPECT_GE(a, 0.0);
  }
}

// Two shapes leave a single mode, so the positions can be followed by hand. Half the step count,
// rounded down, is the number of positions on each side: 1 gives none, 2 gives one and 201 gives a
// hundred.
TEST_F(OfflineAnalysis, StepsAndRangeSetThePositionsAlongEachMode) {
  AnalysisStudy s;
  s.subjects = 2;
  Analyze analyze(study(s));

  const json one = run(analyze, "one", 3.0f, 1.0f);
  EXPECT_EQ(one["number_of_modes"], 1);
  ASSERT_EQ(one["modes"].size(), 1u);
  // With a single mode the share is a value divided by itself, so exactly 100 can be asked for.
  EXPECT_EQ(one["modes"][0]["cumulative_explained_variance"].get<double>(), 100.0);
  EXPECT_EQ(one["modes"][0]["pca_values"], json::array());
  EXPECT_EQ(one["eigen_vectors"].size(), 192u);
  EXPECT_EQ(one["eigen_values"].size(), 2u);
  EXPECT_EQ(one["groups"], json::array());
  for (const auto& name : folderEntries(dir.file("one"))) {
    EXPECT_EQ(name.find("pca_mode"), std::string::npos) << name;
  }

  const json two = run(analyze, "two", 3.0f, 2.0f);
  const json& ends = two["modes"][0]["pca_values"];
  ASSERT_EQ(ends.size(), 2u);
  // With one position on each side the spacing is the whole range, so the two entries sit at its
  // ends.
  EXPECT_EQ(ends[0]["pca_value"].get<double>(), -3.0);
  EXPECT_EQ(ends[1]["pca_value"].get<double>(), 3.0);
  EXPECT_EQ(ends[1]["meshes"], json::array({"pca_mode_1_domain_0_plus_3.vtk"}));

  // Steps 34 and 35 (1.02 and 1.05) both read "1": same names, listed twice.
  const json fine = run(analyze, "fine", 3.0f, 201.0f);
  const json& steps = fine["modes"][0]["pca_values"];
  ASSERT_EQ(steps.size(), 200u);
  // The index counts from 0 and minus entries come first, so 2 * 33 is step 34 on the minus side,
  // at -1.02. The names fit two significant digits: 1.02 becomes 1 while 0.99 stays as it is.
  EXPECT_EQ(steps[2 * 33]["meshes"], json::array({"pca_mode_1_domain_0_minus_1.vtk"}));
  EXPECT_EQ(steps[2 * 34]["meshes"], json::array({"pca_mode_1_domain_0_minus_1.vtk"}));
  EXPECT_EQ(steps[2 * 32]["meshes"], json::array({"pca_mode_1_domain_0_minus_0.99.vtk"}));
}

// Group values go into file names, so separators and control characters in them must not lead to
// another folder or an unusable name.
TEST_F(OfflineAnalysis, GroupValuesBecomeSafeFileNameParts) {
  struct Case {
    std::vector<std::string> groups;
    std::string group1, group2;
    std::string first_mesh;  // empty: no group pair
  };
  // In the last case both backslashes and the tab turn into underscores while the dots stay. The
  // double underscore before the a is the replaced tab followed by the separator. That value also
  // comes first in the pair although the first subject has a, which fits sorted order. One
  // distinct value gives no pair.
  const std::vector<Case> cases = {
      {{"a", "a", "a"}, "", "", ""},
      {{"a", "x/y", "a"}, "a", "x/y", "group_group_a_x_y_0_0.vtk"},
      {{"a", "..\\..\\z\t", "a"}, "..\\..\\z\t", "a", "group_group_.._.._z__a_0_0.vtk"},
  };
  for (size_t c = 0; c < cases.size(); c++) {
    const std::string folder = dir.file("case" + std::to_string(c));
    fs::create_directories(folder);
    AnalysisStudy s;
    s.subjects = 3;
    s.groups = cases[c].groups;
    auto project = makeAnalysisProject(folder, s);
    // The output path below is relative, so the working directory has to be this case's folder.
    // The setting holds for the whole process and is changed again by the next case.
    fs::current_path(folder);
    Analyze analyze(project);
    fs::create_directories("out");
    // Listed after out is created, so that the folder itself does not count as a difference.
    const auto before = folderEntries(folder);
    analyze.run_offline_analysis("out/analysis.json", 3.0f, 1.0f);
    EXPECT_EQ(folderEntries(folder), before) << "nothing is written outside out/";
    const json doc = json::parse(readFile(folder + "/out/analysis.json"));
    if (cases[c].first_mesh.empty()) {
      EXPECT_EQ(doc["groups"], json::array()) << c;
      continue;
    }
    ASSERT_EQ(doc["groups"].size(), 1u) << c;
    const json& group = doc["groups"][0];
    // The document keeps the values as they are; only the file names change.
    EXPECT_EQ(group["group1"], cases[c].group1);
    EXPECT_EQ(group["group2"], cases[c].group2);
    EXPECT_EQ(group["values"][0]["meshes"][0], cases[c].first_mesh) << c;
    EXPECT_TRUE(fs::exists(folder + "/out/" + cases[c].first_mesh)) << c;
  }
}

// Lists that name files hold one entry per domain, in domain order, and the domain index ends each
// file name except after the position of a mode.
TEST_F(OfflineAnalysis, TwoDomainsGiveFilesPerDomain) {
  AnalysisStudy s;
  s.subjects = 3;
  s.domains = 2;
  Analyze analyze(study(s));
  const json doc = run(analyze, "out", 3.0f, 2.0f);
  EXPECT_EQ(doc["domains"], json::parse(R"(["domain0", "domain1"])"));
  EXPECT_EQ(doc["mean"]["meshes"], json::parse(R"(["mean_shape_0.vtk", "mean_shape_1.vtk"])"));
  EXPECT_EQ(doc["modes"][1]["pca_values"][0]["particles"],
            json::parse(R"(["pca_mode_2_domain_0_minus_3.pts", "pca_mode_2_domain_1_minus_3.pts"])"));
  EXPECT_EQ(doc["reconstructed_samples"][2], json::parse(R"(["sample_2_0.vtk", "sample_2_1.vtk"])"));
  // Three shapes give two modes, and each vector spans both domains: 2 * 64 * 3 = 384 numbers.
  EXPECT_EQ(doc["eigen_vectors"].size(), 2u * 384u);
  ASSERT_EQ(doc["good_bad_angles"].size(), 2u);
  EXPECT_EQ(doc["good_bad_angles"][1].size(), 64u);
  // Domain 1's mean particles are its own 64.
  EXPECT_EQ(linesOf(readFile(dir.file("out/mean_shape_1.pts"))).size(), 64u);
}

// Each block provokes a different refusal and checks what is left on disk. The folder listings
// matter as much as the messages, since a late refusal could leave meshes behind.
TEST_F(OfflineAnalysis, RefusalsWriteNoDocument) {
  {
    AnalysisStudy s;
    s.particle_files = false;
    Analyze analyze(study(s));
    fs::create_directories(dir.file("out"));
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { analyze.run_offline_analysis("out/a.json", 3.0f, 21.0f); }),
              "Project has not been optimized, please run optimize first");
    EXPECT_TRUE(folderEntries(dir.file("out")).empty());
  }

  Analyze analyze(study(AnalysisStudy()));
  // Comparing the listing afterwards shows that the missing folder was not created on the way.
  const auto before = folderEntries(dir.path());
  const std::string missing = dir.file("missing/a.json");
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { analyze.run_offline_analysis(missing, 3.0f, 21.0f); }),
            "Unable to open " + missing + " for writing");
  EXPECT_EQ(folderEntries(dir.path()), before);

  // A folder given as the document is refused before the mode meshes would fill it.
  fs::create_directories(dir.file("folder"));
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { analyze.run_offline_analysis("folder", 3.0f, 21.0f); }),
            "The output file folder is a folder");
  EXPECT_TRUE(folderEntries(dir.file("folder")).empty());

  // A particle file that cannot be written fails the run (here a folder stands in its way).
  fs::create_directories(dir.file("blocked/mean_shape_0.pts"));
  EXPECT_EQ(exceptionText<std::runtime_error>([&] { analyze.run_offline_analysis("blocked/a.json", 3.0f, 21.0f); }),
            "Unable to open blocked/mean_shape_0.pts for writing");
  EXPECT_FALSE(written("blocked/a.json"));
}

// The files of a run are one set: a run that fails on its last files (a folder in the way
// of a subject's mesh) leaves every file of the earlier analysis as it was, the document
// and the mean shape written first alike, and none of its own.
TEST_F(OfflineAnalysis, ARunThatFailsKeepsTheEarlierAnalysisWhole) {
  Analyze analyze(study(AnalysisStudy()));
  run(analyze, "out", 3.0f, 3.0f);
  const std::vector<std::string> earlier = folderEntries(dir.file("out"));
  // The same study would produce the same content again, so the files are given marker text. Only
  // then can a file that was left alone be told from one that was rewritten.
  for (const std::string name : {"analysis.json", "mean_shape_0.vtk", "mean_shape_0.pts", "sample_0_0.vtk"}) {
    writeFile(dir.file("out/" + name), "earlier " + name);
  }
  fs::remove(dir.file("out/sample_3_0.vtk"));
  // The folder takes the name of the file just removed, so the listing of names still equals the
  // earlier one and can be compared after the failure.
  fs::create_directories(dir.file("out/sample_3_0.vtk"));

  EXPECT_EQ(exceptionText<std::invalid_argument>(
                [&] { analyze.run_offline_analysis(dir.file("out/analysis.json"), 3.0f, 3.0f); }),
            "Failed to write mesh to " + dir.file("out/sample_3_0.vtk"));
  for (const std::string name : {"analysis.json", "mean_shape_0.vtk", "mean_shape_0.pts", "sample_0_0.vtk"}) {
    EXPECT_EQ(readFile(dir.file("out/" + name)), "earlier " + name);
  }
  EXPECT_EQ(folderEntries(dir.file("out")), earlier);
  fs::remove(dir.file("out/sample_3_0.vtk"));
  // A failed run must not leave hidden entries in the output folder either.
  EXPECT_TRUE(hiddenEntriesBelow(dir.file("out")).empty());

  // Once the way is free the next run replaces them all.
  run(analyze, "out", 3.0f, 3.0f);
  EXPECT_NE(readFile(dir.file("out/mean_shape_0.vtk")), "earlier mean_shape_0.vtk");
  EXPECT_TRUE(written("out/sample_3_0.vtk"));
}

// A byte of 0xff never occurs in UTF-8, and the JSON library throws when asked to write such a
// string. The failure must come before the old document is touched.
TEST_F(OfflineAnalysis, TextThatIsNotUtf8LeavesTheOldDocument) {
  AnalysisStudy s;
  s.subjects = 2;
  s.groups = {"a", "\xff"};
  Analyze analyze(study(s));
  fs::create_directories(dir.file("out"));
  writeFile(dir.file("out/analysis.json"), "old");
  // exceptionText gives an empty string when nothing is thrown, so any other text means that the
  // exception was raised. The library's wording is left open.
  EXPECT_NE(exceptionText<nlohmann::json::exception>(
                [&] { analyze.run_offline_analysis(dir.file("out/analysis.json"), 3.0f, 1.0f); }),
            "");
  EXPECT_EQ(readFile(dir.file("out/analysis.json")), "old");
}

TEST_F(OfflineAnalysis, InputsThatCannotBeAnalysedAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* what;
    std::function<void()> spoil;  // changes the study's files before the analysis loads them
    std::string message;
  };
  const std::vector<Case> cases = {
      {"identical shapes",
       [&] {
         // Copies the first subject's particles over the other three, local and world alike, so
         // each shape equals the mean and no variance is left to divide by.
         for (int s = 1; s < 4; s++) {
           for (const std::string kind : {"_local", "_world"}) {
             writeFile(dir.file("s" + std::to_string(s) + "_d0" + kind + ".particles"),
                       readFile(dir.file("s0_d0" + kind + ".particles")));
           }
         }
       },
       "The shapes do not vary: the total variance of the model is zero"},
      // The world particles agree: the statistics stand, and only the normal angles
      // at the very end read the short local file.
      {"a local particle file one particle short",
       [&] {
         const std::string path = dir.file("s2_d0_local.particles");
         std::string text = readFile(path);
         // Drops the last line. The search starts before the final newline and finds the one
         // ending the line before: in "a\nb\nc\n" it finds index 3, and erasing from 4 leaves
         // "a\nb\n".
         text.erase(text.rfind('\n', text.size() - 2) + 1);
         writeFile(path, text);
       },
       "Inconsistency in data, particle files must contain the same number of points"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto project = study(AnalysisStudy());
    // The order counts: study() has to write the files before they can be spoiled, and Analyze
    // must be created after that to load the spoiled ones.
    c.spoil();
    Analyze analyze(project);
    fs::create_directories(dir.file("out"));
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { analyze.run_offline_analysis("out/a.json", 3.0f, 21.0f); }),
              c.message);
    EXPECT_TRUE(folderEntries(dir.file("out")).empty());
  }

  // The project file itself as the output.
  auto project = study(AnalysisStudy());
  project->save("p.zvproj");
  const std::string saved = readFile(dir.file("p.zvproj"));
  Analyze analyze(project);
  const auto before = folderEntries(dir.path());
  // Three spellings of one file: relative, full path and with a leading dot. Comparing the strings
  // alone would miss some of them, and the message repeats the path as it was given.
  for (const std::string& output : {std::string("p.zvproj"), dir.file("p.zvproj"), std::string("./p.zvproj")}) {
    EXPECT_EQ(exceptionText<std::runtime_error>([&] { analyze.run_offline_analysis(output, 3.0f, 21.0f); }),
              "The output file " + output + " is the project file");
  }
  EXPECT_EQ(readFile(dir.file("p.zvproj")), saved);
  EXPECT_EQ(folderEntries(dir.path()), before);
}

// The range must lie above 0 and up to 100, the steps from 1 to 1000 with both ends allowed. The
// check is static, so the table needs no study.
TEST_F(OfflineAnalysis, RangeAndStepsAreBounded) {
  // NaN makes every ordered comparison false. A check that only asks whether a value is too small
  // or too large would let it pass, so it has cases of its own.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float range, steps;
    std::string message;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {3.0f, 21.0f, ""},
      {0.5f, 1.0f, ""},
      {3.0f, 1000.0f, ""},
      {100.0f, 21.0f, ""},
      {100.5f, 21.0f, "The range must be above 0 and at most 100 standard deviations, not 100.5"},
      {0.0f, 21.0f, "The range must be above 0 and at most 100 standard deviations, not 0"},
      {-1.0f, 21.0f, "The range must be above 0 and at most 100 standard deviations, not -1"},
      {inf, 21.0f, "The range must be above 0 and at most 100 standard deviations, not inf"},
      {nan, 21.0f, "The range must be above 0 and at most 100 standard deviations, not nan"},
      {3.0f, 0.0f, "The number of steps must be from 1 to 1000, not 0"},
      {3.0f, -4.0f, "The number of steps must be from 1 to 1000, not -4"},
      {3.0f, 1001.0f, "The number of steps must be from 1 to 1000, not 1001"},
      {3.0f, nan, "The number of steps must be from 1 to 1000, not nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(exceptionText<std::invalid_argument>([&] { Analyze::check_offline_analysis_options(c.range, c.steps); }),
              c.message)
        << c.range << " " << c.steps;
  }

  // The run refuses them before writing anything.
  Analyze analyze(study(AnalysisStudy()));
  fs::create_directories(dir.file("out"));
  // Calls the run itself to show that it applies the same check; the table above only covers the
  // check on its own.
  EXPECT_NE(exceptionText<std::invalid_argument>([&] { analyze.run_offline_analysis("out/a.json", 3.0f, 1e9f); }),
            "");
  EXPECT_TRUE(folderEntries(dir.file("out")).empty());
}
