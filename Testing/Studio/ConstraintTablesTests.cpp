/*
 * Drives the data panel's tables of plane and free-form constraints and compares their rows with
 * what the session's shapes hold. Constraints are put into shapes under a Session::Edit, and the
 * tables are expected to have followed once it has gone out of scope; rows are then deleted or
 * copied through buttons, the context menu or direct calls. A free-form constraint shows in two
 * places, the constraint object of a shape's domain and the "ffc_paint" array on the mesh, so the
 * checks look at both. The painted region is a cap that can be worked out again from the vertex
 * positions.
 */
#include <gtest/gtest.h>

#include <vtkFloatArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <string>
#include <vector>

#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "DataToolHarness.h"
#include "Optimize/Constraints/Constraints.h"
#include "Project/Project.h"
#include "Studio/WindowHarness.h"
#include "Support/LogCapture.h"

namespace zorvane {
namespace {

using test::DataToolTest;

std::vector<QString> rowTexts(QTableWidget* table, int row) {
  std::vector<QString> texts;
  for (int c = 0; c < table->columnCount(); c++) {
    texts.push_back(table->item(row, c) ? table->item(row, c)->text() : QString("<none>"));
  }
  return texts;
}

std::vector<std::vector<QString>> tableTexts(QTableWidget* table) {
  std::vector<std::vector<QString>> texts;
  for (int r = 0; r < table->rowCount(); r++) {
    texts.push_back(rowTexts(table, r));
  }
  return texts;
}

PlaneConstraint planeThrough(const std::vector<Eigen::Vector3d>& points) {
  PlaneConstraint plane;
  plane.points() = points;
  return plane;
}

//! Paints the cap z > 5 of the mesh excluded (0) and the rest allowed (1).
void paintCap(vtkPolyData* mesh) {
  auto paint = vtkSmartPointer<vtkFloatArray>::New();
  paint->SetName("ffc_paint");
  // The size has to be set before the loop, since SetValue writes by index and does not grow the
  // array.
  paint->SetNumberOfTuples(mesh->GetNumberOfPoints());
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
    paint->SetValue(i, mesh->GetPoint(i)[2] > 5.0 ? 0.0f : 1.0f);
  }
  // VTK replaces an array of the same name, so painting a mesh twice leaves one array. The mesh
  // keeps its own reference after the local pointer is gone.
  mesh->GetPointData()->AddArray(paint);
}

//! Number of vertices whose paint differs from "0 above z = 5, 1 elsewhere".
int capMismatches(vtkPolyData* mesh) {
  auto* paint = vtkFloatArray::SafeDownCast(mesh->GetPointData()->GetArray("ffc_paint"));
  if (!paint) {
    // A missing array gives -1 and not 0, so a test expecting 0 mismatches also fails on a mesh
    // that was never painted.
    return -1;
  }
  int wrong = 0;
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
    const float expected = mesh->GetPoint(i)[2] > 5.0 ? 0.0f : 1.0f;
    wrong += paint->GetValue(i) != expected ? 1 : 0;
  }
  return wrong;
}

// Tests compare this pointer with a constraint's definition, so it has to be the mesh the shape
// itself uses and not a copy. The domain is used as an index without a check.
vtkPolyData* meshOf(Shape& shape, DisplayMode mode, int domain) {
  return shape.get_meshes(mode, true).meshes()[static_cast<size_t>(domain)]->get_poly_data();
}

//! Spheres of radius 10 spaced 30 apart along x, each brought to the origin by its
//! groomed transform; the originals are copies of the groomed meshes.
test::AnalysisStudy spheres(int subjects, int domains) {
  test::AnalysisStudy study;
  study.subjects = subjects;
  study.domains = domains;
  study.resolution = 16;
  study.particle_files = false;
  study.plain_spheres = true;
  // With radius 10 and centres 30 apart, neighbours are 10 away from each other at the closest.
  // Paint carried over without the transforms would therefore not meet the target's matching
  // vertices.
  study.spacing = 30.0;
  study.groomed_transforms = true;
  study.original_files = true;
  return study;
}

//! Paints the cap on shape `source`'s mesh of the mode in `domain` and makes it its constraint.
void paintSource(Session& session, int source, DisplayMode mode, int domain) {
  auto& shape = *session.get_shapes()[static_cast<size_t>(source)];
  vtkPolyData* mesh = meshOf(shape, mode, domain);
  paintCap(mesh);
  // The Edit lasts until the function returns, so it covers both setters below. Callers read the
  // table's rows straight afterwards.
  const Session::Edit edit(session, SessionChange::constraints);
  auto& ffc = shape.get_constraints(domain).getFreeformConstraint();
  ffc.setDefinition(mesh);
  ffc.setPainted(true);
}

TEST_F(DataToolTest, PlaneTableListsDeletesAndRefills) {
  test::AnalysisStudy study;
  study.subjects = 2;
  study.resolution = 8;
  study.particle_files = false;
  load(study);
  auto* planes = child<QTableWidget>("plane_table_");
  EXPECT_EQ(planes->rowCount(), 0);
  // An empty table is held to twice the height of a label; the limit is lifted as soon as there
  // are rows.
  EXPECT_EQ(planes->maximumHeight(), 2 * child<QLabel>("table_label")->height());

  auto shape = session_->get_shapes()[1];
  // A reference into the shape, so the checks after the deletion see the list as the panel left
  // it.
  auto& list = shape->get_constraints(0).getPlaneConstraints();
  {
    const Session::Edit edit(*session_, SessionChange::planes);
    list.push_back(planeThrough({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}));
    list.push_back(planeThrough({{0, 0, 2}, {1, 0, 2}}));
    list.push_back(planeThrough({{0.5, 0, 3}, {1, 0, 3}, {0, 1, 3}}));
  }
  EXPECT_EQ(planes->maximumHeight(), 16777215);
  ASSERT_EQ(planes->rowCount(), 3);
  // The centre is the mean of the three points, (0 + 1 + 0) / 3 = 0.333333 in x and y. The edges
  // (1,0,0) and (0,1,0) have the cross product (0,0,1), which is the normal.
  EXPECT_EQ(rowTexts(planes, 0), (std::vector<QString>{"s1", "domain0", "0.333333,0.333333,1", "0,0,1"}));
  // Two points do not determine a plane, so the row is listed without a centre or normal.
  EXPECT_EQ(rowTexts(planes, 1), (std::vector<QString>{"s1", "domain0", "N/A", "N/A"}));
  EXPECT_EQ(planes->horizontalHeaderItem(2)->text(), "Center");

  // Turning plane editing on refills the table unchanged.
  const auto before = tableTexts(planes);
  child<QPushButton>("constraints_header")->click();
  EXPECT_EQ(tableTexts(planes), before);

  // Rows 1 and 2 selected bottom-up: exactly those planes go.
  select_rows(planes, {2, 1});
  // Taking out plane 1 first would move plane 2 to index 1, and a later removal at index 2 would
  // miss it. The result must not depend on the order in which the rows were selected.
  child<QPushButton>("delete_plane_")->click();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].points()[0], Eigen::Vector3d(0, 0, 1));
  EXPECT_EQ(planes->rowCount(), 1);
}

TEST_F(DataToolTest, FreeFormTableDeletesAndOffersTheCopyOnRowsOnly) {
  load(spheres(3, 1));
  auto* table = child<QTableWidget>("ffc_table_");
  child<QPushButton>("constraints_header")->click();
  EXPECT_EQ(table->rowCount(), 0);
  paintSource(*session_, 0, DisplayMode::Original, 0);
  paintSource(*session_, 2, DisplayMode::Original, 0);
  ASSERT_EQ(table->rowCount(), 2);
  EXPECT_EQ(rowTexts(table, 1), (std::vector<QString>{"s2", "domain0"}));
  QTest::qWait(100);  // the refilled table asks the layouts for room
  test::save_screenshot(&tool_, "constraints_section");

  // Delete with nothing selected only refreshes.
  QSignalSpy ffc(session_.data(), &Session::ffc_changed);
  QSignalSpy repaint(session_.data(), &Session::repaint);
  table->clearSelection();
  child<QPushButton>("delete_ffc_")->click();
  EXPECT_EQ(ffc.count(), 1);
  EXPECT_EQ(repaint.count(), 1);
  EXPECT_EQ(table->rowCount(), 2);

  // A right click below the last row opens no menu.
  bool menu_opened = false;
  // Armed before the right click: a menu that did open would be recorded and closed by the timer
  // instead of staying up.
  QTimer::singleShot(300, [&menu_opened]() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      menu_opened = true;
      popup->close();
    }
  });
  // The extra height leaves blank space under the last row. Events are processed so that the new
  // size is in effect before the point is computed, and the two assertions confirm that it lies
  // inside the viewport and on no item.
  table->setMinimumHeight(200);
  QApplication::processEvents();
  const QPoint below(5, table->visualItemRect(table->item(1, 0)).bottom() + 10);
  ASSERT_LT(below.y(), table->viewport()->height());
  ASSERT_EQ(table->itemAt(below), nullptr);
  tool_.constraints_table_right_click(below);
  // Longer than the timer's 300 ms, so the timer has fired before the flag is read and while the
  // flag it refers to still exists.
  QTest::qWait(400);
  EXPECT_FALSE(menu_opened);

  // Delete clears the selected constraint: its row goes and its surface is unpainted.
  table->selectRow(1);
  child<QPushButton>("delete_ffc_")->click();
  ASSERT_EQ(table->rowCount(), 1);
  EXPECT_EQ(table->item(0, 0)->text(), "s0");
  auto& cleared = session_->get_shapes()[2]->get_constraints(0).getFreeformConstraint();
  EXPECT_FALSE(cleared.isSet());
  auto* paint = vtkFloatArray::SafeDownCast(meshOf(*session_->get_shapes()[2], DisplayMode::Original, 0)
                                                ->GetPointData()
                                                ->GetArray("ffc_paint"));
  ASSERT_NE(paint, nullptr);
  // The paint consists of zeros and ones, so a minimum of 1 means that no vertex is still
  // excluded. The array itself stays on the mesh.
  EXPECT_EQ(paint->GetRange()[0], 1.0);
}

TEST_F(DataToolTest, CopyCarriesTheCapIntoEveryShapesOwnFrame) {
  load(spheres(4, 1));
  auto* table = child<QTableWidget>("ffc_table_");
  child<QPushButton>("constraints_header")->click();
  paintSource(*session_, 1, DisplayMode::Original, 0);
  // Shape 3 had a constraint of its own: the copy replaces it.
  paintSource(*session_, 3, DisplayMode::Original, 0);
  auto* other = vtkFloatArray::SafeDownCast(
      meshOf(*session_->get_shapes()[3], DisplayMode::Original, 0)->GetPointData()->GetArray("ffc_paint"));
  // Excludes the whole sphere on shape 3. If the copy left this paint in place, the vertices at or
  // below z = 5 would count as mismatches further down.
  other->Fill(0.0);
  ASSERT_EQ(table->rowCount(), 2);

  // The copy is offered by the context menu of the source's row.
  test::answer_next_modal([](QWidget* popup) {
    auto* menu = qobject_cast<QMenu*>(popup);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), "Copy constraint to other shapes");
    menu->actions()[0]->trigger();
    menu->close();
  });
  // The reply to the menu has to be registered before this call, because the call is what opens
  // the menu. Row 0 belongs to shape 1, the first of the two painted shapes.
  tool_.constraints_table_right_click(table->visualItemRect(table->item(0, 0)).center());

  EXPECT_EQ(table->rowCount(), 4);
  for (int s = 0; s < 4; s++) {
    SCOPED_TRACE(s);
    auto& shape = *session_->get_shapes()[static_cast<size_t>(s)];
    vtkPolyData* mesh = meshOf(shape, DisplayMode::Original, 0);
    // Each shape's constraint must refer to that shape's own mesh; sharing the source's mesh would
    // fail here.
    EXPECT_EQ(shape.get_constraints(0).getFreeformConstraint().getDefinition().Get(), mesh);
    EXPECT_EQ(capMismatches(mesh), 0);
  }

  // With groomed meshes shown the targets are defined on their groomed meshes.
  session_->set_display_mode(DisplayMode::Groomed);
  // Row 0 is now shape 0, which got its constraint from the first copy. It serves as the source
  // this time, so the loop covers the other three shapes.
  table->selectRow(0);
  tool_.copy_ffc_clicked();
  for (int s : {1, 2, 3}) {
    SCOPED_TRACE(s);
    auto& shape = *session_->get_shapes()[static_cast<size_t>(s)];
    vtkPolyData* mesh = meshOf(shape, DisplayMode::Groomed, 0);
    EXPECT_EQ(shape.get_constraints(0).getFreeformConstraint().getDefinition().Get(), mesh);
    EXPECT_EQ(capMismatches(mesh), 0);
  }
}

TEST_F(DataToolTest, CopyLeavesUnpaintedDomainsAndUnavailableMeshesAlone) {
  // Shape 2's domain-0 mesh cannot be built: its file is gone.
  load(spheres(3, 2), [this](Project&) { ASSERT_TRUE(QFile::remove(QString::fromStdString(path("s2_d0.vtk")))); });
  auto* table = child<QTableWidget>("ffc_table_");
  paintSource(*session_, 0, DisplayMode::Original, 0);
  paintSource(*session_, 1, DisplayMode::Original, 1);
  auto& kept = session_->get_shapes()[1]->get_constraints(1).getFreeformConstraint();
  // Remembered before the copy, so that the check at the end can tell an untouched constraint from
  // one that was set again on another mesh.
  vtkPolyData* kept_definition = kept.getDefinition();
  ASSERT_EQ(table->rowCount(), 2);

  auto& unavailable = session_->get_shapes()[2]->get_constraints(0).getFreeformConstraint();

  // Starts after the painting, so the messages counted below come from the copy.
  test::LogCapture log;
  table->selectRow(0);
  tool_.copy_ffc_clicked();

  const auto& warnings = log.warnings();
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), "Unable to copy constraint to s2: mesh unavailable"), 1);
  const auto& errors = log.errors();
  // The shape without a mesh has to be passed over before its constraint is applied; applying it
  // to an empty mesh would log this error.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "Unable to apply free form constraint to polydata, no points"), 0);
  EXPECT_FALSE(unavailable.isSet());
  EXPECT_EQ(capMismatches(meshOf(*session_->get_shapes()[1], DisplayMode::Original, 0)), 0);
  // Domain 1 was not painted on the source: every shape keeps its constraint there.
  EXPECT_EQ(kept.getDefinition().Get(), kept_definition);
  EXPECT_TRUE(kept.isSet());
  EXPECT_FALSE(session_->get_shapes()[2]->get_constraints(1).getFreeformConstraint().isSet());
  // The rows are shape 0 in domain 0, shape 1 in domain 0 from the copy, and shape 1 in domain 1
  // as before. Shape 2 adds none.
  EXPECT_EQ(table->rowCount(), 3);
}

}  // namespace
}  // namespace zorvane
