/*
 * Defines the selectable colour maps and turns a map into a VTK lookup table. A map carries a
 * series of key colours; building a table reverses them if asked, then either uses them as
 * separate bands or blends them into a fixed number of entries. The list of maps is filled once,
 * in its constructor.
 */
#include "Visualization/ColorMap.h"

#include <vtkColor.h>
#include <vtkColorSeries.h>
#include <vtkColorTransferFunction.h>
#include <vtkLookupTable.h>

#include <QColor>

#include <initializer_list>

namespace zorvane {

namespace {

//! The number of entries of a continuous table.
constexpr int continuous_entries = 250;

ColorMap make_map(const QString& name, std::initializer_list<QColor> colors) {
  ColorMap map;
  map.name = name;
  map.color_series = vtkSmartPointer<vtkColorSeries>::New();
  // A new series already holds a predefined scheme's colours, which would otherwise come before
  // the ones added here.
  map.color_series->ClearColors();
  for (const auto& color : colors) {
    map.color_series->AddColor(ColorMap::convert(color));
  }
  return map;
}

}  // namespace

ColorMap::ColorMap() = default;
ColorMap::ColorMap(const ColorMap& other) = default;
ColorMap& ColorMap::operator=(const ColorMap& other) = default;
ColorMap::~ColorMap() = default;

// Alpha is dropped; the continuous tables are written fully opaque.
vtkColor3ub ColorMap::convert(const QColor& color) {
  return vtkColor3ub(static_cast<unsigned char>(color.red()), static_cast<unsigned char>(color.green()),
                     static_cast<unsigned char>(color.blue()));
}

void ColorMap::construct_lookup_table(vtkSmartPointer<vtkLookupTable> lut) const {
  // A second reference to the map's own series, not a copy of its colours, so it must not be
  // changed through this pointer.
  vtkSmartPointer<vtkColorSeries> series = color_series;
  if (reverse) {
    // A reversed copy: the map's own series keeps its order for the next build.
    series = vtkSmartPointer<vtkColorSeries>::New();
    series->ClearColors();
    for (int k = color_series->GetNumberOfColors() - 1; k >= 0; k--) {
      series->AddColor(color_series->GetColor(k));
    }
  }

  if (discrete) {
    // One entry per colour without blending: three colours give three bands.
    series->BuildLookupTable(lut, vtkColorSeries::ORDINAL);
  } else {
    const int n = series->GetNumberOfColors();
    auto transfer = vtkSmartPointer<vtkColorTransferFunction>::New();
    for (int k = 0; k < n; k++) {
      const vtkColor3ub color = series->GetColor(k);
      // A single colour sits at 0 (no division by zero).
      const double position = n > 1 ? static_cast<double>(k) / (n - 1) : 0.0;
      transfer->AddRGBPoint(position, color.GetRed() / 255.0, color.GetGreen() / 255.0, color.GetBlue() / 255.0);
    }
    lut->SetNumberOfTableValues(continuous_entries);
    for (int i = 0; i < continuous_entries; i++) {
      double rgb[3];
      // Dividing by 249 rather than 250 puts entry 0 at 0 and entry 249 at exactly 1, so both end
      // colours appear unblended.
      transfer->GetColor(i / static_cast<double>(continuous_entries - 1), rgb);
      lut->SetTableValue(i, rgb[0], rgb[1], rgb[2], 1.0);
    }
  }
  lut->Modified();
}

// The order of the calls sets each map's index: the six maps made here take 0 to 5 and predefined
// scheme k follows at 6 + k. Inserting a map earlier shifts all later ones.
ColorMaps::ColorMaps() {
  push_back(make_map("Rainbow", {QColor(Qt::blue), QColor(Qt::cyan), QColor(Qt::green), QColor(Qt::yellow),
                                 QColor(Qt::red)}));
  push_back(make_map("Grayscale",
                     {QColor(Qt::black), QColor(Qt::darkGray), QColor(Qt::lightGray), QColor(Qt::white)}));
  push_back(make_map("Blue to Red", {QColor(Qt::blue), QColor(Qt::white), QColor(Qt::red)}));
  push_back(make_map("Magenta to Green", {QColor(191, 53, 136), QColor(208, 121, 178), QColor(Qt::white),
                                          QColor(155, 196, 128), QColor(102, 167, 61)}));
  push_back(make_map("Black-Body Radiation",
                     {QColor(Qt::black), QColor(Qt::red), QColor(Qt::yellow), QColor(Qt::white)}));
  push_back(make_map("Blue to Yellow", {QColor(Qt::blue), QColor(Qt::yellow)}));

  // VTK's predefined schemes, the custom scheme excluded.
  for (int scheme = 0; scheme < vtkColorSeries::CUSTOM; scheme++) {
    ColorMap map;
    // Each map needs a series of its own; with a shared one, every map would end up with the last
    // scheme's colours.
    map.color_series = vtkSmartPointer<vtkColorSeries>::New();
    map.color_series->SetColorScheme(scheme);
    map.name = QString::fromUtf8(map.color_series->GetColorSchemeName().c_str());
    push_back(map);
  }
}

}  // namespace zorvane
