/*
 * Changes a mesh's surface in place: smoothing, remeshing, transforming, clipping, subdividing,
 * hole filling and the repair of non-manifold edges. The usual path runs a VTK filter on
 * poly_data_, stores its output with setPolyData and then invalidates the cached locators, which
 * would otherwise answer for the old surface. Steps that move or rebuild points by smoothing or
 * remeshing also recompute the normals, after the new surface is stored. The changing methods
 * return the mesh itself, so calls can be chained, and the rigid moves, scaling and reflection all
 * end in applyTransform.
 */
#include <vtkButterflySubdivisionFilter.h>
#include <vtkCellArray.h>
#include <vtkCleanPolyData.h>
#include <vtkClipClosedSurface.h>
#include <vtkClipPolyData.h>
#include <vtkDataArray.h>
#include <vtkFeatureEdges.h>
#include <vtkFillHolesFilter.h>
#include <vtkIdList.h>
#include <vtkLoopSubdivisionFilter.h>
#include <vtkMath.h>
#include <vtkPlane.h>
#include <vtkPlaneCollection.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkReverseSense.h>
#include <vtkSmoothPolyDataFilter.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkTriangleFilter.h>
#include <vtkWindowedSincPolyDataFilter.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "Mesh/IsotropicRemesher.h"
#include "Common/Logging.h"
#include "Mesh/Mesh.h"

namespace zorvane {

namespace {

// Both limits are themselves allowed, and the error text in remesh prints these same constants.
constexpr double minRemeshAdaptivity = 0.0;
constexpr double maxRemeshAdaptivity = 2.0;

// Extracts the edges shared by more than two polygons, such as one edge where three triangles
// meet. An output without points and cells therefore means that there are none. The output is a
// data set of its own, and its point ids are not those of the mesh.
vtkSmartPointer<vtkFeatureEdges> nonManifoldEdges(vtkPolyData* polyData) {
  auto features = vtkSmartPointer<vtkFeatureEdges>::New();
  features->SetInputData(polyData);
  features->BoundaryEdgesOff();
  features->FeatureEdgesOff();
  features->NonManifoldEdgesOn();
  features->ManifoldEdgesOff();
  features->Update();
  return features;
}

//! A plane whose normal is (nearly) zero makes the clip function vanish everywhere,
//! which would silently empty the mesh.
void checkClippingPlane(const vtkSmartPointer<vtkPlane>& plane) {
  if (!plane) {
    throw std::invalid_argument("Invalid clipping plane (zero length normal)");
  }
  double n[3];
  plane->GetNormal(n);
  // Compares the squared length, so the limit on the length itself is about 0.001: a normal (0, 0,
  // 0.0005) gives 2.5e-7 and is refused, while (0, 0, 0.01) gives 1e-4 and passes. The normal need
  // not have unit length.
  if (n[0] * n[0] + n[1] * n[1] + n[2] * n[2] <= 1e-6) {
    throw std::invalid_argument("Invalid clipping plane (zero length normal)");
  }
}

}  // namespace

Mesh& Mesh::smooth(int iterations, double relaxation) {
  requireMesh();
  if (numPoints() == 0) {
    // Nothing to move: an empty mesh comes out empty, without the filter's complaint.
    return *this;
  }
  auto smoother = vtkSmartPointer<vtkSmoothPolyDataFilter>::New();
  smoother->SetInputData(poly_data_);
  smoother->SetNumberOfIterations(iterations);
  // Zero stands for "not given": the relaxation factor and the edge and boundary settings then
  // stay at the filter's defaults.
  if (relaxation != 0.0) {  // a NaN also counts as given
    smoother->SetRelaxationFactor(relaxation);
    smoother->FeatureEdgeSmoothingOff();
    smoother->BoundarySmoothingOn();
  }
  smoother->Update();
  setPolyData(smoother->GetOutput());
  // Has to follow setPolyData, so that the normals are those of the moved points.
  computeNormals();
  invalidateLocators();
  return *this;
}

Mesh& Mesh::smoothSinc(int iterations, double passband) {
  requireMesh();
  auto smoother = vtkSmartPointer<vtkWindowedSincPolyDataFilter>::New();
  smoother->SetInputData(poly_data_);
  // Two is the smallest count passed on: 0, 1 and negative values all become 2, while 3 and above
  // are used as given.
  smoother->SetNumberOfIterations(iterations >= 3 ? iterations : 2);
  smoother->SetPassBand(passband);
  smoother->Update();
  setPolyData(smoother->GetOutput());
  computeNormals();
  invalidateLocators();
  return *this;
}

Mesh& Mesh::remesh(int numVertices, double adaptivity) {
  requireMesh();
  // One or two clusters leave points without a single face.
  if (numVertices < minRemeshVertices) {
    throw std::invalid_argument("Remeshing needs a target of at least " + std::to_string(minRemeshVertices) +
                                " vertices, not " + std::to_string(numVertices));
  }
  // The gradation of the remesher's metric is meant for 0 (uniform) to 2 (strongly
  // curvature adapted); far beyond, its clustering runs for long and ends in NaN points.
  if (!(adaptivity >= minRemeshAdaptivity && adaptivity <= maxRemeshAdaptivity)) {  // NaN included
    std::ostringstream text;
    text << "Remeshing needs an adaptivity between " << minRemeshAdaptivity << " and " << maxRemeshAdaptivity
         << ", not " << adaptivity;
    throw std::invalid_argument(text.str());
  }
  // Both checks come before this point, so a refused call leaves the mesh as it was.
  setPolyData(IsotropicRemesher::remesh(poly_data_, numVertices, adaptivity));
  computeNormals();
  invalidateLocators();
  return *this;
}

Mesh& Mesh::remeshPercent(double percentage, double adaptivity) {
  requireMesh();
  // The percentage is used as a plain factor: for 1000 points, 0.25 asks for 250 vertices and 25
  // asks for 25000.
  const double target = static_cast<double>(numPoints()) * percentage;
  if (!(target >= minRemeshVertices)) {  // NaN included
    std::ostringstream text;
    text << "Remeshing needs a target of at least " << minRemeshVertices << " vertices, not " << percentage << " of "
         << numPoints() << " points";
    throw std::invalid_argument(text.str());
  }
  // Counts beyond the int range are converted to the largest, which the remesher refuses.
  const double largest = static_cast<double>(std::numeric_limits<int>::max());
  // The cap comes before the cast, because converting a double beyond the int range is undefined.
  // The cast drops the fraction: 0.5 of 1001 points is 500.5 and becomes 500.
  return remesh(static_cast<int>(std::min(target, largest)), adaptivity);
}

Mesh& Mesh::invertNormals() {
  requireMesh();
  auto reverse = vtkSmartPointer<vtkReverseSense>::New();
  reverse->SetInputData(poly_data_);
  // Only the corner order of the cells is turned, (0, 1, 2) becoming (2, 1, 0); the filter is told
  // to leave stored normals alone.
  reverse->ReverseNormalsOff();
  reverse->ReverseCellsOn();
  reverse->Update();
  // Points and face ids are unchanged: the locators stay valid.
  setPolyData(reverse->GetOutput());
  return *this;
}

Mesh& Mesh::reflect(const Axis& axis, const VectorType& origin) {
  requireMesh();
  if (!axis_is_valid(axis)) {
    throw std::invalid_argument("Invalid axis");
  }
  double s[3] = {1.0, 1.0, 1.0};
  // The axis serves as an index into three values here, so the validity check has to come first.
  s[axis] = -1.0;

  // Pre-multiply order: the last call acts first on a point.
  auto transform = vtkSmartPointer<vtkTransform>::New();
  // Moves the origin to zero, flips the sign and moves back: with axis 0 and origin x = 2, a point
  // at x = 5 goes to 3, then -3, then -1.
  transform->Translate(origin[0], origin[1], origin[2]);
  transform->Scale(s);
  transform->Translate(-origin[0], -origin[1], -origin[2]);

  invalidateLocators();
  // A mirror turns the faces inside out; reversing them first keeps them outward.
  invertNormals();
  return applyTransform(transform);
}

Mesh& Mesh::applyTransform(const vtkSmartPointer<vtkTransform> transform) {
  requireMesh();
  auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  filter->SetTransform(transform);
  filter->SetInputData(poly_data_);
  filter->Update();
  setPolyData(filter->GetOutput());
  invalidateLocators();
  return *this;
}

Mesh& Mesh::rotate(const double angle, const Axis axis) {
  requireMesh();
  if (!axis_is_valid(axis)) {
    throw std::invalid_argument("Invalid axis");
  }
  // The pivot is read before anything moves. It is carried to zero, left there by the rotation and
  // carried back, so the mesh turns in place.
  const PointType pivot = center();
  double axisVector[3] = {0.0, 0.0, 0.0};
  axisVector[axis] = 1.0;

  auto transform = vtkSmartPointer<vtkTransform>::New();
  transform->Translate(pivot[0], pivot[1], pivot[2]);
  // VTK takes this angle in degrees.
  transform->RotateWXYZ(angle, axisVector);
  transform->Translate(-pivot[0], -pivot[1], -pivot[2]);
  return applyTransform(transform);
}

Mesh& Mesh::translate(const VectorType& v) {
  requireMesh();
  auto transform = vtkSmartPointer<vtkTransform>::New();
  transform->Translate(v[0], v[1], v[2]);
  return applyTransform(transform);
}

Mesh& Mesh::scale(const VectorType& v) {
  requireMesh();
  auto transform = vtkSmartPointer<vtkTransform>::New();
  // Scales about the coordinate origin, not the mesh's center, so a mesh away from zero also
  // shifts: with a factor of 2, a point at x = 10 lands at 20.
  transform->Scale(v[0], v[1], v[2]);
  return applyTransform(transform);
}

Mesh& Mesh::fillHoles(double hole_size) {
  requireMesh();
  auto filter = vtkSmartPointer<vtkFillHolesFilter>::New();
  filter->SetInputData(poly_data_);
  // A limit on the size of the holes to close, as a length; larger ones stay open.
  filter->SetHoleSize(hole_size);
  filter->Update();
  setPolyData(filter->GetOutput());

  // Keep the point normals the input carried (none if it had none); only the
  // cell normals are recomputed for the new faces.
  vtkSmartPointer<vtkDataArray> normals = poly_data_->GetPointData()->GetNormals();
  // The smart pointer taken above keeps the array alive while the normals are recomputed, so that
  // it can be put back afterwards.
  computeNormals();
  poly_data_->GetPointData()->SetNormals(normals);
  invalidateLocators();
  return *this;
}

Mesh& Mesh::clean() {
  requireMesh();
  auto filter = vtkSmartPointer<vtkCleanPolyData>::New();
  // With the three conversions off, a cell that loses corners to merging does not change its kind:
  // a polygon is not turned into a line, nor a line into a vertex.
  filter->ConvertPolysToLinesOff();
  filter->ConvertLinesToPointsOff();
  filter->ConvertStripsToPolysOff();
  filter->PointMergingOn();
  filter->SetInputData(poly_data_);
  filter->Update();
  setPolyData(filter->GetOutput());
  // Merging renumbers points, so ids obtained before this call may no longer fit the mesh.
  invalidateLocators();
  return *this;
}

Mesh& Mesh::clip(const vtkSmartPointer<vtkPlane> plane) {
  requireMesh();
  checkClippingPlane(plane);
  auto filter = vtkSmartPointer<vtkClipPolyData>::New();
  // The filter keeps the side the normal points to: a normal (0, 0, 1) through the origin keeps z
  // > 0. The cut is left open, unlike in clipClosedSurface.
  filter->SetClipFunction(plane);
  filter->SetInputData(poly_data_);
  filter->Update();
  setPolyData(filter->GetOutput());
  invalidateLocators();
  return *this;
}

Mesh& Mesh::clipClosedSurface(const vtkSmartPointer<vtkPlane> plane) {
  requireMesh();
  checkClippingPlane(plane);
  auto planes = vtkSmartPointer<vtkPlaneCollection>::New();
  planes->AddItem(plane);
  auto filter = vtkSmartPointer<vtkClipClosedSurface>::New();
  filter->SetClippingPlanes(planes);
  filter->SetInputData(poly_data_);
  // Caps the cut with new faces, so that a closed surface stays closed.
  filter->SetGenerateFaces(1);
  filter->Update();
  setPolyData(filter->GetOutput());
  invalidateLocators();
  return *this;
}

// Each level splits a triangle into four, so 100 triangles become 1600 after two levels. Both
// filters expect a mesh of triangles. Loop also shifts the existing points, while butterfly keeps
// them and only adds new ones.
Mesh& Mesh::applySubdivisionFilter(const SubdivisionType type, int subdivision) {
  requireMesh();
  vtkSmartPointer<vtkPolyDataAlgorithm> filter;
  if (type == Loop) {
    auto loop = vtkSmartPointer<vtkLoopSubdivisionFilter>::New();
    loop->SetNumberOfSubdivisions(subdivision);
    filter = loop;
  } else {
    auto butterfly = vtkSmartPointer<vtkButterflySubdivisionFilter>::New();
    butterfly->SetNumberOfSubdivisions(subdivision);
    filter = butterfly;
  }
  filter->SetInputData(poly_data_);
  filter->Update();
  setPolyData(filter->GetOutput());
  invalidateLocators();
  return *this;
}

// Each pass finds the bad edges, deletes every cell touching them, fills the holes, triangulates
// and keeps the largest connected piece. A mesh without such edges returns from the first pass
// unchanged.
Mesh& Mesh::fixNonManifold() {
  requireMesh();
  // Hole filling can recreate non-manifold edges, so the passes are bounded.
  constexpr int maxPasses = 100;
  for (int pass = 0; pass < maxPasses; pass++) {
    auto features = nonManifoldEdges(poly_data_);
    vtkPolyData* edges = features->GetOutput();
    if (edges->GetNumberOfPoints() == 0 && edges->GetNumberOfCells() == 0) {
      return *this;
    }
    ZV_LOG_DEBUG("Number of non-manifold points: {}", edges->GetNumberOfPoints());
    ZV_LOG_DEBUG("Number of non-manifold cells: {}", edges->GetNumberOfCells());
    ZV_LOG_DEBUG("Attempting to fix non-manifold mesh");

    // Vertices at exactly the coordinates of a feature-edge point, counted once per
    // equal feature-edge point.
    std::map<std::array<double, 3>, int> edgePoints;
    // The edge filter numbers its points anew, so coordinates are the only link back to the mesh.
    // They are compared exactly, without a tolerance.
    for (vtkIdType i = 0; i < edges->GetNumberOfPoints(); i++) {
      double p[3];
      edges->GetPoint(i, p);
      edgePoints[{p[0], p[1], p[2]}]++;
    }
    std::vector<char> marked(poly_data_->GetNumberOfPoints(), 0);
    size_t numRemoved = 0;
    for (vtkIdType i = 0; i < poly_data_->GetNumberOfPoints(); i++) {
      double p[3];
      poly_data_->GetPoint(i, p);
      auto it = edgePoints.find({p[0], p[1], p[2]});
      if (it != edgePoints.end()) {
        marked[i] = 1;
        // Feeds only the log message; the deletion below goes by `marked`.
        numRemoved += it->second;
      }
    }
    ZV_LOG_DEBUG("Removing {} non-manifold vertices", numRemoved);

    // DeleteCell needs the cell structures built. It only marks a cell, so ids and the cell count
    // hold still during the loop until RemoveDeletedCells compacts them.
    poly_data_->BuildLinks();
    double largestArea = 0.0;
    double longestEdge = 0.0;
    auto ids = vtkSmartPointer<vtkIdList>::New();
    for (vtkIdType c = 0; c < poly_data_->GetNumberOfCells(); c++) {
      poly_data_->GetCellPoints(c, ids);
      // One marked corner is enough, so the cells around both ends of a bad edge go too, not just
      // those sharing it.
      bool touches = false;
      for (vtkIdType k = 0; k < ids->GetNumberOfIds(); k++) {
        touches = touches || marked[ids->GetId(k)];
      }
      if (!touches) {
        continue;
      }
      poly_data_->DeleteCell(c);
      // The area is half the length of the cross product of two sides from the first corner:
      // (0,0,0), (3,0,0), (0,4,0) give 12 and so 6. Cells with fewer than three points have none.
      if (ids->GetNumberOfIds() >= 3) {
        double a[3], b[3], d[3];
        poly_data_->GetPoint(ids->GetId(0), a);
        poly_data_->GetPoint(ids->GetId(1), b);
        poly_data_->GetPoint(ids->GetId(2), d);
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const double v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        const double cx = u[1] * v[2] - u[2] * v[1];
        const double cy = u[2] * v[0] - u[0] * v[2];
        const double cz = u[0] * v[1] - u[1] * v[0];
        largestArea = std::max(largestArea, 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz));
      }
      // The modulo joins the last corner to the first. For that 3-4-5 triangle the longest edge is
      // 5, and the hole size becomes max(12, 10) = 12; at a tenth of the size it is max(0.12, 1) =
      // 1.
      for (vtkIdType k = 0; k < ids->GetNumberOfIds(); k++) {
        double p[3], q[3];
        poly_data_->GetPoint(ids->GetId(k), p);
        poly_data_->GetPoint(ids->GetId((k + 1) % ids->GetNumberOfIds()), q);
        longestEdge = std::max(longestEdge, std::sqrt(vtkMath::Distance2BetweenPoints(p, q)));
      }
    }
    poly_data_->RemoveDeletedCells();
    // The hole around a removed edge reaches about one edge length beyond its ends,
    // so twice the longest removed edge bounds it; twice the largest area alone (an
    // area used as a length) leaves such holes open on coarse meshes.
    fillHoles(std::max(2.0 * largestArea, 2.0 * longestEdge));

    // Turns any larger polygons or strips into triangles before the next pass looks at the mesh.
    auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
    triangles->SetInputData(poly_data_);
    triangles->Update();
    setPolyData(triangles->GetOutput());

    // Deleting cells can cut off fragments. Only the largest piece survives, so a mesh of several
    // separate parts loses the others as soon as one pass does any work.
    auto connectivity = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
    connectivity->SetInputData(poly_data_);
    connectivity->SetExtractionMode(VTK_EXTRACT_LARGEST_REGION);
    connectivity->Update();
    setPolyData(connectivity->GetOutput());
    invalidateLocators();
  }

  // The loop tests at the start of a pass, so the result of the last one is still unchecked here.
  auto features = nonManifoldEdges(poly_data_);
  if (features->GetOutput()->GetNumberOfPoints() > 0 || features->GetOutput()->GetNumberOfCells() > 0) {
    ZV_LOG_WARNING("fixNonManifold: stopped after 100 passes");
  }
  return *this;
}

bool Mesh::detectNonManifold() {
  requireMesh();
  auto features = nonManifoldEdges(poly_data_);
  return features->GetOutput()->GetNumberOfPoints() > 0 || features->GetOutput()->GetNumberOfCells() > 0;
}

// Stops at the first cell without exactly three points, which includes lines and vertices. A mesh
// without cells counts as triangular.
bool Mesh::detectTriangular() {
  requireMesh();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < poly_data_->GetNumberOfCells(); c++) {
    poly_data_->GetCellPoints(c, ids);
    if (ids->GetNumberOfIds() != 3) {
      ZV_LOG_WARNING("Warning: non-triangular cell found (id = {}, n = {})", c, ids->GetNumberOfIds());
      return false;
    }
  }
  return true;
}

}  // namespace zorvane
