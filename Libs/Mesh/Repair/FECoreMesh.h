#pragma once

#include <vector>

#include "Mesh/Repair/FEEdge.h"
#include "Mesh/Repair/FEElement.h"
#include "Mesh/Repair/FEFace.h"
#include "Mesh/Repair/FENode.h"

// Abstract base of the indexed mesh: owns the node, edge and face lists. An
// item's index is its position in its list.
class FECoreMesh {
 public:
  FECoreMesh() = default;
  FECoreMesh(const FECoreMesh&) = default;
  FECoreMesh& operator=(const FECoreMesh&) = default;
  virtual ~FECoreMesh();

  // Resizes the lists whose count is greater than 0.
  virtual void Create(int nodes, int elements, int faces, int edges) = 0;
  virtual int Elements() const = 0;
  // element i, unchecked
  virtual FEElement& ElementRef(int i) = 0;
  // element i, or null when i is outside the element list
  virtual FEElement* ElementPtr(int i) = 0;

  // true when every element has the kind (also for a mesh without elements)
  bool IsType(int kind);

  int Nodes() const { return static_cast<int>(nodeList.size()); }
  int Edges() const { return static_cast<int>(edgeList.size()); }
  int Faces() const { return static_cast<int>(faceList.size()); }

  FENode& Node(int i) { return nodeList[i]; }
  const FENode& Node(int i) const { return nodeList[i]; }
  FEEdge& Edge(int i) { return edgeList[i]; }
  const FEEdge& Edge(int i) const { return edgeList[i]; }
  FEFace& Face(int i) { return faceList[i]; }
  const FEFace& Face(int i) const { return faceList[i]; }

  std::vector<FENode> nodeList;
  std::vector<FEEdge> edgeList;
  std::vector<FEFace> faceList;
};
