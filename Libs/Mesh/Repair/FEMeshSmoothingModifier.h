#pragma once

#include <vector>

#include "Mesh/Repair/math3d.h"

class FEMesh;

// Smooths a triangle FEMesh by one of five node-moving methods and returns a
// smoothed copy. Nodes on the mesh's edge list (open and partition
// boundaries) never move.
class FEMeshSmoothingModifier {
 public:
  FEMeshSmoothingModifier() = default;

  // New smoothed mesh (owned by the caller), or null when the mesh is not all
  // triangles.
  FEMesh* Apply(FEMesh* mesh);

  // Each runs ceil(iterations) passes on the mesh in place; nodes marked -1
  // in `fixed` keep their positions.
  void Laplacian_Smoothing(FEMesh* mesh, std::vector<int> fixed);
  void Laplacian_Smoothing2(FEMesh* mesh, std::vector<int> fixed);
  void Taubin_Smoothing(FEMesh* mesh, std::vector<int> fixed);
  void Crease_Enhancing_Diffusion(FEMesh* mesh, std::vector<int> fixed);
  void Add_Noise(FEMesh* mesh, std::vector<int> fixed);

  double distance(const vec3d& a, const vec3d& b);
  double area_triangle(vec3d* r);
  // Noise in steps of 0.0001 below 0.01, from a process-wide seed and rand().
  double random();

  double lambda = 0.0;      // smoothing factor
  double mu = 0.0;          // second Taubin factor, positive
  double iterations = 1.0;  // passes: ceil(iterations), none when not positive
  int method = 1;           // 0 Laplacian, 1 length weighted, 2 Taubin, 3 crease enhancing, 4 noise

 private:
  int passes() const;
};
