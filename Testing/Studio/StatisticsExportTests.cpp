/*
 * Runs the window's statistics exports and compares the files, messages and errors they leave with
 * expected ones. Most tests load synthetic particles, choose a target with save_as, start the
 * export by action or slot, then read the files back from the test folder; the target has to be
 * chosen before the export starts. Numeric results are checked against Model, which repeats the
 * principal component analysis on the same shapes. The mesh tests at the end load a small study
 * instead and switch between analysis modes.
 */
#include <gtest/gtest.h>

#include <vtkPLYReader.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QDir>
#include <QSpinBox>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Studio/ExportHarness.h"

namespace zorvane {
namespace {

// Four particles make 12 coordinates, more than the five shapes used at most, so the number of
// modes is limited by the shapes: n - 1.
constexpr int kParticles = 4;

//! n shapes of kParticles particles: a fixed base moved along three directions with
//! weights that differ per shape, so every covariance eigenvalue is distinct.
std::vector<Eigen::VectorXd> synthetic_shapes(int n, int domains = 1) {
  // The constant seed repeats the same shapes on each call. A distribution may give other numbers
  // with another standard library, which does no harm because expectations are computed from these
  // shapes and not written as literals.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  const int length = 3 * kParticles * domains;
  Eigen::VectorXd base(length);
  for (int i = 0; i < length; i++) {
    base[i] = 10.0 * uniform(random);
  }
  std::vector<Eigen::VectorXd> shapes;
  for (int s = 0; s < n; s++) {
    Eigen::VectorXd shape = base;
    for (int i = 0; i < length; i++) {
      // Both terms grow with s: for s = 0 the sine part vanishes and the random part stays within
      // 0.7, for s = 4 they reach up to 4.8 and 3.5.
      shape[i] += (s + 1) * 0.7 * uniform(random) + 0.3 * s * s * std::sin(i + s);
    }
    shapes.push_back(shape);
  }
  return shapes;
}

//! The same model computed independently: eigenvalues of the centred shapes' Gram
//! matrix / (n - 1), largest first, with the unit eigenvectors of the covariance.
struct Model {
  // Needs at least two shapes of equal length, since the covariance divides by n - 1.
  explicit Model(const std::vector<Eigen::VectorXd>& shapes) {
    const Eigen::Index n = static_cast<Eigen::Index>(shapes.size());
    Eigen::MatrixXd X(shapes[0].size(), n);
    for (Eigen::Index s = 0; s < n; s++) {
      X.col(s) = shapes[static_cast<size_t>(s)];
    }
    mean = X.rowwise().mean();
    centred = X.colwise() - mean;
    // The n x n Gram matrix has the same nonzero eigenvalues as the much larger coordinate
    // covariance: 5 x 5 instead of 12 x 12 for five shapes.
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(centred.transpose() * centred / double(n - 1));
    // Eigen sorts eigenvalues in increasing order, so walking backwards puts the largest at index
    // 0.
    for (Eigen::Index k = n - 1; k >= 0; k--) {
      values.push_back(solver.eigenvalues()[k]);
      // Multiplying by the centred shapes turns a Gram eigenvector into a covariance eigenvector,
      // whose length is not 1 yet. The last one is only rounding noise: centred columns sum to
      // zero, so its eigenvalue is about 0. Tests must therefore compare just the first n - 1
      // vectors.
      Eigen::VectorXd vector = centred * solver.eigenvectors().col(k);
      vectors.push_back(vector.normalized());
    }
  }
  Eigen::VectorXd mean;
  // One column per shape, with the mean removed; its product with a mode vector is that shape's
  // score.
  Eigen::MatrixXd centred;
  std::vector<double> values;  // mode 0 first
  // Same order as values; the sign of each vector is arbitrary, so comparisons take absolute
  // values.
  std::vector<Eigen::VectorXd> vectors;
};

//! The numbers of a text file, in order.
std::vector<double> numbers(const std::string& file) {
  std::ifstream in(file);
  std::vector<double> values;
  // Stops at the end or at the first text that is no number; a file that cannot be opened gives an
  // empty list, not an error.
  for (double value; in >> value;) {
    values.push_back(value);
  }
  return values;
}

// The map only views the list's memory, but returning a VectorXd copies it, so a temporary list
// may be passed in.
Eigen::VectorXd vector_of(const std::vector<double>& values) {
  return Eigen::Map<const Eigen::VectorXd>(values.data(), static_cast<Eigen::Index>(values.size()));
}

// Names of the entries in a folder, subfolders included. Directory iteration has no guaranteed
// order, hence the sort before lists are compared.
std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Adds a target path that cannot be written to the export window fixture, for the tests of failing
// exports.
class StatisticsExport : public test::ExportWindowTest {
 protected:
  //! A folder path that is a regular file: nothing can be created inside it, also as root.
  std::string unwritable(const std::string& name) {
    // For "scores.csv" the result is not_a_folder/scores.csv in the test folder. The stream is a
    // temporary that closes at the end of its statement, so the blocking file exists before the
    // path is used; further calls just write it again.
    const std::string blocker = dir_.file("not_a_folder");
    std::ofstream(blocker) << "x";
    return blocker + "/" + name;
  }
};

TEST_F(StatisticsExport, EigenvaluesAndEigenvectorsMatchTheModel) {
  const auto shapes = synthetic_shapes(5);
  load_particles(shapes);
  const Model model(shapes);

  const std::string values_file = save_as("model.eval");
  trigger("actionExport_Eigenvalues");
  const auto values = lines(values_file);
  // Five shapes span four modes; the model's fifth value, about 0, has no line in the file.
  ASSERT_EQ(values.size(), 4u);
  for (size_t k = 0; k < values.size(); k++) {
    // The tolerance is scaled by the largest eigenvalue, so small modes are held to the same
    // absolute error as the first.
    EXPECT_NEAR(std::stod(values[k]), model.values[k], 1e-5 * model.values[0]) << k;
    if (k > 0) {
      EXPECT_GT(std::stod(values[k - 1]), std::stod(values[k]));
    }
  }
  EXPECT_TRUE(messages().contains(QString::fromStdString("Successfully exported eigenvalue EVAL file: " + values_file)));

  // modes.eval gives modes0.eval .. modes3.eval, a name without ".eval" is used whole.
  for (const std::string& chosen : {"modes.eval", "vec.txt"}) {
    SCOPED_TRACE(chosen);
    const std::string file = save_as(chosen);
    // "modes.eval" loses its suffix before the number is added, while "vec.txt" gives
    // vec.txt0.eval to vec.txt3.eval.
    const std::string base = chosen == "modes.eval" ? dir_.file("modes") : file;
    trigger("actionExport_Eigenvectors");
    for (int k = 0; k < 4; k++) {
      const std::string name = base + std::to_string(k) + ".eval";
      const auto rows = lines(name);
      ASSERT_EQ(rows.size(), static_cast<size_t>(kParticles)) << name;
      for (const auto& row : rows) {
        std::istringstream fields(row);
        std::string x, y, z;
        fields >> x >> y >> z;
        // Rebuilding the row pins the separator to four spaces and rules out extra text at either
        // end.
        EXPECT_EQ(row, x + "    " + y + "    " + z);
      }
      // Unit vectors along the model's mode k (the sign is the solver's choice).
      const Eigen::VectorXd vector = vector_of(numbers(name));
      EXPECT_NEAR(std::abs(vector.dot(model.vectors[static_cast<size_t>(k)])), 1.0, 1e-4) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(base + "4.eval"));
    // The message names the path as chosen, not the numbered files made from it.
    EXPECT_TRUE(messages().contains(QString::fromStdString("Successfully exported eigenvector EVAL files: " + file)));
  }
  EXPECT_TRUE(errors().isEmpty()) << errors().join("\n").toStdString();
}

TEST_F(StatisticsExport, OneShapeGivesAnEmptyEigenvalueFileAndNoEigenvectors) {
  load_particles(synthetic_shapes(1));
  const std::string values_file = save_as("one.eval");
  // Calling the slot directly does not depend on the action being enabled.
  window().on_actionExport_Eigenvalues_triggered();
  EXPECT_TRUE(std::filesystem::exists(values_file));
  EXPECT_EQ(read(values_file), "");

  save_as("vectors.eval");
  window().on_actionExport_Eigenvectors_triggered();
  // With no modes there is nothing to number, so the earlier eigenvalue file is still alone in the
  // folder.
  EXPECT_EQ(files_in(dir_.path()), std::vector<std::string>({"one.eval"}));

  // One shape has no principal components: the score table holds its header alone.
  const std::string scores_file = save_as("scores.csv");
  window().on_action_export_pca_scores_triggered();
  EXPECT_EQ(read(scores_file), "Group\n");
  EXPECT_TRUE(errors().isEmpty()) << errors().join("; ").toStdString();
  EXPECT_TRUE(messages().contains(QString::fromStdString("Saved: " + scores_file)));
}

TEST_F(StatisticsExport, ThePcaMeshExportSitsInTheExportMenuAndAnswersItsShortcut) {
  load_particles(synthetic_shapes(3));
  auto* menu = window().findChild<QMenu*>("menuExport");
  ASSERT_NE(menu, nullptr);
  auto* action = window().findChild<QAction*>("actionExport_PCA_Mesh");
  ASSERT_NE(action, nullptr);
  const QList<QAction*> entries = menu->actions();
  // indexOf gives -1 for an absent action; the next check ends the test before that index is used.
  const int at = entries.indexOf(action);
  ASSERT_GE(at, 0) << "not in the Export menu";
  // Beside the other exports of the shape model.
  EXPECT_EQ(entries.value(at - 1), window().findChild<QAction*>("actionExport_PCA_Mode_Points"));
  // Which actions are enabled when is tested with the tool modes.
  action->setEnabled(true);

  QSignalSpy triggered(action, &QAction::triggered);
  // Shortcuts reach the active window only; Xvfb runs no window manager that would make
  // it active.
  window_->activateWindow();
  QApplication::setActiveWindow(window_.get());
  // Has to be set before the key press, which may ask for a file name at once.
  test::dialogs().save_name = "";  // the save dialog is cancelled
  QTest::keyClick(window_.get(), Qt::Key_M, Qt::ControlModifier);
  // Also guards against a clash: if another active action in the window used Ctrl+M, Qt would
  // treat the shortcut as ambiguous and trigger neither.
  EXPECT_EQ(triggered.count(), 1);
}

// The writes are checked: nothing reports success for a file that was not written.
TEST_F(StatisticsExport, UnwritableFilesAreReportedWithoutSuccess) {
  load_particles(synthetic_shapes(5));
  // The action to trigger, the path given to the dialog and the exact error expected.
  struct Case {
    const char* action;
    std::string chosen;
    std::string error;
  };
  const std::string values = unwritable("values.eval");
  const std::string scores = unwritable("scores.csv");
  // The eigenvector error names the first numbered file, vectors0.eval, and not the chosen
  // vectors.eval; the single expected error also shows that modes 1 to 3 are not tried after it.
  const Case cases[] = {
      {"actionExport_Eigenvalues", values, "Unable to open " + values + " for writing"},
      {"actionExport_Eigenvectors", unwritable("vectors.eval"),
       "Unable to open " + unwritable("vectors") + "0.eval for writing"},
      {"action_export_pca_scores", scores, "Unable to open " + scores + " for writing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Comes before the new save name is set, so that nothing from the previous case carries over.
    test::dialogs().reset();
    // Messages pile up over the cases, so only the growth can be checked.
    const int before = messages().size();
    test::dialogs().save_name = QString::fromStdString(c.chosen);
    trigger(c.action);
    EXPECT_EQ(errors(), QStringList({QString::fromStdString(c.error)}));
    EXPECT_EQ(messages().size(), before + 1);  // the error line alone
    EXPECT_FALSE(messages().join("\n").contains("Success"));
    EXPECT_FALSE(messages().join("\n").contains("Saved: "));
  }
}

TEST_F(StatisticsExport, ScoresOfUngroupedShapesAreProjectionsOntoTheModes) {
  const auto shapes = synthetic_shapes(3);
  load_particles(shapes);
  const Model model(shapes);
  const std::string file = save_as("scores.csv");
  trigger("action_export_pca_scores");

  const auto rows = lines(file);
  ASSERT_EQ(rows.size(), 4u);
  // One column per shape, although three centred shapes have only two modes with variance.
  EXPECT_EQ(rows[0], "Group,P0,P1,P2");
  for (size_t s = 0; s < 3; s++) {
    SCOPED_TRACE(s);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. It must be fatal because the parsing below cuts off exactly these two characters.
    ASSERT_EQ(rows[s + 1].rfind("1,", 0), 0u) << rows[s + 1];
    std::vector<double> scores;
    std::stringstream fields(rows[s + 1].substr(2));
    for (std::string field; std::getline(fields, field, ',');) {
      scores.push_back(std::stod(field));
    }
    ASSERT_EQ(scores.size(), 3u);
    // The two modes of three shapes (the third has no variance to project on).
    for (size_t j = 0; j < 2; j++) {
      // A score is the centred shape's projection onto the unit mode vector.
      const double expected = model.centred.col(static_cast<Eigen::Index>(s)).dot(model.vectors[j]);
      // Absolute values because the mode's sign is free. The 1 in the tolerance keeps it usable
      // near zero; an expected score of 9 allows an error of 0.001.
      EXPECT_NEAR(std::abs(scores[j]), std::abs(expected), 1e-4 * (1 + std::abs(expected))) << j;
    }
  }
  EXPECT_TRUE(messages().contains(QString::fromStdString("Saved: " + file)));
}

TEST_F(StatisticsExport, ModeParticlesStepFromTheMeanToTheRange) {
  const auto shapes = synthetic_shapes(5);
  load_particles(shapes);
  const Model model(shapes);
  // A range of 2 with 20 steps gives 10 steps to each side, 0.2 standard deviations apart: 20 mode
  // files and the mean.
  window().prefs().set_pca_range(2.0f);
  window().prefs().set_pca_steps(20);
  // The spin box counts from 1 while file names count from 0, so value 1 leads to shape_mode_0.
  analysis().findChild<QSpinBox*>("pcaModeSpinBox")->setValue(1);

  std::vector<std::string> expected = {"shape_mean.particles"};
  for (const char* step : {"0.2", "0.4", "0.6", "0.8", "1", "1.2", "1.4", "1.6", "1.8", "2"}) {
    expected.push_back(std::string("shape_mode_0_minus_") + step + ".pts");
    expected.push_back(std::string("shape_mode_0_plus_") + step + ".pts");
  }
  save_as("shape.particles");
  trigger("actionExport_PCA_Mode_Points");
  auto written = files_in(dir_.path());
  auto sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(written, sorted);
  EXPECT_TRUE(messages().contains("Successfully exported PCA Mode particle files"));

  // The mean, and +-2 standard deviations along mode 0.
  const Eigen::VectorXd mean = vector_of(numbers(dir_.file("shape_mean.particles")));
  // Fatal, because the vectors can be subtracted only when their sizes agree.
  ASSERT_EQ(mean.size(), model.mean.size());
  EXPECT_LT((mean - model.mean).norm(), 1e-4 * model.mean.norm());
  const Eigen::VectorXd plus = vector_of(numbers(dir_.file("shape_mode_0_plus_2.pts")));
  const Eigen::VectorXd minus = vector_of(numbers(dir_.file("shape_mode_0_minus_2.pts")));
  const Eigen::VectorXd step = plus - mean;
  // An eigenvalue is a variance, so two standard deviations are twice its square root.
  EXPECT_NEAR(step.norm(), 2.0 * std::sqrt(model.values[0]), 1e-3 * step.norm());
  EXPECT_NEAR(std::abs(step.normalized().dot(model.vectors[0])), 1.0, 1e-4);
  // The minus file must mirror the plus file: minus - mean equals -step, which leaves about zero
  // here.
  EXPECT_LT((minus - mean + step).norm(), 1e-3 * step.norm());
  const auto first = lines(dir_.file("shape_mean.particles"));
  ASSERT_EQ(first.size(), static_cast<size_t>(kParticles));

  // 21 steps behave like 20 (half of them, truncated); one step writes only the mean.
  struct Case {
    int steps;
    size_t files;
  };
  // 21 / 2 truncates to 10, giving 1 + 2 * 10 = 21 files; 1 / 2 truncates to 0, leaving the mean
  // alone.
  for (const Case c : {Case{21, 21}, Case{1, 1}}) {
    SCOPED_TRACE(c.steps);
    // Files of the previous run would be counted too. files_in returns a finished list, so
    // removing entries inside the loop is harmless.
    for (const auto& name : files_in(dir_.path())) {
      std::filesystem::remove(dir_.file(name));
    }
    window().prefs().set_pca_steps(c.steps);
    save_as("shape.particles");
    window().on_actionExport_PCA_Mode_Points_triggered();
    EXPECT_EQ(files_in(dir_.path()).size(), c.files);
  }
}

TEST_F(StatisticsExport, TheFirstUnwritableModeFileStopsTheExport) {
  load_particles(synthetic_shapes(5));
  // Keeps the step at 0.2 with the range in use, so that the blocked name below is really one the
  // export reaches.
  window().prefs().set_pca_steps(20);
  // A folder in the place of the second file.
  std::filesystem::create_directory(dir_.file("shape_mode_0_minus_0.2.pts"));
  save_as("shape.particles");
  window().on_actionExport_PCA_Mode_Points_triggered();
  EXPECT_EQ(errors(), QStringList({QString::fromStdString("Error writing particle file: " +
                                                          dir_.file("shape_mode_0_minus_0.2.pts"))}));
  // The mean is written first, then the minus file of the first step fails; its plus partner is
  // missing, so the export ended there. The second entry is the blocking folder itself.
  EXPECT_EQ(files_in(dir_.path()), std::vector<std::string>({"shape_mean.particles", "shape_mode_0_minus_0.2.pts"}));
  EXPECT_FALSE(messages().contains("Successfully exported PCA Mode particle files"));
}

// ---- sample meshes ---------------------------------------------------------------------

class SampleMeshExport : public StatisticsExport {
 protected:
  void SetUp() override {
    StatisticsExport::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function only, so it has to be
    // checked again before the window is used.
    if (IsSkipped() || HasFatalFailure()) {
      return;
    }
    test::AnalysisStudy study;
    study.subjects = 3;
    study.particles = 32;
    load_study(study);
    analysis().initialize_mesh_warper();
    analysis().set_analysis_mode(AnalysisTool::MODE_ALL_SAMPLES_C);
    // Reads the mode back, since the sample tests would otherwise run a different branch of the
    // export.
    ASSERT_EQ(analysis().get_analysis_mode(), AnalysisTool::MODE_ALL_SAMPLES_C);
    // Clears what loading the study may have left, so the tests see only their own dialogs and
    // errors.
    test::dialogs().reset();
  }
  //! Builds the reconstructed meshes of these shapes (the others stay unbuilt).
  void reconstruct(std::vector<int> shapes) {
    for (int s : shapes) {
      // A failure here leaves only this helper; the calling test carries on.
      ASSERT_TRUE(window().session()->get_shapes()[static_cast<size_t>(s)]->get_reconstructed_meshes(true).valid());
    }
  }
};

TEST_F(SampleMeshExport, EachSampleGoesToANumberedFileInTheFormatOfItsSuffix) {
  // Builds the three meshes up front because the export does not wait for a missing one.
  reconstruct({0, 1, 2});
  const std::string vtk = save_as("mesh.vtk");
  window().on_actionExport_PCA_Mesh_triggered();
  for (int i = 0; i < 3; i++) {
    const std::string text = read(dir_.file("mesh" + std::to_string(i) + ".vtk"));
    EXPECT_EQ(text.rfind("# vtk DataFile Version 4.2", 0), 0u) << i;
  }
  EXPECT_TRUE(messages().contains(QString::fromStdString("Successfully exported PCA Mesh files: " + vtk)));

  // Stem up to the last '.', suffix from the first.
  save_as("a.b.vtk");
  window().on_actionExport_PCA_Mesh_triggered();
  // For "a.b.vtk" the stem is "a.b" and the suffix ".b.vtk", so sample 0 becomes a.b0.b.vtk.
  for (int i = 0; i < 3; i++) {
    EXPECT_TRUE(std::filesystem::exists(dir_.file("a.b" + std::to_string(i) + ".b.vtk"))) << i;
  }

  save_as("mesh.ply");
  window().on_actionExport_PCA_Mesh_triggered();
  for (int i = 0; i < 3; i++) {
    // Reading the file back with VTK's own reader shows that the suffix chose the format and not
    // just the name.
    auto reader = vtkSmartPointer<vtkPLYReader>::New();
    reader->SetFileName(dir_.file("mesh" + std::to_string(i) + ".ply").c_str());
    reader->Update();
    EXPECT_GT(reader->GetOutput()->GetNumberOfPoints(), 100) << i;
    EXPECT_GT(reader->GetOutput()->GetNumberOfPolys(), 100) << i;
  }
  EXPECT_TRUE(errors().isEmpty()) << errors().join("\n").toStdString();
}

TEST_F(SampleMeshExport, AShapeWithoutItsMeshIsReportedAndSkipped) {
  reconstruct({0, 2});
  const std::string chosen = save_as("mesh.vtk");
  window().on_actionExport_PCA_Mesh_triggered();
  // One error for shape 1, and the loop still goes on to shape 2. Numbers follow the shape's
  // index, so the gap stays: mesh0 and mesh2 without mesh1.
  EXPECT_EQ(errors(), QStringList({"Error exporting mesh: not ready yet"}));
  EXPECT_TRUE(std::filesystem::exists(dir_.file("mesh0.vtk")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("mesh1.vtk")));
  EXPECT_TRUE(std::filesystem::exists(dir_.file("mesh2.vtk")));
  // A single skipped sample is enough to hold back the success message.
  EXPECT_FALSE(messages().join("\n").contains("Successfully exported PCA Mesh"));
}

// Outside "all samples" the export writes the first shape the grid shows.
TEST_F(SampleMeshExport, OtherViewsWriteTheFirstShownMesh) {
  // Makes the groomed meshes before the mode changes, so they are not left to be built during the
  // export.
  for (const auto& shape : window().session()->get_shapes()) {
    ASSERT_TRUE(shape->get_groomed_meshes(true).valid());
  }
  analysis().set_analysis_mode(AnalysisTool::MODE_MEAN_C);
  const std::string file = save_as("first.stl");
  window().on_actionExport_PCA_Mesh_triggered();
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
  // A single mesh takes the chosen name as it is, without a sample number.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("first0.stl")));
  EXPECT_TRUE(messages().contains(QString::fromStdString("Successfully exported PCA Mesh file: " + file)));
  EXPECT_TRUE(errors().isEmpty()) << errors().join("\n").toStdString();
}

}  // namespace
}  // namespace zorvane
