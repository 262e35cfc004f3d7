/*
 * Tests whether all elements share one kind, stopping at the first mismatch.
 */
#include "Mesh/Repair/FECoreMesh.h"

FECoreMesh::~FECoreMesh() = default;

bool FECoreMesh::IsType(int kind) {
  int n = Elements();
  for (int i = 0; i < n; ++i) {
    if (ElementRef(i).kind != kind) return false;
  }
  return true;
}
