/*
 * Gathers stateless helpers for export questions, for conversions between standard, VTK and Qt
 * types, and for small VTK scene changes. They do not depend on one another; each works on its
 * arguments alone, apart from the export question, which goes through StudioDialogs.
 */
#include "Utils/StudioUtils.h"

#include <vtkActor2D.h>
#include <vtkCellArray.h>
#include <vtkCoordinate.h>
#include <vtkDataArray.h>
#include <vtkImageData.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper2D.h>
#include <vtkPolyLine.h>
#include <vtkProperty2D.h>
#include <vtkRenderer.h>
#include <vtkReverseSense.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>

#include "Project/Project.h"
#include "Utils/StudioDialogs.h"

namespace zorvane {

bool StudioUtils::ask_multiple_domains_as_single(QWidget* parent, std::shared_ptr<Project> project) {
  if (project->get_number_of_domains_per_subject() < 2) {
    return true;
  }
  // The question asks for the opposite of what is returned: with three domains, Yes gives false
  // and No gives true. With one domain nothing is asked.
  const bool separately = StudioDialogs::instance().question(
      parent, "Multiple Domains",
      "This export contains multiple domains.\n\nWould you like each domain exported separately?\n\n"
      "Each will be suffixed with the domain name.");
  return !separately;
}

QStringList StudioUtils::to_string_list(std::vector<std::string> strings) {
  QStringList list;
  for (const auto& text : strings) {
    // Passing the size keeps any text after an embedded null character, which would otherwise end
    // the string.
    list << QString::fromUtf8(text.c_str(), static_cast<int>(text.size()));
  }
  return list;
}

// The scalars must be unsigned chars, since the buffer is read as bytes without checking its type.
// Only the first slice of a volume is converted.
QImage StudioUtils::vtk_image_to_qimage(vtkSmartPointer<vtkImageData> image) {
  if (!image) {
    return QImage();
  }
  // Pixels are read as three or four bytes each; fewer components would be read past
  // the end of the buffer.
  vtkDataArray* scalars = image->GetPointData()->GetScalars();
  const int components = image->GetNumberOfScalarComponents();
  if (!scalars || components < 3) {
    return QImage();
  }
  int dims[3];
  image->GetDimensions(dims);
  const int width = dims[0];
  const int height = dims[1];
  QImage result(width, height, QImage::Format_ARGB32);
  const auto* pixel = static_cast<const unsigned char*>(image->GetScalarPointer());
  for (int row = 0; row < height; row++) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(height - 1 - row));
    for (int column = 0; column < width; column++) {
      line[column] = components == 4 ? qRgba(pixel[0], pixel[1], pixel[2], pixel[3])
                                     : qRgb(pixel[0], pixel[1], pixel[2]);
      // Steps over every component, so an image with five still stays aligned although only its
      // first three are used.
      pixel += components;
    }
  }
  return result;
}

vtkSmartPointer<vtkPolyData> StudioUtils::reverse_poly_data(vtkSmartPointer<vtkPolyData> poly_data) {
  auto reverse = vtkSmartPointer<vtkReverseSense>::New();
  reverse->SetInputData(poly_data);
  reverse->ReverseCellsOn();
  reverse->ReverseNormalsOff();
  // The filter must run before its output is read. The returned smart pointer keeps that output
  // alive after the filter is gone.
  reverse->Update();
  return reverse->GetOutput();
}

QString StudioUtils::get_platform_string() {
#if defined(__APPLE__)
  return "macos";
#elif defined(__linux__)
  return "linux";
#else
  return "windows";
#endif
}

// Each call adds another actor to the renderer, so call it once per renderer unless the old border
// is removed.
void StudioUtils::add_viewport_border(vtkRenderer* renderer, double* color) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->InsertNextPoint(1, 1, 0);
  points->InsertNextPoint(0, 1, 0);
  points->InsertNextPoint(0, 0, 0);
  points->InsertNextPoint(1, 0, 0);

  auto line = vtkSmartPointer<vtkPolyLine>::New();
  line->GetPointIds()->SetNumberOfIds(5);
  for (int i = 0; i < 5; i++) {
    // Five ids over four points, 0, 1, 2, 3, 0, close the frame.
    line->GetPointIds()->SetId(i, i % 4);
  }
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->InsertNextCell(line);

  auto frame = vtkSmartPointer<vtkPolyData>::New();
  frame->SetPoints(points);
  frame->SetLines(cells);

  auto coordinate = vtkSmartPointer<vtkCoordinate>::New();
  // Makes the corners fractions of the viewport; the mapper would otherwise take 0 and 1 as pixel
  // positions.
  coordinate->SetCoordinateSystemToNormalizedViewport();
  auto mapper = vtkSmartPointer<vtkPolyDataMapper2D>::New();
  mapper->SetInputData(frame);
  mapper->SetTransformCoordinate(coordinate);

  auto actor = vtkSmartPointer<vtkActor2D>::New();
  actor->SetMapper(mapper);
  actor->GetProperty()->SetColor(color);
  actor->GetProperty()->SetLineWidth(6);
  renderer->AddViewProp(actor);
}

void StudioUtils::set_table_value(vtkLookupTable* table, vtkIdType index, const double rgba[4]) {
  // The table stores bytes: the entry is compared as the table would store it.
  auto stored = vtkSmartPointer<vtkLookupTable>::New();
  stored->SetNumberOfTableValues(1);
  stored->SetTableValue(0, rgba);
  const unsigned char* wanted = stored->GetPointer(0);
  // The entries the table stores, which can be fewer than its number of colours: only those
  // can be read.
  const vtkIdType stored_entries = table->GetTable() ? table->GetTable()->GetNumberOfTuples() : 0;
  // The index tests come first, so the pointer is only taken for an entry that exists. An index
  // outside the stored entries goes to SetTableValue without being compared.
  if (index < 0 || index >= stored_entries || !std::equal(wanted, wanted + 4, table->GetPointer(index))) {
    table->SetTableValue(index, rgba);
  }
}

bool StudioUtils::same_matrix(const vtkMatrix4x4* a, const vtkMatrix4x4* b) {
  // The comparison is exact: a rounding difference in one value makes the matrices differ, and a
  // NaN never equals itself.
  return std::equal(a->GetData(), a->GetData() + 16, b->GetData());
}

}  // namespace zorvane
