#pragma once

#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class QWidget;
class vtkImageData;
class vtkLookupTable;
class vtkMatrix4x4;
class vtkPolyData;
class vtkRenderer;

namespace zorvane {

class Project;

//! Small helpers the application's windows share.
class StudioUtils {
 public:
  //! True when an export is written as one file: always for fewer than two domains,
  //! otherwise unless the user asks for one file per domain.
  static bool ask_multiple_domains_as_single(QWidget* parent, std::shared_ptr<Project> project);

  //! The texts decoded as UTF-8, in order.
  static QStringList to_string_list(std::vector<std::string> strings);

  //! A 32-bit ARGB copy of an RGB or RGBA byte image, standing upright (VTK's bottom row
  //! becomes the last row). Null for a null image or one with fewer than three components.
  static QImage vtk_image_to_qimage(vtkSmartPointer<vtkImageData> image);

  //! A new poly data with every cell's point order reversed; normals are kept as they are.
  static vtkSmartPointer<vtkPolyData> reverse_poly_data(vtkSmartPointer<vtkPolyData> poly_data);

  //! "macos", "windows" or "linux", as built.
  static QString get_platform_string();

  //! A frame of line width 6 in the colour (red, green, blue in 0 to 1) along the
  //! renderer's viewport edges, following the viewport's size.
  static void add_viewport_border(vtkRenderer* renderer, double* color);

  //! Sets entry `index` of the table to `rgba` unless it already holds it: setting an
  //! entry marks the table, and everything coloured through it, modified.
  static void set_table_value(vtkLookupTable* table, vtkIdType index, const double rgba[4]);

  //! Whether the two matrices hold the same sixteen values.
  static bool same_matrix(const vtkMatrix4x4* a, const vtkMatrix4x4* b);
};

}  // namespace zorvane
