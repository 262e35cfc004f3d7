#pragma once

#include <list>
#include <vector>

#include "Mesh/Repair/math3d.h"

class FEMesh;
class FEFace;

// Coarsens a closed triangle surface by clustering its faces into an
// approximate centroidal Voronoi diagram and triangulating the dual of the
// clustering: every cluster becomes one node of the new mesh. Seeds come from
// the process-wide random generator. One object serves one decimation.
class FECVDDecimationModifier {
 public:
  struct Cluster {
    vec3d c;                 // weighted centroid sum (sum of rho * gamma)
    double w = 0.0;          // weight sum (sum of rho)
    std::vector<int> faces;  // filled during triangulation
  };

  // the distinct clusters around an input node (at most 22)
  struct NODE {
    static const int MaxClusters = 22;
    int cluster[MaxClusters] = {};
    int clusters = 0;
    // true when the id is listed or was appended; false when the list is full
    bool AttachToCluster(int id);
  };

  // an edge between two faces of different clusters
  struct EDGE {
    int face[2];  // face a, face b (neighbours across the edge)
    int node[2];  // the edge's end nodes
  };

 public:
  FECVDDecimationModifier() = default;

  // New decimated mesh (owned by the caller) or null. The input's face tags
  // are overwritten.
  FEMesh* Apply(FEMesh* mesh);

  bool Initialize(FEMesh* mesh);
  bool Minimize(FEMesh* mesh);
  FEMesh* CalculateCVD(FEMesh* mesh);
  FEMesh* Triangulate2(FEMesh* mesh);
  FEMesh* Triangulate(FEMesh* mesh);
  void InterpolateShellThickness(FEMesh* mesh);
  bool Swap(FEFace& face, int faceIndex, int cluster);

  double percentage = 0.0;        // clusters = (int)(nodes * percentage)
  bool cvdOnly = false;           // return the clustered input instead
  double selectionFraction = 0.0; // share of seeds drawn among selected elements
  double curvaturePower = 0.0;    // exponent of the curvature in the face weights

 private:
  // energy of two clusters: |S|^2 / W summed over both
  double energy(int c0, int c1) const;
  // moves face f from its cluster into cluster c and updates both sums
  void moveFace(FEMesh& mesh, int f, int c);

  std::vector<Cluster> m_cluster;  // entry 0 holds the unassigned faces
  std::vector<int> m_tag;          // cluster id per face, 0 = unassigned
  std::vector<double> m_rho;       // weight per face
  std::vector<vec3d> m_gamma;      // centroid per face
  std::list<EDGE> m_edge;          // cluster-boundary edges
  std::vector<double> m_h;         // thickness per output node
  int m_clusters = 0;
};
