/*
 * Works on the boundaries of triangle meshes held as a vertex matrix V and a face matrix F. It
 * turns a mesh's first boundary loop into a closed VTK polyline, and it splits two touching meshes
 * into shared and remaining parts. For the split, the vertices of one mesh are tested for distance
 * to the other, its faces are sorted by the result into two compacted submeshes, and the left
 * remainder's boundary is then snapped onto that of the right shared patch. The helpers keep no
 * state between calls.
 */
#include <vtkCellArray.h>
#include <vtkLine.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cmath>
#include <stdexcept>
#include <unordered_set>

#include "Geometry/BoundaryLoops.h"
#include "Mesh/MeshUtils.h"
#include "Geometry/PointMeshDistance.h"

namespace zorvane {

namespace {

//! The first boundary loop of F; a closed surface has none, which no caller can use.
std::vector<int> firstBoundaryLoop(const Eigen::MatrixXi& F) {
  const std::vector<std::vector<int>> loops = geometry::boundaryLoops(F);
  if (loops.empty() || loops.front().empty()) {
    throw std::invalid_argument("Mesh has no boundary loop");
  }
  return loops.front();
}

//! The faces of F selected by keep(index), compacted against V.
template <typename Keep>
std::tuple<Eigen::MatrixXd, Eigen::MatrixXi> subMesh(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::Index count,
                                                     Keep keep) {
  // The count must equal the number of faces keep accepts: a smaller one makes the loop write past
  // the last row, a larger one leaves uninitialised vertex indices in the matrix.
  Eigen::MatrixXi selected(count, 3);
  Eigen::Index row = 0;
  for (Eigen::Index f = 0; f < F.rows(); f++) {
    if (keep(static_cast<int>(f))) {
      selected.row(row++) = F.row(f);
    }
  }
  Eigen::MatrixXd NV;
  Eigen::MatrixXi NF;
  Eigen::VectorXi I, J;
  geometry::removeUnreferenced(V, selected, NV, NF, I, J);
  return std::make_tuple(NV, NF);
}

}  // namespace

// Compares the angles of the first two loop vertices about the loop's mean, seen in the YZ plane;
// x plays no part. Starting at (y, z) = (1, 0) and going to (0, 1) about a mean of (0, 0), the
// angles are 0 and pi/2, so the result is false.
bool is_clockwise(const Eigen::MatrixXd& V, const Eigen::MatrixXi& /*F*/, const std::vector<int>& loop) {
  if (loop.size() < 2) {
    return false;
  }
  double meanY = 0.0, meanZ = 0.0;
  for (int v : loop) {
    meanY += V(v, 1);
    meanZ += V(v, 2);
  }
  meanY /= static_cast<double>(loop.size());
  meanZ /= static_cast<double>(loop.size());
  const double a1 = std::atan2(V(loop[0], 2) - meanZ, V(loop[0], 1) - meanY);
  const double a2 = std::atan2(V(loop[1], 2) - meanZ, V(loop[1], 1) - meanY);
  return a1 > a2;
}

bool is_empty(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) { return V.size() == 0 || F.size() == 0; }

std::tuple<Eigen::MatrixXd, Eigen::MatrixXi> shared_into_eigen_mesh(const std::vector<int>& faces,
                                                                   const Eigen::MatrixXd& V,
                                                                   const Eigen::MatrixXi& F) {
  const std::unordered_set<int> listed(faces.begin(), faces.end());
  Eigen::Index count = 0;
  // Counted over F, not taken from faces.size(), so duplicate or out-of-range entries in the list
  // cannot upset the row count.
  for (Eigen::Index f = 0; f < F.rows(); f++) count += listed.count(static_cast<int>(f));
  return subMesh(V, F, count, [&listed](int f) { return listed.count(f) > 0; });
}

std::tuple<Eigen::MatrixXd, Eigen::MatrixXi> rem_into_eigen_mesh(const std::vector<int>& faces,
                                                                const Eigen::MatrixXd& V,
                                                                const Eigen::MatrixXi& F) {
  const std::unordered_set<int> listed(faces.begin(), faces.end());
  Eigen::Index count = 0;
  // The exact complement of the shared selection: with the same list, each face lands in one of
  // the two submeshes and none in both.
  for (Eigen::Index f = 0; f < F.rows(); f++) count += listed.count(static_cast<int>(f)) == 0;
  return subMesh(V, F, count, [&listed](int f) { return listed.count(f) == 0; });
}

std::tuple<Eigen::MatrixXd, Eigen::MatrixXi, Eigen::MatrixXd, Eigen::MatrixXi> find_shared_surface(
    const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, const Eigen::MatrixXd& Vo, const Eigen::MatrixXi& Fo,
    double tol) {
  const geometry::PointMeshDistance other(Vo, Fo);

  // A vertex belongs to several faces: remember its answer (-1 unknown, 0 off, 1 on).
  std::vector<signed char> onOther(static_cast<size_t>(V.rows()), -1);
  auto isOn = [&](int v) {
    signed char& known = onOther[static_cast<size_t>(v)];
    if (known < 0) {
      // The tolerance is compared with a squared distance: a tol of 0.01 accepts vertices up to
      // 0.1 away.
      known = other.squaredDistance(V.row(v).transpose()) <= tol ? 1 : 0;
    }
    return known == 1;
  };

  std::vector<int> shared;
  for (Eigen::Index f = 0; f < F.rows(); f++) {
    // One vertex off the other mesh is enough to leave the whole face in the remainder.
    if (isOn(F(f, 0)) && isOn(F(f, 1)) && isOn(F(f, 2))) {
      shared.push_back(static_cast<int>(f));
    }
  }

  Eigen::MatrixXd sharedV, remV;
  Eigen::MatrixXi sharedF, remF;
  std::tie(sharedV, sharedF) = shared_into_eigen_mesh(shared, V, F);
  std::tie(remV, remF) = rem_into_eigen_mesh(shared, V, F);
  return std::make_tuple(sharedV, sharedF, remV, remF);
}

void move_to_boundary(const Eigen::MatrixXd& V1, const Eigen::MatrixXi& F1, const Eigen::MatrixXd& V2,
                      const Eigen::MatrixXi& F2, Eigen::MatrixXd& Vout, Eigen::MatrixXi& Fout) {
  const std::vector<int> loop1 = firstBoundaryLoop(F1);
  const std::vector<int> loop2 = firstBoundaryLoop(F2);

  // Each edge of loop 2 as a zero-area triangle: distances to these are distances to
  // the boundary polyline of mesh 2.
  const geometry::PointMeshDistance boundary(V2, geometry::loopEdgeTriangles(loop2));

  Vout = V1;
  Fout = F1;
  // Only positions on the first loop change; the faces are kept, so vertex numbering and
  // connectivity stay those of mesh 1.
  for (int v : loop1) {
    Vout.row(v) = boundary.closestPoint(V1.row(v).transpose()).point.transpose();
  }
}

Mesh MeshUtils::boundaryLoopExtractor(Mesh mesh) {
  const Eigen::MatrixXd V = mesh.points();
  const Eigen::MatrixXi F = mesh.faces();
  const std::vector<int> loop = firstBoundaryLoop(F);
  const bool clockwise = is_clockwise(V, F, loop);

  const vtkIdType k = static_cast<vtkIdType>(loop.size());
  auto points = vtkSmartPointer<vtkPoints>::New();
  // vtkPoints stores floats by default, which would round the coordinates. The type is set before
  // the points are allocated.
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(k);
  for (vtkIdType i = 0; i < k; i++) {
    const int v = loop[static_cast<size_t>(i)];
    points->SetPoint(i, V(v, 0), V(v, 1), V(v, 2));
  }

  auto lines = vtkSmartPointer<vtkCellArray>::New();
  for (vtkIdType i = 0; i < k; i++) {
    // The modulo closes the loop: with k = 3 the last segment joins 2 and 0.
    const vtkIdType next = (i + 1) % k;
    auto line = vtkSmartPointer<vtkLine>::New();
    // The flag sets the direction of each segment: 0-1, 1-2, 2-0 when clockwise, otherwise 1-0,
    // 2-1, 0-2.
    line->GetPointIds()->SetId(0, clockwise ? i : next);
    line->GetPointIds()->SetId(1, clockwise ? next : i);
    lines->InsertNextCell(line);
  }

  auto polyline = vtkSmartPointer<vtkPolyData>::New();
  polyline->SetPoints(points);
  polyline->SetLines(lines);
  return Mesh(polyline);
}

std::tuple<Mesh, Mesh, Mesh> MeshUtils::sharedBoundaryExtractor(const Mesh& mesh_l, const Mesh& mesh_r, double tol) {
  const Eigen::MatrixXd Vl = mesh_l.points();
  const Eigen::MatrixXi Fl = mesh_l.faces();
  const Eigen::MatrixXd Vr = mesh_r.points();
  const Eigen::MatrixXi Fr = mesh_r.faces();

  Eigen::MatrixXd Vsl, Vrl, Vsr, Vrr;
  Eigen::MatrixXi Fsl, Frl, Fsr, Frr;
  std::tie(Vsl, Fsl, Vrl, Frl) = find_shared_surface(Vl, Fl, Vr, Fr, tol);
  std::tie(Vsr, Fsr, Vrr, Frr) = find_shared_surface(Vr, Fr, Vl, Fl, tol);

  // Remainders are checked too, so a mesh lying entirely on the other one also ends here.
  if (is_empty(Vsl, Fsl) || is_empty(Vrl, Frl) || is_empty(Vsr, Fsr) || is_empty(Vrr, Frr)) {
    throw std::runtime_error(
        "No shared surface detected. Please check the input meshes and/or increase the tolerance");
  }

  // The left remainder's cut is moved onto the cut of the right mesh, so that all three
  // pieces meet along one boundary.
  Eigen::MatrixXd Vout;
  Eigen::MatrixXi Fout;
  // Throws std::invalid_argument if either piece is closed and so has no boundary loop.
  move_to_boundary(Vrl, Frl, Vsr, Fsr, Vout, Fout);

  // The order is left remainder, right remainder, shared surface. The shared surface comes from
  // the right mesh; the left copy served only the check above.
  return std::make_tuple(Mesh(Vout, Fout), Mesh(Vrr, Frr), Mesh(Vsr, Fsr));
}

}  // namespace zorvane
