#pragma once

#include <memory>
#include <vector>

#include "Mesh/Repair/Intersect.h"
#include "Mesh/Repair/math3d.h"

class FEMesh;

// Per-node coverage of one surface by another: a node is covered (1.0) when a
// ray along its normal meets the other surface under the acceptance rules.
class FEAreaCoverage {
 public:
  // Working data of one mesh.
  class Surface {
   public:
    // Fills the record; an empty face list is filled with every face of the
    // mesh. Overwrites the mesh's node tags.
    void Create(std::shared_ptr<FEMesh> mesh);

    int Faces() const { return static_cast<int>(faces.size()); }
    int Nodes() const { return static_cast<int>(nodes.size()); }

    std::shared_ptr<FEMesh> mesh;
    std::vector<int> faces;              // mesh face index of each surface face
    std::vector<int> nodes;              // mesh node index of each surface node
    std::vector<vec3d> positions;        // per surface node
    std::vector<int> faceNodes;          // four surface node indices per face
    std::vector<vec3d> nodeNormals;      // per surface node, area weighted, unit
    std::vector<vec3d> faceNormals;      // per surface face, unit (zero when degenerate)
    std::vector<std::vector<int> > nodeFaces;  // mesh face indices around each surface node
  };

 public:
  FEAreaCoverage() = default;

  // One value per node of mesh1: 1.0 covered, 0.0 not.
  std::vector<double> Apply(std::shared_ptr<FEMesh> mesh1, std::shared_ptr<FEMesh> mesh2);

  void AllowBackIntersection(bool b) { m_backIntersect = b; }
  bool AllowBackIntersection() const { return m_backIntersect; }

  void SetAngleThreshold(double w) { m_angleThreshold = w; }
  double GetAngleThreshold() const { return m_angleThreshold; }

  void SetBackSearchRadius(double r) { m_backSearchRadius = r; }
  double GetBackSearchRadius() const { return m_backSearchRadius; }

  void UpdateSurface(Surface& surf);
  bool faceIntersect(Surface& surf, const Ray& ray, int face, Intersection& q);
  bool intersect(const vec3d& origin, const vec3d& direction, Surface& surf, Intersection& q);

 private:
  Surface m_surf1;
  Surface m_surf2;
  bool m_backIntersect = false;
  double m_angleThreshold = 0.0;  // bound on the cosine, not an angle
  double m_backSearchRadius = 0.0;
};
