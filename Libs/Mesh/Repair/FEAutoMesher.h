#pragma once

class FEMesh;

// Builds the complete surface description of a mesh that has nodes and
// elements: faces, surface partitions, edges and edge chains, feature-vertex
// numbers, exterior flags and normals.
class FEAutoMesher {
 public:
  FEAutoMesher();

  // the whole build, in place
  void BuildMesh(FEMesh* m);

  void BuildFaces(FEMesh& m);
  void AutoPartitionSurface(FEMesh& m);
  void BuildEdges(FEMesh& m);
  void AutoPartitionEdges(FEMesh& m);
  void AutoPartitionNodes(FEMesh& m);
  void Repartition(FEMesh& m);

  FEMesh* mesh;           // the mesh being built; null outside BuildMesh
  double smoothingAngle;  // crease angle in degrees handed to AutoSmooth
};
