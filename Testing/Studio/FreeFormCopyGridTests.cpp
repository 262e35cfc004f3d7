#include <gtest/gtest.h>

#include <vtkFloatArray.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include <QColor>
#include <QImage>
#include <QTableWidget>

#include <cmath>
#include <memory>
#include <vector>

#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Data/DataTool.h"
#include "GridHarness.h"
#include "Model/Session.h"
#include "Optimize/Constraints/Constraints.h"
#include "Studio/WindowHarness.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"

namespace zorvane {
namespace {

//! A grey pixel: the excluded colour of painted regions.
bool grey(QRgb pixel) {
  const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
  return std::abs(r - g) < 12 && std::abs(g - b) < 12 && r > 40;
}

// The copy seen in a two-tile grid: the source and the target both show their cap z > 5
// in the excluded grey, each in its own place.
using FreeFormCopyGrid = test::GridTest;

TEST_F(FreeFormCopyGrid, CopiedConstraintShowsOnEveryTile) {
  test::GridShapeSpec source, target;
  target.center = {30, 0, 0};
  target.translation = {-30, 0, 0};
  auto shapes = add_shapes({source, target});

  vtkPolyData* mesh = shapes[0]->get_groomed_meshes(true).meshes()[0]->get_poly_data();
  auto paint = vtkSmartPointer<vtkFloatArray>::New();
  paint->SetName("ffc_paint");
  paint->SetNumberOfTuples(mesh->GetNumberOfPoints());
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
    paint->SetValue(i, mesh->GetPoint(i)[2] > 5.0 ? 0.0f : 1.0f);
  }
  mesh->GetPointData()->AddArray(paint);
  auto& ffc = shapes[0]->get_constraints(0).getFreeformConstraint();
  ffc.setDefinition(mesh);
  ffc.setPainted(true);

  DataTool tool(prefs_);
  tool.set_session(session_);
  auto* table = tool.findChild<QTableWidget*>("ffc_table_");
  ASSERT_EQ(table->rowCount(), 1);
  table->selectRow(0);
  tool.copy_ffc_clicked();
  ASSERT_EQ(table->rowCount(), 2);

  lightbox_->set_tile_layout(2, 1);
  lightbox_->set_shapes(session_->get_shapes());
  lightbox_->redraw();
  window_->Render();
  const QImage picture = test::save_screenshot(window_, "ffc_copy_grid");
  for (int tile = 0; tile < 2; tile++) {
    SCOPED_TRACE(tile);
    // The shared camera looks along -z: the cap faces it around the middle of each tile.
    // Particle glyphs sit on it too, so most (not all) samples of a ring inside the cap are grey.
    const QPoint middle = tile_center(tile);
    int grey_samples = 0;
    const int samples = 16;
    for (int k = 0; k < samples; k++) {
      const double angle = 2.0 * M_PI * k / samples;
      const QPoint at = middle + QPoint(static_cast<int>(50 * std::cos(angle)), static_cast<int>(50 * std::sin(angle)));
      grey_samples += grey(picture.pixel(at)) ? 1 : 0;
    }
    EXPECT_GE(grey_samples, 12);
  }
}

}  // namespace
}  // namespace zorvane
