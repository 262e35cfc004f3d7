/*
 * Checks the exports of particle scalars, mesh scalars, mode files, scores, eigenvalues,
 * eigenvectors and sample meshes by reading back what they wrote. Tests with a running application
 * build a small project in a temporary folder, put answers into a shared record of dialogs, run an
 * export, and compare files, log messages and the dialogs shown. The writer tests at the end need
 * no application: they take a file name and data, and report failures by exception or in their
 * result. A hook on the staged commits shows whether many files were put in place as one set.
 */
#include <gtest/gtest.h>

#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStringArray.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Durable/StagedFiles.h"
#include "Export/ExportUtils.h"
#include "Export/StatisticsExports.h"
#include "Interface/ZorvaneStudioApp.h"
#include "Mesh/Mesh.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/StudioHarness.h"
#include "Support/AnalysisProjects.h"
#include "Support/LogCapture.h"
#include "Support/PointFields.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives no lines, so a missing export shows up as a wrong line count.
// A newline at the end of the file adds no extra line.
std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

//! The fields of a CSV line, empty ones included.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> result;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, ',');) {
    result.push_back(field);
  }
  // getline() yields nothing after a trailing comma, so "a,b," would give two fields; the third,
  // empty one is added here. An empty line has no fields.
  if (!line.empty() && line.back() == ',') {
    result.push_back("");
  }
  return result;
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

//! The value of the point array `name` at (x, y, z): distinct per array and per vertex.
float fieldValue(const std::string& name, double x, double y, double z) {
  // At (1, 2, 3) the sum is 14, so "thickness" is 64 and an array of another name is 78. The value
  // is linear in the position, so a test can work it out again from the coordinates in the
  // exported line.
  const double scale = name == "thickness" ? 1.0 : 2.0;
  return static_cast<float>(50.0 + scale * (x + 2.0 * y + 3.0 * z));
}

// addShapes() must run before exportAll(), which exports whatever the session then holds. The
// input meshes and the exports share one folder and are told apart by name: inputs start with "s",
// and exports are saved under "out".
class ExportUtilsTest : public ::testing::Test {
 protected:
  //! One shape per display name. Domain d of shape s is the sphere of the analysis
  //! projects, stripped of its arrays and given the point arrays `arrays`, written into
  //! the folder as the shape's input mesh; its `particles` local particles sit on
  //! vertices. The project's features are then the arrays' names.
  void addShapes(const std::vector<std::string>& names, const std::vector<std::string>& arrays, int domains = 1,
                 int particles = 16) {
    std::vector<Particles> all(names.size());
    std::vector<std::vector<std::string>> files(names.size());
    for (size_t s = 0; s < names.size(); s++) {
      for (int d = 0; d < domains; d++) {
        auto mesh = test::analysisMesh(static_cast<int>(s), d, 12);
        // Drops the arrays the mesh came with, so the feature columns of an export are exactly
        // those the test asked for.
        mesh->GetPointData()->Initialize();
        for (const auto& array : arrays) {
          test::addFloatPointField(mesh, array, [&](double x, double y, double z) { return fieldValue(array, x, y, z); });
        }
        const std::string file = folder_.file("s" + std::to_string(s) + "_d" + std::to_string(d) + ".vtk");
        Mesh(mesh).write(file);
        files[s].push_back(file);

        Eigen::VectorXd local(3 * particles);
        // Spreads the particles over the vertices by whole steps: 100 vertices and 16 particles
        // give a step of 6 and the vertices 0, 6, ... 90. The mesh needs at least as many vertices
        // as particles, or the step is 0 and all of them land on vertex 0.
        const vtkIdType stride = mesh->GetNumberOfPoints() / particles;
        for (int p = 0; p < particles; p++) {
          // GetPoint() writes three doubles straight into the flat x, y, z vector, at the place of
          // particle p.
          mesh->GetPoint(p * stride, &local[3 * p]);
        }
        all[s].set_local_particles(d, local);
        all[s].set_world_particles(d, local);
      }
    }
    session_->update_particles(all);
    // The shapes are fetched after update_particles(), so that index s is the shape holding the
    // particles made for names[s].
    const auto shapes = session_->get_shapes();
    for (size_t s = 0; s < names.size(); s++) {
      auto subject = shapes[s]->get_subject();
      subject->set_number_of_domains(domains);
      subject->set_original_filenames(files[s]);
      subject->set_display_name(names[s]);
      shapes[s]->set_subject(subject);
    }
    // Comes last, once each subject has its files and name, so the project takes up the finished
    // subjects.
    session_->get_project()->update_subjects();
  }

  //! Runs the all-shapes export with `name` chosen in the save dialog.
  void exportAll(const std::string& name) {
    // The answers must be waiting before the export runs, because it asks for the file name
    // itself.
    test::dialogs().save_name = QString::fromStdString(name);
    test::dialogs().save_filter = "CSV files (*.csv)";
    ExportUtils::export_all_subjects_particle_scalars(&app_, session_);
  }

  //! The names of the files in the folder other than the input meshes, sorted.
  std::vector<std::string> exported() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      // rfind() with position 0 is a test for a prefix. Folders pass it as well as files.
      if (name.rfind("out", 0) == 0) {
        names.push_back(name);
      }
    }
    // The order of a directory_iterator is unspecified; sorting makes the list comparable with a
    // fixed one.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir folder_;
  ZorvaneStudioApp app_;
  // Declared after app_, from which it is initialised. Members are destroyed in reverse, so the
  // folder goes last, after the application that worked in it.
  QSharedPointer<Session> session_ = app_.session();
};

TEST_F(ExportUtilsTest, SaveFilenameAddsTheExtensionOfASingleFilterAndRemembersTheFolder) {
  const QString folder = QString::fromStdString(folder_.path());
  // An extension is added when the filter has a single pattern and the name has no suffix. With
  // "*.vtk *.ply" there is no telling which one is meant, so the name stays as typed, and ".txt"
  // is not replaced by the filter's extension.
  struct Case {
    QString chosen, selected, filter, expected;
  } cases[] = {
      {folder + "/out", "CSV files (*.csv)", "CSV files (*.csv)", folder + "/out.csv"},
      {folder + "/out", ".csv", "CSV files (*.csv)", folder + "/out.csv"},  // the caller's initial selection
      {folder + "/out.txt", "CSV files (*.csv)", "CSV files (*.csv)", folder + "/out.txt"},
      {folder + "/mesh", "Mesh files (*.vtk *.ply)", "Mesh files (*.vtk *.ply)", folder + "/mesh"},
      {folder + "/sub/out", "", "", folder + "/sub/out"},
  };
  for (const auto& c : cases) {
    // Reset in each round, so the check below can't pass on the folder remembered from the round
    // before.
    app_.prefs().set_last_directory("/elsewhere");
    test::dialogs().save_name = c.chosen;
    test::dialogs().save_filter = c.selected;
    EXPECT_EQ(ExportUtils::get_save_filename(&app_, "Caption", c.filter, ".csv").toStdString(),
              c.expected.toStdString());
    EXPECT_EQ(app_.prefs().get_last_directory().toStdString(), QFileInfo(c.expected).absolutePath().toStdString());
  }
  ASSERT_FALSE(test::dialogs().shown.empty());
  EXPECT_EQ(test::dialogs().shown[0].kind, "save file");
  EXPECT_EQ(test::dialogs().shown[0].title, "Caption");

  // Cancelled: nothing chosen and the last folder stays.
  app_.prefs().set_last_directory("/elsewhere");
  test::dialogs().save_name = "";
  EXPECT_EQ(ExportUtils::get_save_filename(&app_, "Caption", "CSV files (*.csv)", ".csv").toStdString(), "");
  EXPECT_EQ(app_.prefs().get_last_directory().toStdString(), "/elsewhere");
}

TEST_F(ExportUtilsTest, AllShapesWriteOneFilePerShapeWithTheSampledFeature) {
  addShapes({"A", "B"}, {"thickness"});
  // Created after addShapes(), so messages from building the project are not captured.
  test::LogCapture log;
  // The files of every shape are put in place as one set.
  std::vector<size_t> points;
  StagedFiles::set_stop_hook([&](size_t point) { points.push_back(point); });
  exportAll(folder_.file("out.csv"));
  // The hook holds a reference to the local `points` and is set for the whole process, so it must
  // be removed before this test ends.
  StagedFiles::set_stop_hook(nullptr);
  // A commit of n files passes the points 0 to n + 1, so two files in one commit give 0 to 3.
  // Separate commits would start again from 0.
  EXPECT_EQ(points, (std::vector<size_t>{0, 1, 2, 3}));

  EXPECT_EQ(exported(), (std::vector<std::string>{"out_A.csv", "out_B.csv"}));
  EXPECT_TRUE(contains(log.messages(), "Wrote: " + folder_.file("out_A.csv")));
  EXPECT_TRUE(contains(log.messages(), "Wrote: " + folder_.file("out_B.csv")));
  // The streamed text is evaluated only when the check fails, so errors()[0] is not read from an
  // empty list.
  EXPECT_TRUE(log.errors().empty()) << log.errors()[0];
  ASSERT_FALSE(test::dialogs().shown.empty());
  EXPECT_EQ(test::dialogs().shown[0].title, "Export All Shapes Particle Scalars");
  EXPECT_EQ(test::dialogs().shown.back().kind, "progress");
  EXPECT_EQ(test::dialogs().shown.back().text, "Exporting Scalars...");
  EXPECT_EQ(test::dialogs().progress_values, (std::vector<int>{1, 2}));

  for (const std::string name : {"out_A.csv", "out_B.csv"}) {
    const auto lines = readLines(folder_.file(name));
    // One header and 16 particles.
    ASSERT_EQ(lines.size(), 17u) << name;
    EXPECT_EQ(lines[0], "point,x,y,z,thickness");
    for (size_t k = 1; k < lines.size(); k++) {
      const auto f = fields(lines[k]);
      ASSERT_EQ(f.size(), 5u) << lines[k];
      EXPECT_EQ(f[0], std::to_string(k - 1));
      const double x = std::stod(f[1]), y = std::stod(f[2]), z = std::stod(f[3]);
      // The expected value is computed from the printed, hence rounded, coordinates, which is why
      // the tolerance is wider than a float needs.
      EXPECT_NEAR(std::stod(f[4]), fieldValue("thickness", x, y, z), 1e-2) << name << ": " << lines[k];
    }
  }
}

TEST_F(ExportUtilsTest, AProjectWithoutFeaturesWritesTheCombinedParticlesOfAllDomains) {
  addShapes({"A"}, {}, 2, 64);
  exportAll(folder_.file("out.csv"));
  const auto lines = readLines(folder_.file("out_A.csv"));
  // One header and 2 * 64 particles: the domains follow one another in a single file.
  ASSERT_EQ(lines.size(), 129u);
  EXPECT_EQ(lines[0], "point,x,y,z");
  const Eigen::VectorXd points = session_->get_shapes()[0]->get_local_correspondence_points();
  for (size_t k = 1; k < lines.size(); k++) {
    const auto f = fields(lines[k]);
    ASSERT_EQ(f.size(), 4u) << lines[k];
    EXPECT_EQ(f[0], std::to_string(k - 1));
    for (int c = 0; c < 3; c++) {
      EXPECT_NEAR(std::stod(f[static_cast<size_t>(c) + 1]), points[3 * static_cast<int>(k - 1) + c], 1e-4);
    }
  }
}

TEST_F(ExportUtilsTest, DisplayNamesBecomeSafeAndDistinctFileNames) {
  // The empty name of shape 0 becomes its index, a slash becomes an underscore, and a repeated
  // name gets "_2". In the second case the repeat of "A" would become "A_2", which is taken, so it
  // ends as "A_2_2". The lists are in sorted order, where '.' comes before digits, letters and
  // '_'.
  struct Case {
    std::vector<std::string> names, files;
  } cases[] = {
      {{"", "A", "A", "../x"}, {"out_.._x.csv", "out_0.csv", "out_A.csv", "out_A_2.csv"}},
      // A repeat whose first candidate is itself the name of an earlier shape.
      {{"A", "A_2", "A"}, {"out_A.csv", "out_A_2.csv", "out_A_2_2.csv"}},
  };
  for (const auto& c : cases) {
    // Shapes and files of the case before are removed first, or their names would take part in the
    // next round. The lambda is called on the spot to list all indices.
    session_->remove_shapes([&] {
      QList<int> all;
      for (int i = 0; i < session_->get_num_shapes(); i++) all.append(i);
      return all;
    }());
    for (const auto& name : exported()) fs::remove(folder_.file(name));
    addShapes(c.names, {});
    exportAll(folder_.file("out.csv"));
    EXPECT_EQ(exported(), c.files);
  }
  // Nothing was written beside the chosen folder.
  EXPECT_FALSE(fs::exists(fs::path(folder_.path()).parent_path() / "x.csv"));
}

TEST_F(ExportUtilsTest, CancellingStopsAfterTheFileInHand) {
  addShapes({"A", "B", "C"}, {});
  // Cancelled from the very start, the export still finishes the first shape; B and C are not
  // written.
  test::dialogs().cancel_after = 0;
  exportAll(folder_.file("out.csv"));
  EXPECT_EQ(exported(), (std::vector<std::string>{"out_A.csv"}));
}

TEST_F(ExportUtilsTest, AFileThatCannotBeWrittenIsReportedAndTheOthersAreWritten) {
  addShapes({"A", "B"}, {});
  // A folder under the name of an output file can't be replaced by a file.
  fs::create_directory(folder_.file("out_A.csv"));  // fails for root as well
  test::LogCapture log;
  exportAll(folder_.file("out.csv"));
  EXPECT_EQ(log.errors(), (std::vector<std::string>{"Error writing to file: " + folder_.file("out_A.csv")}));
  std::vector<std::string> wrote;
  // The log may hold other messages, so the reports of written files are picked out by their
  // prefix.
  std::copy_if(log.messages().begin(), log.messages().end(), std::back_inserter(wrote),
               [](const std::string& message) { return message.rfind("Wrote: ", 0) == 0; });
  EXPECT_EQ(wrote, (std::vector<std::string>{"Wrote: " + folder_.file("out_B.csv")}));
  EXPECT_EQ(readLines(folder_.file("out_B.csv")).size(), 17u);
}

TEST_F(ExportUtilsTest, ParticleScalarsKeepEveryColumnAndWriteGeneralNotation) {
  // The column names come from the project's features, not from the shape exported below, which is
  // built by hand. This call supplies "thickness" and "depth".
  addShapes({"A"}, {"thickness", "depth"});
  auto shape = std::make_shared<Shape>();
  Particles particles;
  Eigen::VectorXd more(9);
  more << 0.5, 1e-05, 1234567, 1, 2, 3, -4, 5.25, 6;
  particles.set_local_particles(0, more);
  shape->set_particles(particles);
  // One value for three particles: points 1 and 2 have no thickness, and their cells must stay
  // empty so that depth keeps its column, as in "1,1,2,3,,8.5".
  Eigen::VectorXf thickness(1);
  thickness << 0.1f;
  Eigen::VectorXf depth(3);
  depth << 7, 8.5f, -9;
  shape->set_point_features("thickness", thickness);
  shape->set_point_features("depth", depth);

  const std::string file = folder_.file("one.csv");
  ASSERT_TRUE(ExportUtils::write_particle_scalars(&app_, shape, QString::fromStdString(file)));
  // Numbers have six significant digits in general notation, so 1234567 becomes 1.23457e+06 and
  // 0.1f is written as 0.1.
  EXPECT_EQ(readLines(file), (std::vector<std::string>{"point,x,y,z,thickness,depth", "0,0.5,1e-05,1.23457e+06,0.1,7",
                                                       "1,1,2,3,,8.5", "2,-4,5.25,6,,-9"}));
}

TEST_F(ExportUtilsTest, ParticleScalarsErrors) {
  test::LogCapture log;
  // A missing shape is refused with a popup before the file is touched.
  EXPECT_FALSE(ExportUtils::write_particle_scalars(&app_, nullptr, QString::fromStdString(folder_.file("x.csv"))));
  ASSERT_EQ(test::dialogs().shown.size(), 1u);
  EXPECT_EQ(test::dialogs().shown[0].kind, "error popup");
  EXPECT_EQ(test::dialogs().shown[0].text, "Error:\nNo shape to export");
  EXPECT_FALSE(fs::exists(folder_.file("x.csv")));

  // The braces in the name would be taken for a placeholder if the path were used as a format
  // string; the message must show them unchanged.
  const std::string folder = folder_.file("a folder {}");
  fs::create_directory(folder);
  EXPECT_FALSE(ExportUtils::write_particle_scalars(&app_, std::make_shared<Shape>(), QString::fromStdString(folder)));
  EXPECT_EQ(log.errors(), (std::vector<std::string>{"Error writing to file: " + folder}));
  EXPECT_TRUE(fs::is_directory(folder));
}

//! Three points; "thickness" (active scalars) and "normals" as the first arrays.
vtkSmartPointer<vtkPolyData> scalarSurface() {
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(0.5, 1e-05, 1234567);
  points->InsertNextPoint(1, 2, 3);
  points->InsertNextPoint(-1, 0, 0.25);
  surface->SetPoints(points);
  auto thickness = vtkSmartPointer<vtkFloatArray>::New();
  thickness->SetName("thickness");
  for (float value : {0.5f, 2.0f, 3.0f}) thickness->InsertNextValue(value);
  auto normals = vtkSmartPointer<vtkDoubleArray>::New();
  normals->SetName("normals");
  normals->SetNumberOfComponents(3);
  for (int i = 0; i < 3; i++) normals->InsertNextTuple3(i, 0, 1e-05);
  surface->GetPointData()->AddArray(thickness);
  surface->GetPointData()->AddArray(normals);
  // Marks an array already added as the active scalars, so it has to follow AddArray(). The errors
  // test takes this mark away again.
  surface->GetPointData()->SetActiveScalars("thickness");
  return surface;
}

TEST_F(ExportUtilsTest, MeshScalarsWriteEveryComponentOfEveryArray) {
  auto surface = scalarSurface();
  // An array without a name gets the column title "scalars".
  auto unnamed = vtkSmartPointer<vtkDoubleArray>::New();
  for (double value : {1234567.0, 0.0, -1.0}) unnamed->InsertNextValue(value);
  surface->GetPointData()->AddArray(unnamed);
  // A vtkStringArray is not a numeric vtkDataArray. Its column appears in the header, but its
  // cells are empty, which leaves the comma at the end of each expected line.
  auto labels = vtkSmartPointer<vtkStringArray>::New();
  labels->SetName("label");
  for (const char* label : {"a", "b", "c"}) labels->InsertNextValue(label);
  surface->GetPointData()->AddArray(labels);

  const std::string file = folder_.file("mesh.csv");
  ASSERT_TRUE(ExportUtils::write_scalars(&app_, surface, QString::fromStdString(file)));
  EXPECT_EQ(readLines(file),
            (std::vector<std::string>{"point,x,y,z,thickness,normals_0,normals_1,normals_2,scalars,label",
                                      "0,0.5,1e-05,1.23457e+06,0.5,0,0,1e-05,1.23457e+06,",
                                      "1,1,2,3,2,1,0,1e-05,0,", "2,-1,0,0.25,3,2,0,1e-05,-1,"}));
}

TEST_F(ExportUtilsTest, MeshScalarsErrors) {
  test::LogCapture log;
  auto without_active = scalarSurface();
  // Clears the choice of active scalars while the arrays themselves stay, so the refusal rests on
  // that choice and not on missing data.
  without_active->GetPointData()->SetActiveScalars(nullptr);
  const std::string file = folder_.file("mesh.csv");
  EXPECT_FALSE(ExportUtils::write_scalars(&app_, without_active, QString::fromStdString(file)));
  EXPECT_FALSE(ExportUtils::write_scalars(&app_, nullptr, QString::fromStdString(file)));
  // One message for each of the two calls: a null mesh is reported just like one without active
  // scalars.
  EXPECT_EQ(log.errors(), (std::vector<std::string>(2, "Error, no scalars to export")));
  EXPECT_FALSE(fs::exists(file));

  fs::create_directory(file);
  EXPECT_FALSE(ExportUtils::write_scalars(&app_, scalarSurface(), QString::fromStdString(file)));
  EXPECT_EQ(log.errors().back(), "Error writing to file: " + file);
}

// The writers behind the export slots, called as another front end would: a file name
// and the data, no window.
TEST(ExportWriters, ModeFilesStepOutFromTheMeanInBothDirections) {
  struct Case {
    int steps;
    std::vector<std::pair<QString, double>> first_files;
    size_t count;
  };
  // A range of 2.0 in 20 steps gives ten files on each side at 2.0 / 10 = 0.2 apart, and with the
  // mean 21. They alternate minus and plus going outwards, so the last is plus 2. A single step
  // leaves no room for either side, and only the mean remains.
  for (const Case& c : {Case{20, {{"/d/shape_mean.particles", 0.0}, {"/d/shape_mode_1_minus_0.2.pts", -0.2},
                                  {"/d/shape_mode_1_plus_0.2.pts", 0.2}},
                             21},
                        Case{1, {{"/d/shape_mean.particles", 0.0}}, 1}}) {
    SCOPED_TRACE(c.steps);
    const auto files = mode_particle_files("/d/shape.particles", 2.0, c.steps, 1);
    ASSERT_EQ(files.size(), c.count);
    for (size_t i = 0; i < c.first_files.size(); i++) {
      EXPECT_EQ(files[i].name, c.first_files[i].first);
      EXPECT_DOUBLE_EQ(files[i].value, c.first_files[i].second);
    }
    EXPECT_EQ(files.back().name, c.steps == 1 ? "/d/shape_mean.particles" : "/d/shape_mode_1_plus_2.pts");
  }
  // The index goes before the last dot, and then all that follows the first dot of the file name
  // is appended: "m.b", "2", ".b.vtk". The dot in the folder's name plays no part.
  EXPECT_EQ(sample_mesh_file_name("/a.x/m.b.vtk", 2), "/a.x/m.b2.b.vtk");
}

TEST(ExportWriters, ScoresOfOneShapeAreTheHeaderAndAFailedWriteThrowsItsMessage) {
  test::TempDir dir;
  // The model of one shape: its mean, no modes.
  auto shape = std::make_shared<Shape>();
  Particles particles;
  const Eigen::VectorXd values = Eigen::VectorXd::LinSpaced(12, 0.0, 11.0);
  particles.set_local_particles(0, values);
  particles.set_world_particles(0, values);
  shape->set_particles(particles);
  ShapeModel model(ShapeModel::Options{});
  // The model asks for its shapes through this callback. The test does not compute the model
  // itself; the export below brings it to the ready state.
  model.set_population_source([shape] { return ShapeModel::Population{{shape}, 1}; });
  const std::string file = dir.file("scores.csv");
  export_pca_scores(file, model);
  EXPECT_TRUE(model.is_ready());
  std::ifstream in(file);
  // The raw characters are compared, so the newline after the header is checked as well.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Group\n");

  // The path runs through scores.csv as if it were a folder. That file exists from the export
  // above, so opening anything below it fails.
  const std::string blocked = dir.file("scores.csv/inside.eval");
  try {
    export_eigenvalues(blocked, model);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Unable to open " + blocked + " for writing");
  }
}

// The exports of many files write them as one set: the eigenvectors of a model of five
// shapes reach their four names together, and a failure at the last name (a folder there)
// leaves the earlier ones as they were; the sample meshes, which go on after a failed
// file, still put the others in place, in one commit.
TEST(ExportWriters, ExportsOfManyFilesAreOneSet) {
  test::TempDir dir;
  std::vector<std::shared_ptr<Shape>> shapes;
  for (int s = 0; s < 5; s++) {
    auto shape = std::make_shared<Shape>();
    Particles particles;
    Eigen::VectorXd values = Eigen::VectorXd::LinSpaced(12, 0.0, 11.0);
    // Each shape differs from the common line at places of its own, s and 11 - s, which don't meet
    // for s up to 4. The five shapes are therefore independent enough to give four modes, one file
    // each.
    values[s] += 1.0 + s;
    values[11 - s] -= 0.5 * s;
    particles.set_local_particles(0, values);
    particles.set_world_particles(0, values);
    shape->set_particles(particles);
    shapes.push_back(shape);
  }
  ShapeModel model(ShapeModel::Options{});
  model.set_population_source([shapes] { return ShapeModel::Population{shapes, 1}; });

  std::vector<size_t> commits;
  // Point 0 opens a new entry, and each point that follows directly raises it, so an entry ends up
  // as the last point its commit reached, the number of renames plus one. Two commits would leave
  // two entries.
  StagedFiles::set_stop_hook([&](size_t point) {
    if (point == 0) commits.push_back(0);
    if (!commits.empty() && point == commits.back() + 1) commits.back() = point;
  });
  const QString file = QString::fromStdString(dir.file("vectors.eval"));
  const std::vector<std::string> names = export_eigenvectors(file, model);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(commits, std::vector<size_t>{5});  // one commit of four renames
  // The first file that cannot be written ends the export; the files before it are in place.
  std::vector<std::string> written;
  // Keeps the contents of the first export and overwrites the files, so finding the old contents
  // afterwards proves that the second export wrote them again.
  for (const auto& name : names) {
    written.push_back(test::readFile(name));
    test::writeFile(name, "earlier");
  }
  // The file must go before a folder can take its name. The last name is used so that the three
  // before it are already staged when the failure comes.
  fs::remove(names.back());
  fs::create_directories(names.back());
  commits.clear();
  try {
    export_eigenvectors(file, model);
    ADD_FAILURE() << "a folder at a file's name was written";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "Error writing file: " + names.back());
  }
  // Leaves out the last name, which is now a folder.
  for (size_t i = 0; i + 1 < names.size(); i++) EXPECT_EQ(test::readFile(names[i]), written[i]) << names[i];
  EXPECT_EQ(commits, std::vector<size_t>{4});  // one commit of the three files before it

  commits.clear();
  auto mesh = test::makeUVSphere(10.0, 8);
  const QString meshes = QString::fromStdString(dir.file("sample.vtk"));
  // Blocks the second output: index 1 turns "sample.vtk" into "sample1.vtk".
  fs::create_directories(sample_mesh_file_name(meshes, 1).toStdString());
  // Unlike the eigenvectors, this export does not throw. Each input gets an outcome at its own
  // index, with an empty error on success, and a null mesh counts as one that is not ready.
  const auto outcomes = export_sample_meshes(meshes, {mesh, mesh, nullptr, mesh});
  ASSERT_EQ(outcomes.size(), 4u);
  EXPECT_EQ(outcomes[0].error, "");
  EXPECT_EQ(outcomes[1].error, "Failed to write mesh to " + sample_mesh_file_name(meshes, 1).toStdString());
  EXPECT_EQ(outcomes[2].error, "Error exporting mesh: not ready yet");
  EXPECT_EQ(outcomes[3].error, "");
  EXPECT_EQ(commits, std::vector<size_t>{3});  // one commit of two renames
  // The last mesh comes after both failures; reading it back shows that they did not stop it.
  EXPECT_EQ(Mesh(outcomes[3].name.toStdString()).numPoints(), mesh->GetNumberOfPoints());
  StagedFiles::set_stop_hook(nullptr);
  // Staging must leave no hidden entries behind, even after the exports that failed partway.
  EXPECT_TRUE(test::hiddenEntriesBelow(dir.path()).empty());
}

}  // namespace
}  // namespace zorvane
