#pragma once

#include <vtkType.h>

#include <vector>

class vtkPolyData;

namespace zorvane {
namespace test {

//! Edge counts of the polygons of a surface: edges with one face (border), with
//! more than two faces (non-manifold), and edges whose two faces run the same way
//! along them (inconsistent orientation).
struct EdgeCounts {
  int border = 0;
  int nonManifold = 0;
  int misoriented = 0;
  int total = 0;
};
EdgeCounts countEdges(vtkPolyData* mesh);

//! Connected pieces of the polygons (polygons sharing a vertex belong together); points
//! used by no polygon are not counted.
int countComponents(vtkPolyData* mesh);

//! Vertices whose faces do not form a single fan (one cycle, or one path at a border).
int countNonManifoldVertices(vtkPolyData* mesh);

//! Smallest interior angle of every triangle, in degrees.
std::vector<double> minTriangleAngles(vtkPolyData* mesh);

//! Mean length of the unique edges.
double meanEdgeLength(vtkPolyData* mesh);

//! Largest distance from a point of `from` (its vertices and face centroids) to the
//! surface of `to`.
double oneSidedDistance(vtkPolyData* from, vtkPolyData* to);

//! Enclosed volume by the divergence theorem over the triangles (fans for larger
//! polygons): positive when the faces of a closed surface are wound outwards.
double signedVolume(vtkPolyData* mesh);

//! max(oneSidedDistance(a, b), oneSidedDistance(b, a)).
double hausdorffDistance(vtkPolyData* a, vtkPolyData* b);

//! Angle defect (2 pi minus the sum of the triangle angles at the vertex) of every
//! point, in radians; points used by no triangle get 2 pi.
std::vector<double> angleDefects(vtkPolyData* mesh);

//! Triangles of `mesh` whose normal points against (dot <= 0) the normal of the
//! triangle of `reference` closest to their centroid: folded triangles, when both
//! surfaces are wound the same way.
int countFacesAgainstSurface(vtkPolyData* mesh, vtkPolyData* reference);

//! Triangles that share an edge with a triangle whose normal points against their own
//! (negative dot product): both sides of every place where the surface turns back over
//! itself. A smooth closed surface has none, however sharp its tips.
int countFoldedFaces(vtkPolyData* mesh);

}  // namespace test
}  // namespace zorvane
