#pragma once

#include <vtkSmartPointer.h>

#include <QString>

#include <vector>

class QColor;
class vtkColorSeries;
class vtkLookupTable;
class vtkColor3ub;

namespace zorvane {

//! One named colour map for feature maps. Copies share the colour series.
class ColorMap {
 public:
  // Defined where the colour series is a complete type, so users need not include it.
  ColorMap();
  ColorMap(const ColorMap& other);
  ColorMap& operator=(const ColorMap& other);
  ~ColorMap();

  //! Fills the table from the map, honouring the discrete and reverse flags: one entry per
  //! colour when discrete, otherwise 250 entries interpolated in RGB. The scalar range of
  //! the table is left alone.
  void construct_lookup_table(vtkSmartPointer<vtkLookupTable> lut) const;

  //! The 8-bit red, green and blue of a colour; alpha is dropped.
  static vtkColor3ub convert(const QColor& color);

  QString name;
  vtkSmartPointer<vtkColorSeries> color_series;
  //! Both flags are false in the list; the display controller sets them from the preferences.
  bool discrete = false;
  bool reverse = false;
};

//! The 68 colour maps the user can choose from: six of our own, then one per predefined
//! colour-series scheme of VTK. The index is what the colour-map preference stores.
class ColorMaps : public std::vector<ColorMap> {
 public:
  ColorMaps();
};

}  // namespace zorvane
