#include "Visualization/ColorTableLut.h"

#include <vtkLookupTable.h>

namespace zorvane {

vtkSmartPointer<vtkLookupTable> make_lookup_table(const ColorTable& table) {
  auto lut = vtkSmartPointer<vtkLookupTable>::New();
  lut->SetNumberOfTableValues(table.size());
  lut->SetTableRange(table.range_min, table.range_max);
  for (int i = 0; i < table.size(); i++) {
    lut->SetTableValue(i, table.colors[static_cast<size_t>(i)].data());
  }
  // Set entry by entry, the table is not built again from its ranges when drawn.
  lut->Modified();
  return lut;
}

vtkSmartPointer<vtkLookupTable> LookupTableCache::table(const ColorTable& colors) {
  if (!table_ || colors != colors_) {
    colors_ = colors;
    table_ = make_lookup_table(colors);
  }
  return table_;
}

}  // namespace zorvane
