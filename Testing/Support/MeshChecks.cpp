/*
 * Measures and counts defects of polygon meshes so that tests can assert on topology, triangle
 * quality, distance and orientation. Most checks first copy the cells into lists of point ids,
 * then gather facts per edge, per vertex or per face. Connectivity is judged by point id alone, so
 * coincident points with different ids count as separate. The distance and orientation checks
 * against a second mesh use a cell locator built on that mesh.
 */
#include "Support/MeshChecks.h"

#include <vtkCellLocator.h>
#include <vtkIdList.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

namespace zorvane {
namespace test {

namespace {

// Keeps cell order and the winding of each cell; the edge and normal checks depend on both. Cells
// of any size are included, so callers filter by size themselves.
std::vector<std::vector<vtkIdType>> polygons(vtkPolyData* mesh) {
  std::vector<std::vector<vtkIdType>> result;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); c++) {
    mesh->GetCellPoints(c, ids);
    std::vector<vtkIdType> cell(ids->GetNumberOfIds());
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); k++) {
      cell[k] = ids->GetId(k);
    }
    result.push_back(cell);
  }
  return result;
}

}  // namespace

EdgeCounts countEdges(vtkPolyData* mesh) {
  // (lo, hi) -> number of faces and sum of directions (+1 for lo->hi, -1 for hi->lo)
  std::map<std::pair<vtkIdType, vtkIdType>, std::pair<int, int>> edges;
  for (const auto& cell : polygons(mesh)) {
    // The modulo adds the closing edge from the last point to the first. Single-point cells are
    // skipped, as they would give an edge from a point to itself.
    for (size_t k = 0; k < cell.size() && cell.size() >= 2; k++) {
      const vtkIdType a = cell[k], b = cell[(k + 1) % cell.size()];
      auto& e = edges[{std::min(a, b), std::max(a, b)}];
      e.first++;
      e.second += a < b ? 1 : -1;
    }
  }
  EdgeCounts counts;
  for (const auto& [key, e] : edges) {
    counts.total++;
    counts.border += e.first == 1;
    counts.nonManifold += e.first > 2;
    // Two consistently wound neighbours cross their shared edge in opposite directions. Triangles
    // (0,1,2) and (1,0,3) give edge 0-1 the sum +1-1 = 0; with (0,1,3) as the second the sum is 2
    // and the edge is misoriented.
    counts.misoriented += e.first == 2 && e.second != 0;
  }
  return counts;
}

// Union-find over the point ids: each cell joins its points into one set, and the sets left at the
// end are the components. Points that no cell uses are not counted.
int countComponents(vtkPolyData* mesh) {
  std::vector<vtkIdType> parent(static_cast<size_t>(mesh->GetNumberOfPoints()));
  std::vector<bool> used(parent.size(), false);
  for (size_t i = 0; i < parent.size(); i++) parent[i] = static_cast<vtkIdType>(i);
  auto root = [&parent](vtkIdType i) {
    while (parent[i] != i) {
      // Points each visited entry at its grandparent, which keeps later searches short.
      parent[i] = parent[parent[i]];
      i = parent[i];
    }
    return i;
  };
  for (const auto& cell : polygons(mesh)) {
    for (const vtkIdType p : cell) {
      used[p] = true;
      parent[root(p)] = root(cell[0]);
    }
  }
  int components = 0;
  for (size_t i = 0; i < parent.size(); i++) {
    components += used[i] && root(static_cast<vtkIdType>(i)) == static_cast<vtkIdType>(i);
  }
  return components;
}

// Counts vertices whose faces do not form a single fan, open or closed. Each face around v adds
// one directed edge from v's successor to its predecessor, so triangle (v,a,b) adds a->b.
// Inconsistent winding around v also makes it bad, since two edges then leave or enter the same
// neighbour.
int countNonManifoldVertices(vtkPolyData* mesh) {
  std::map<vtkIdType, std::vector<std::pair<vtkIdType, vtkIdType>>> rings;
  for (const auto& cell : polygons(mesh)) {
    const size_t n = cell.size();
    for (size_t k = 0; k < n && n >= 3; k++) {
      rings[cell[k]].push_back({cell[(k + 1) % n], cell[(k + n - 1) % n]});
    }
  }
  int bad = 0;
  for (auto& [v, ring] : rings) {
    // Walk the ring edges next -> ...; a single fan visits every edge once.
    std::map<vtkIdType, vtkIdType> next;
    std::map<vtkIdType, int> asTarget;
    bool ok = true;
    for (const auto& [from, to] : ring) {
      ok = ok && next.emplace(from, to).second;
      asTarget[to]++;
    }
    vtkIdType start = ring[0].first;
    int starts = 0;
    for (const auto& [from, to] : ring) {
      ok = ok && asTarget[to] == 1;
      // An open fan starts at the one neighbour that no edge enters; a closed fan has none, and
      // any start will do. Two starts mean two open fans meeting at v.
      if (!asTarget.count(from)) {
        starts++;
        start = from;
      }
    }
    ok = ok && starts <= 1;
    if (ok) {
      size_t steps = 0;
      vtkIdType at = start;
      while (next.count(at) && steps <= ring.size()) {
        at = next[at];
        steps++;
        if (at == start) {
          break;
        }
      }
      // Separate fans can pass the tests above, but the walk covers just one of them. Two closed
      // fans of 3 faces each stop the walk after 3 steps, while the ring has 6 edges.
      ok = steps == ring.size();
    }
    bad += !ok;
  }
  return bad;
}

// Smallest corner angle of each triangle in degrees. Other cells are skipped, so positions in the
// result match cell ids only in a pure triangle mesh.
std::vector<double> minTriangleAngles(vtkPolyData* mesh) {
  std::vector<double> result;
  for (const auto& cell : polygons(mesh)) {
    if (cell.size() != 3) {
      continue;
    }
    double p[3][3];
    for (int k = 0; k < 3; k++) {
      mesh->GetPoint(cell[k], p[k]);
    }
    double smallest = 180.0;
    for (int k = 0; k < 3; k++) {
      const double* o = p[k];
      const double* a = p[(k + 1) % 3];
      const double* b = p[(k + 2) % 3];
      double u[3], w[3], dot = 0, lu = 0, lw = 0;
      for (int d = 0; d < 3; d++) {
        u[d] = a[d] - o[d];
        w[d] = b[d] - o[d];
        dot += u[d] * w[d];
        lu += u[d] * u[d];
        lw += w[d] * w[d];
      }
      // A corner with a zero-length side gets cosine 1, an angle of 0, so a collapsed triangle
      // shows up as the worst quality. The clamp below keeps rounding from pushing acos outside
      // its domain.
      const double c = (lu > 0 && lw > 0) ? dot / std::sqrt(lu * lw) : 1.0;
      smallest = std::min(smallest, std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / M_PI);
    }
    result.push_back(smallest);
  }
  return result;
}

// The sorted id pair is the key, so an edge shared by several faces enters the mean once. Returns
// 0 for a mesh without edges.
double meanEdgeLength(vtkPolyData* mesh) {
  std::map<std::pair<vtkIdType, vtkIdType>, double> edges;
  for (const auto& cell : polygons(mesh)) {
    for (size_t k = 0; k < cell.size() && cell.size() >= 2; k++) {
      const vtkIdType a = cell[k], b = cell[(k + 1) % cell.size()];
      double pa[3], pb[3];
      mesh->GetPoint(a, pa);
      mesh->GetPoint(b, pb);
      edges[{std::min(a, b), std::max(a, b)}] =
          std::sqrt((pa[0] - pb[0]) * (pa[0] - pb[0]) + (pa[1] - pb[1]) * (pa[1] - pb[1]) +
                    (pa[2] - pb[2]) * (pa[2] - pb[2]));
    }
  }
  double sum = 0;
  for (const auto& e : edges) {
    sum += e.second;
  }
  return edges.empty() ? 0.0 : sum / edges.size();
}

// Samples the points and cell centroids of `from`, so the result can miss a larger distance
// elsewhere on a face. The centroids catch faces that cut across `to` while their corners lie on
// it.
double oneSidedDistance(vtkPolyData* from, vtkPolyData* to) {
  auto locator = vtkSmartPointer<vtkCellLocator>::New();
  locator->SetDataSet(to);
  locator->BuildLocator();
  double largest = 0;
  auto measure = [&](const double* p) {
    double closest[3], dist2;
    vtkIdType cellId;
    int subId;
    locator->FindClosestPoint(p, closest, cellId, subId, dist2);
    largest = std::max(largest, std::sqrt(dist2));
  };
  for (vtkIdType i = 0; i < from->GetNumberOfPoints(); i++) {
    double p[3];
    from->GetPoint(i, p);
    measure(p);
  }
  for (const auto& cell : polygons(from)) {
    double c[3] = {0, 0, 0};
    for (vtkIdType id : cell) {
      double p[3];
      from->GetPoint(id, p);
      for (int d = 0; d < 3; d++) c[d] += p[d] / cell.size();
    }
    if (!cell.empty()) measure(c);
  }
  return largest;
}

// Splits each polygon into a fan from its first point and adds the signed volume of each
// triangle's tetrahedron with the origin. The triangle (1,0,0), (0,1,0), (0,0,1) adds 1/6. A
// closed mesh wound counter-clockwise seen from outside gives a positive total; for an open mesh
// the value depends on where the origin lies.
double signedVolume(vtkPolyData* mesh) {
  double volume = 0.0;
  for (const auto& cell : polygons(mesh)) {
    double p0[3];
    if (cell.size() < 3) {
      continue;
    }
    mesh->GetPoint(cell[0], p0);
    for (size_t k = 1; k + 1 < cell.size(); k++) {
      double p1[3], p2[3];
      mesh->GetPoint(cell[k], p1);
      mesh->GetPoint(cell[k + 1], p2);
      volume += (p0[0] * (p1[1] * p2[2] - p1[2] * p2[1]) - p0[1] * (p1[0] * p2[2] - p1[2] * p2[0]) +
                 p0[2] * (p1[0] * p2[1] - p1[1] * p2[0])) /
                6.0;
    }
  }
  return volume;
}

// Both directions are needed: a small patch of `b` lies at distance 0 from `b`, yet `b` reaches
// far beyond the patch.
double hausdorffDistance(vtkPolyData* a, vtkPolyData* b) {
  return std::max(oneSidedDistance(a, b), oneSidedDistance(b, a));
}

namespace {

void sub(const double* a, const double* b, double* out) {
  for (int d = 0; d < 3; d++) {
    out[d] = a[d] - b[d];
  }
}

// The normal is not scaled to unit length, so callers may rely on the sign of a dot product but
// not its size. The cell must have at least three points.
void triangleNormal(vtkPolyData* mesh, const std::vector<vtkIdType>& cell, double* n) {
  double p[3][3], u[3], w[3];
  for (int k = 0; k < 3; k++) {
    mesh->GetPoint(cell[k], p[k]);
  }
  sub(p[1], p[0], u);
  sub(p[2], p[0], w);
  n[0] = u[1] * w[2] - u[2] * w[1];
  n[1] = u[2] * w[0] - u[0] * w[2];
  n[2] = u[0] * w[1] - u[1] * w[0];
}

}  // namespace

// Starts each point at 2 pi and subtracts the triangle angles meeting there. A flat interior point
// ends near 0 and a cube corner at pi/2; points without triangles keep 2 pi.
std::vector<double> angleDefects(vtkPolyData* mesh) {
  std::vector<double> defect(mesh->GetNumberOfPoints(), 2.0 * M_PI);
  for (const auto& cell : polygons(mesh)) {
    if (cell.size() != 3) {
      continue;
    }
    double p[3][3];
    for (int k = 0; k < 3; k++) {
      mesh->GetPoint(cell[k], p[k]);
    }
    for (int k = 0; k < 3; k++) {
      double u[3], w[3];
      sub(p[(k + 1) % 3], p[k], u);
      sub(p[(k + 2) % 3], p[k], w);
      const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
      const double lw = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
      const double c = (lu > 0 && lw > 0) ? (u[0] * w[0] + u[1] * w[1] + u[2] * w[2]) / (lu * lw) : 1.0;
      defect[cell[k]] -= std::acos(std::clamp(c, -1.0, 1.0));
    }
  }
  return defect;
}

int countFacesAgainstSurface(vtkPolyData* mesh, vtkPolyData* reference) {
  auto locator = vtkSmartPointer<vtkCellLocator>::New();
  locator->SetDataSet(reference);
  locator->BuildLocator();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  int against = 0;
  for (const auto& cell : polygons(mesh)) {
    if (cell.size() != 3) {
      continue;
    }
    double n[3], c[3] = {0, 0, 0};
    triangleNormal(mesh, cell, n);
    for (vtkIdType id : cell) {
      double p[3];
      mesh->GetPoint(id, p);
      for (int d = 0; d < 3; d++) c[d] += p[d] / 3.0;
    }
    double closest[3], dist2;
    vtkIdType cellId;
    int subId;
    locator->FindClosestPoint(c, closest, cellId, subId, dist2);
    if (cellId < 0) {
      continue;
    }
    reference->GetCellPoints(cellId, ids);
    if (ids->GetNumberOfIds() != 3) {
      continue;
    }
    double m[3];
    triangleNormal(reference, {ids->GetId(0), ids->GetId(1), ids->GetId(2)}, m);
    // Zero counts as against, so degenerate and perpendicular faces are reported too.
    against += n[0] * m[0] + n[1] * m[1] + n[2] * m[2] <= 0;
  }
  return against;
}

// Marks both triangles at an edge where their normals differ by more than 90 degrees. Flat
// neighbours with opposite winding are marked as well.
int countFoldedFaces(vtkPolyData* mesh) {
  const auto cells = polygons(mesh);
  std::vector<std::array<double, 3>> normals(cells.size());
  std::map<std::pair<vtkIdType, vtkIdType>, std::vector<size_t>> edges;
  for (size_t c = 0; c < cells.size(); c++) {
    if (cells[c].size() != 3) {
      continue;
    }
    triangleNormal(mesh, cells[c], normals[c].data());
    for (size_t k = 0; k < 3; k++) {
      const vtkIdType a = cells[c][k], b = cells[c][(k + 1) % 3];
      edges[{std::min(a, b), std::max(a, b)}].push_back(c);
    }
  }
  // Flags rather than a running count, so a triangle folded over several edges is counted once.
  std::vector<bool> folded(cells.size(), false);
  for (const auto& [edge, faces] : edges) {
    for (size_t i = 0; i < faces.size(); i++) {
      for (size_t j = i + 1; j < faces.size(); j++) {
        const auto& n = normals[faces[i]];
        const auto& m = normals[faces[j]];
        if (n[0] * m[0] + n[1] * m[1] + n[2] * m[2] < 0) {
          folded[faces[i]] = folded[faces[j]] = true;
        }
      }
    }
  }
  return static_cast<int>(std::count(folded.begin(), folded.end(), true));
}

}  // namespace test
}  // namespace zorvane
