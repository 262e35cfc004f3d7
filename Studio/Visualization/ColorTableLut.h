#pragma once

#include <vtkSmartPointer.h>

#include "Model/ColorTable.h"

class vtkLookupTable;

namespace zorvane {

//! A new VTK lookup table holding the colours of `table` over its range.
vtkSmartPointer<vtkLookupTable> make_lookup_table(const ColorTable& table);

//! The VTK lookup table of the colour table last asked for: the same VTK table while the colours
//! stay the same (the tiles then rebuild nothing), a new one when they changed. A VTK table handed
//! out is never changed afterwards. GUI thread only.
class LookupTableCache {
 public:
  vtkSmartPointer<vtkLookupTable> table(const ColorTable& colors);

 private:
  ColorTable colors_;
  vtkSmartPointer<vtkLookupTable> table_;
};

}  // namespace zorvane
