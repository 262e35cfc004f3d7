/*
 * Drives the window's export actions and checks the files they write against the study's own
 * files, along with the messages and errors they report. A test loads a small study, waits for the
 * groomed meshes if it needs them, names the target file, fires the action and reads the result
 * back. Dialogs are answered by a shared double, so an answer has to be in place before the action
 * that asks. load() resets that double, which is why the tests set their answers after it.
 */
#include <gtest/gtest.h>

#include <QVTKOpenGLNativeWidget.h>
#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataReader.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>

#include <QAction>
#include <QApplication>
#include <QErrorMessage>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Studio/ExportHarness.h"
#include "Support/PointFields.h"
#include "Support/ShapeMakers.h"
#include "Visualization/Viewer.h"

namespace zorvane {
namespace {

// Reading stops at the end of the file or at the first token that is not a number, without an
// error. A file that cannot be opened gives an empty vector.
std::vector<double> numbers(const std::string& file) {
  std::ifstream in(file);
  std::vector<double> values;
  for (double value; in >> value;) {
    values.push_back(value);
  }
  return values;
}

vtkSmartPointer<vtkPolyData> read_vtk(const std::string& file) {
  auto reader = vtkSmartPointer<vtkPolyDataReader>::New();
  reader->SetFileName(file.c_str());
  reader->Update();
  // The smart pointer takes its own reference, so the mesh outlives the reader that made it.
  return reader->GetOutput();
}

//! Whether two surfaces have the same points up to a translation (the grid shows
//! shapes centred; the loaded mesh may order its points differently from the file).
void expect_same_shape(vtkPolyData* actual, vtkPolyData* expected) {
  // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
  ASSERT_EQ(actual->GetNumberOfPoints(), expected->GetNumberOfPoints());
  double ab[6], eb[6];
  actual->GetBounds(ab);
  expected->GetBounds(eb);
  double shift[3];
  for (int k = 0; k < 3; k++) {
    // The shift is the expected box centre minus the actual one. With an actual range of -10 to 10
    // and an expected range of 4 to 24 it is (4 + 24 + 10 - 10) / 2 = 14.
    shift[k] = (eb[2 * k] + eb[2 * k + 1] - ab[2 * k] - ab[2 * k + 1]) / 2;
  }
  double worst = 0;
  for (vtkIdType i = 0; i < actual->GetNumberOfPoints(); i++) {
    double a[3];
    actual->GetPoint(i, a);
    // Starts above any distance these meshes can have, so the first expected point replaces it.
    double nearest = 1e300;
    for (vtkIdType j = 0; j < expected->GetNumberOfPoints(); j++) {
      double e[3];
      expected->GetPoint(j, e);
      const double dx = a[0] + shift[0] - e[0], dy = a[1] + shift[1] - e[1], dz = a[2] + shift[2] - e[2];
      nearest = std::min(nearest, dx * dx + dy * dy + dz * dz);
    }
    // Keeps the largest of the nearest distances, so a single stray point fails the check. Each
    // point is compared with all expected points because the order may differ; the cost grows with
    // the square of the point count, so the meshes should stay small.
    worst = std::max(worst, nearest);
  }
  // The distances were kept squared, so the root is taken once here and the tolerance is a length.
  EXPECT_LT(std::sqrt(worst), 1e-3);
}

class GridExport : public test::ExportWindowTest {
 protected:
  void load(int subjects, std::vector<std::string> domains) {
    test::AnalysisStudy study;
    study.subjects = subjects;
    study.domains = static_cast<int>(domains.size());
    // The line counts in the tests rest on this number: 32 lines in a particle file, and 33 in a
    // scalar table with its header.
    study.particles = 32;
    load_study(study, domains);
    test::dialogs().reset();
  }
  //! Waits until every shape's groomed meshes are loaded.
  void wait_for_meshes() {
    // Tests that compare exported meshes call this after load(); without it an export may find the
    // meshes still building and report an error.
    for (const auto& shape : window().session()->get_shapes()) {
      ASSERT_TRUE(shape->get_groomed_meshes(true).valid());
    }
    // Delivers the events queued while the meshes were loading before the test goes on.
    QApplication::processEvents();
  }
  // Both indices count from 0: subject 0 and domain 1 give "s0_d1_groomed.vtk".
  std::string groomed(int subject, int domain) {
    return dir_.file("s" + std::to_string(subject) + "_d" + std::to_string(domain) + "_groomed.vtk");
  }
  // Returns the path of a regular file, so nothing can be created below it. This fails for every
  // user, while a folder with its write permission removed would still accept files from root.
  std::string unwritable_folder() {
    const std::string blocker = dir_.file("not_a_folder");
    // The temporary stream closes at the end of this statement, so the file exists when the path
    // is returned.
    std::ofstream(blocker) << "x";
    return blocker;
  }
};

TEST_F(GridExport, CurrentMeshOfASingleDomainProjectIsWrittenWithoutAQuestion) {
  load(3, {"femur"});
  wait_for_meshes();
  const std::string file = save_as("out.vtk");
  trigger("action_export_current_mesh");
  EXPECT_EQ(questions(), 0);
  expect_same_shape(read_vtk(file), read_vtk(groomed(0, 0)));
  EXPECT_TRUE(messages().contains(QString::fromStdString("Wrote: " + file)));
  EXPECT_TRUE(errors().isEmpty()) << errors().join("\n").toStdString();
}

TEST_F(GridExport, MultipleDomainsGoToOneFileOrOneFilePerDomain) {
  load(2, {"femur", "pelvis"});
  wait_for_meshes();

  // Yes: one file per domain, named after it.
  test::dialogs().answers = {true};
  // The returned path is not needed: with one file per domain the chosen name only supplies the
  // stem and the extension.
  save_as("out.vtk");
  window().action_export_current_mesh_triggered(0);
  EXPECT_EQ(questions(), 1);
  expect_same_shape(read_vtk(dir_.file("out_femur.vtk")), read_vtk(groomed(0, 0)));
  expect_same_shape(read_vtk(dir_.file("out_pelvis.vtk")), read_vtk(groomed(0, 1)));
  EXPECT_TRUE(messages().contains(QString::fromStdString("Wrote: " + dir_.file("out_pelvis.vtk"))));
  // Has to be checked before the second export, which writes this very file.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out.vtk")));

  // No: both domains in one file.
  test::dialogs().answers = {false};
  const std::string combined = save_as("out.vtk");
  window().action_export_current_mesh_triggered(0);
  // Only the point counts are compared here: the combined mesh must hold the points of both
  // domains.
  EXPECT_EQ(read_vtk(combined)->GetNumberOfPoints(),
            read_vtk(groomed(0, 0))->GetNumberOfPoints() + read_vtk(groomed(0, 1))->GetNumberOfPoints());
  EXPECT_TRUE(messages().contains(QString::fromStdString("Wrote: " + combined)));
  EXPECT_TRUE(errors().isEmpty()) << errors().join("\n").toStdString();
}

// A domain name from the project file cannot lead out of the chosen folder.
TEST_F(GridExport, DomainNamesAreMadeSafeForFileNames) {
  load(1, {"../x", "pelvis"});
  wait_for_meshes();
  test::dialogs().answers = {true};
  save_as("out.vtk");
  window().action_export_current_mesh_triggered(0);
  // The slash of "../x" becomes an underscore and the dots stay, so the name remains a single path
  // component.
  EXPECT_TRUE(std::filesystem::exists(dir_.file("out_.._x.vtk")));
  EXPECT_TRUE(std::filesystem::exists(dir_.file("out_pelvis.vtk")));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/../x.vtk"));
}

// Leaves out wait_for_meshes() on purpose: the export must come while the meshes are still being
// built. Both answers are tried, as each takes its own way of writing.
TEST_F(GridExport, MeshesStillBuildingAreNotReady) {
  load(2, {"femur", "pelvis"});
  for (const bool separately : {false, true}) {
    SCOPED_TRACE(separately);
    // Each pass expects exactly one error, so what the previous pass left in the double is cleared
    // first.
    test::dialogs().reset();
    test::dialogs().answers = {separately};
    save_as("out.vtk");
    window().action_export_current_mesh_triggered(0);
    EXPECT_EQ(errors(), QStringList({"Error exporting mesh: not ready yet"}));
    // The user reads the popup: the same error shows again at the next attempt.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* popup = qobject_cast<QErrorMessage*>(widget)) {
        QMetaObject::invokeMethod(popup, "accept");
      }
    }
  }
  EXPECT_FALSE(messages().join("\n").contains("Wrote: "));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out.vtk")));
  // The name that the pass with separate files would have used for its first domain.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("out_femur.vtk")));
}

TEST_F(GridExport, RightClickOnAScrolledGridExportsTheClickedShape) {
  load(20, {"femur"});
  wait_for_meshes();
  // Scrolling one row makes the first tile show a later shape, so tile numbers and shape numbers
  // differ.
  lightbox().set_start_row(1);
  const int shape = lightbox().get_start_shape();
  // With a start shape of 0 an export that confused the tile with the shape would go unnoticed.
  ASSERT_GT(shape, 0);
  QApplication::processEvents();

  auto* widget = window().findChild<QVTKOpenGLNativeWidget*>("qvtkWidget");
  double viewport[4];
  lightbox().get_viewers()[0]->get_renderer()->GetViewport(viewport);
  // A viewport is given in fractions with its origin at the bottom left, while widget pixels count
  // from the top left, so y is flipped. In an 800 x 800 widget, a viewport from (0, 0.75) to
  // (0.25, 1) has its centre at pixel (100, 100).
  const QPoint tile(static_cast<int>((viewport[0] + viewport[2]) / 2 * widget->width()),
                   static_cast<int>((1 - (viewport[1] + viewport[3]) / 2) * widget->height()));
  // Puts the pointer on the tile before the press, as a real click would.
  QMouseEvent move(QEvent::MouseMove, tile, widget->mapToGlobal(tile), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &move);
  QTest::mousePress(widget, Qt::RightButton, Qt::NoModifier, tile);
  QTest::mouseRelease(widget, Qt::RightButton, Qt::NoModifier, tile);

  QMenu* menu = nullptr;
  // The menu may open only after further events, so it is polled for. The number of rounds is
  // limited so that a missing menu fails the assertion below instead of hanging the test.
  for (int i = 0; i < 100 && !menu; i++) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  }
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), "Export Mesh");
  // The file name must be set before the click, because the click starts the export that asks for
  // it.
  const std::string file = save_as("clicked.vtk");
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(menu->actions()[0]).center());
  QApplication::processEvents();

  expect_same_shape(read_vtk(file), read_vtk(groomed(shape, 0)));
  EXPECT_TRUE(messages().contains(QString::fromStdString("Wrote: " + file)));
}

TEST_F(GridExport, ScalarTablesNameEveryComponent) {
  auto sphere = test::makeUVSphere(10.0, 8);
  test::addFloatPointField(sphere, "thickness", [](double x, double, double) { return static_cast<float>(x); });
  sphere->GetPointData()->SetActiveScalars("thickness");
  auto normals = vtkSmartPointer<vtkFloatArray>::New();
  normals->SetName("normals");
  normals->SetNumberOfComponents(3);
  normals->SetNumberOfTuples(sphere->GetNumberOfPoints());
  normals->Fill(0.5);
  sphere->GetPointData()->AddArray(normals);
  // Only these two arrays.
  while (sphere->GetPointData()->GetNumberOfArrays() > 2) {
    for (int a = 0; a < sphere->GetPointData()->GetNumberOfArrays(); a++) {
      const std::string name = sphere->GetPointData()->GetArrayName(a);
      if (name != "thickness" && name != "normals") {
        sphere->GetPointData()->RemoveArray(a);
        break;
      }
    }
  }
  const std::string file = dir_.file("scalars.csv");
  ASSERT_TRUE(window().write_scalars(sphere, QString::fromStdString(file)));
  const auto rows = lines(file);
  ASSERT_EQ(rows.size(), static_cast<size_t>(sphere->GetNumberOfPoints()) + 1);
  // A one-component array keeps its plain name, while each component of a larger one gets a
  // numbered suffix.
  EXPECT_EQ(rows[0], "point,x,y,z,thickness,normals_0,normals_1,normals_2");
  // Eight columns are separated by seven commas, so the data rows must be as wide as the header.
  EXPECT_EQ(std::count(rows[1].begin(), rows[1].end(), ','), 7);

  // A groomed mesh shown in the grid carries the free-form painting as its scalars.
  load(1, {"femur"});
  wait_for_meshes();
  save_as("mesh.csv");
  window().on_action_export_mesh_scalars_triggered();
  EXPECT_TRUE(errors().isEmpty());
  ASSERT_TRUE(std::filesystem::exists(dir_.file("mesh.csv")));
  EXPECT_NE(lines(dir_.file("mesh.csv"))[0].find("ffc_paint"), std::string::npos);
}

TEST_F(GridExport, ParticlesPerDomainGoOnAfterAFailure) {
  load(2, {"femur", "pelvis"});
  test::dialogs().answers = {true};
  const std::string folder = unwritable_folder();
  // The name is set directly on the double because the target lies below the blocking file.
  test::dialogs().save_name = QString::fromStdString(folder + "/out.particles");
  window().on_action_export_current_particles_triggered();
  // Both errors must appear, in domain order: the failure for femur does not keep pelvis from
  // being tried.
  EXPECT_EQ(errors(), QStringList({QString::fromStdString("Error writing particle file: " + folder + "/out_femur.particles"),
                                   QString::fromStdString("Error writing particle file: " + folder +
                                                          "/out_pelvis.particles")}));
  EXPECT_FALSE(messages().join("\n").contains("Wrote: "));

  // Into a real folder: the first shape's world particles of each domain.
  test::dialogs().reset();
  test::dialogs().answers = {true};
  save_as("out.particles");
  window().on_action_export_current_particles_triggered();
  for (int d = 0; d < 2; d++) {
    const std::string name = d == 0 ? "out_femur.particles" : "out_pelvis.particles";
    const auto written = numbers(dir_.file(name));
    const auto expected = numbers(dir_.file("s0_d" + std::to_string(d) + "_world.particles"));
    // The loop below indexes both lists by the same i, so a difference in size has to end the test
    // here.
    ASSERT_EQ(written.size(), expected.size()) << name;
    for (size_t i = 0; i < written.size(); i++) {
      EXPECT_NEAR(written[i], expected[i], 1e-4) << name << " " << i;
    }
    // Counting lines as well as numbers shows that each particle has its own line and that there
    // is no header.
    EXPECT_EQ(lines(dir_.file(name)).size(), 32u) << name;
  }
  EXPECT_TRUE(errors().isEmpty()) << errors().join("\n").toStdString();
}

TEST_F(GridExport, ParticleScalarsOfTheFirstViewer) {
  load(2, {"femur"});
  wait_for_meshes();
  const std::string file = save_as("glyphs.csv");
  trigger("action_export_particle_scalars");
  const auto rows = lines(file);
  ASSERT_EQ(rows.size(), 33u);
  EXPECT_EQ(rows[0], "point,x,y,z,scalars");
  EXPECT_TRUE(messages().contains(QString::fromStdString("Wrote: " + file)));

  // A window whose grid has no render window has no viewer.
  window_.reset();
  // Clears the first window's records, so the error list below holds only what the bare window
  // reports.
  test::dialogs().reset();
  ZorvaneStudioApp bare;
  save_as("none.csv");
  // The slot is called on this window directly, as the fixture's own window has just been
  // destroyed.
  bare.action_export_particle_scalars_triggered();
  EXPECT_EQ(errors(), QStringList({"Error exporting particle scalars: invalid data"}));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("none.csv")));
}

TEST_F(GridExport, AllSubjectsParticleScalarsGoToOneFilePerShape) {
  load(2, {"femur"});
  wait_for_meshes();
  // This name is only a stem: each shape's name is put before the extension, giving "all_s0.csv"
  // and "all_s1.csv".
  save_as("all.csv");
  trigger("action_export_all_subjects_particle_scalars");
  for (const char* name : {"all_s0.csv", "all_s1.csv"}) {
    const auto rows = lines(dir_.file(name));
    ASSERT_EQ(rows.size(), 33u) << name;
    // No scalar column is expected here, unlike in the export from the first viewer.
    EXPECT_EQ(rows[0], "point,x,y,z") << name;
  }
  EXPECT_TRUE(errors().isEmpty()) << errors().join("\n").toStdString();
}

}  // namespace
}  // namespace zorvane
