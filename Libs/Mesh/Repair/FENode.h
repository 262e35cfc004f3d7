#pragma once

#include "Mesh/Repair/FEItem.h"
#include "Mesh/Repair/math3d.h"

class FENode : public FEItem {
 public:
  vec3d position;
  bool exterior = false;  // lies on a face or on a two-node line element
  double value = 0.0;     // scalar value per node
};
