/*
 * Finds the matrix that moves a source surface onto a fixed triangle target by repeating two
 * steps: match each landmark to its closest target point, then solve the transform that best maps
 * the landmarks to their matches. The constructor copies the target into a closest-point structure
 * and stores its centroid; the const queries only read these. Within a registration each round's
 * matrix is added to an accumulated one while the landmarks move along, so the next round starts
 * from the improved position.
 */
#include "Mesh/IterativeClosestPoint.h"

#include <vtkCellArray.h>
#include <vtkCellType.h>
#include <vtkDoubleArray.h>
#include <vtkIdList.h>
#include <vtkLandmarkTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <Eigen/Core>
#include <array>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "Geometry/PointMeshDistance.h"
#include "Utils/EigenUtils.h"

namespace zorvane {

namespace {

// The landmark budget of VTK's registration, which MeshUtils leaves at its default.
constexpr vtkIdType kMaximumLandmarks = 200;

//! Mean of the points in point order, as the registration sums them.
std::array<double, 3> centroid(vtkPolyData* mesh) {
  std::array<double, 3> sum{0.0, 0.0, 0.0};
  const vtkIdType n = mesh->GetNumberOfPoints();
  for (vtkIdType i = 0; i < n; i++) {
    double p[3];
    mesh->GetPoint(i, p);
    sum[0] += p[0];
    sum[1] += p[1];
    sum[2] += p[2];
  }
  // No points would mean a division by zero; the constructor and align both refuse an empty mesh
  // before they call this.
  for (double& c : sum) c /= static_cast<double>(n);
  return sum;
}

}  // namespace

// Only the constructor fills this, after which it is read without a lock by the const queries.
// Code that changed it later would break their use from several threads.
struct IterativeClosestPoint::Target {
  std::unique_ptr<geometry::PointMeshDistance> surface;
  std::array<double, 3> centroid{};
};

IterativeClosestPoint::IterativeClosestPoint(vtkPolyData* target) : target_(std::make_unique<Target>()) {
  if (!isTriangleSurface(target)) {
    throw std::invalid_argument("iterative closest point: the target must be a surface of triangles");
  }
  const vtkIdType n = target->GetNumberOfPoints();
  Eigen::MatrixXd V(n, 3);
  for (vtkIdType i = 0; i < n; i++) {
    double p[3];
    target->GetPoint(i, p);
    V.row(i) << p[0], p[1], p[2];
  }
  const vtkIdType m = target->GetNumberOfCells();
  Eigen::MatrixXi F(m, 3);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < m; c++) {
    target->GetCellPoints(c, ids);
    for (int k = 0; k < 3; k++) F(c, k) = static_cast<int>(ids->GetId(k));
  }
  target_->surface = std::make_unique<geometry::PointMeshDistance>(V, F);
  target_->centroid = centroid(target);
}

// Defined here because the unique_ptr needs the complete Target to delete it, and the header only
// declares that type.
IterativeClosestPoint::~IterativeClosestPoint() = default;

bool IterativeClosestPoint::isTriangleSurface(vtkPolyData* mesh) {
  if (!mesh || mesh->GetNumberOfPoints() == 0 || mesh->GetNumberOfCells() == 0) {
    return false;
  }
  // Vertices, lines and strips are other cells than triangles.
  if (mesh->GetNumberOfVerts() != 0 || mesh->GetNumberOfLines() != 0 || mesh->GetNumberOfStrips() != 0) {
    return false;
  }
  vtkCellArray* polys = mesh->GetPolys();
  // IsHomogeneous gives the cell size shared by all polygons, or -1 for mixed sizes: all quads
  // give 4, triangles with one quad among them give -1, and both are refused.
  return polys->IsHomogeneous() == 3;
}

vtkSmartPointer<vtkMatrix4x4> IterativeClosestPoint::align(vtkPolyData* source, Mesh::AlignmentType align,
                                                           unsigned iterations, bool matchCentroids) const {
  const vtkIdType count = source ? source->GetNumberOfPoints() : 0;
  if (count == 0) {
    throw std::invalid_argument("empty mesh passed to MeshUtils::createICPTransform");
  }
  // Every step-th source point is a landmark, as many as whole steps fit.
  const vtkIdType step = count > kMaximumLandmarks ? count / kMaximumLandmarks : 1;
  // The integer division lets the count pass 200: 399 points give step 1 and 399 landmarks, 450
  // give step 2 and 225, 1000 give step 5 and 200. The last index read, (landmarks - 1) * step,
  // stays below count.
  const vtkIdType landmarks = count / step;

  // Single-precision lists, as the registration's own (new point lists default to it).
  auto current = vtkSmartPointer<vtkPoints>::New();
  auto next = vtkSmartPointer<vtkPoints>::New();
  auto closest = vtkSmartPointer<vtkPoints>::New();
  current->SetNumberOfPoints(landmarks);
  next->SetNumberOfPoints(landmarks);
  closest->SetNumberOfPoints(landmarks);

  auto accumulate = vtkSmartPointer<vtkTransform>::New();
  // Makes each matrix concatenated later act after those already held. The default order would
  // apply the newest round first and give a wrong total.
  accumulate->PostMultiply();
  if (matchCentroids) {
    const std::array<double, 3> from = centroid(source);
    const std::array<double, 3>& to = target_->centroid;
    accumulate->Translate(to[0] - from[0], to[1] - from[1], to[2] - from[2]);
    // InternalTransformPoint below does not bring the transform up to date itself, so the
    // translation has to be computed here.
    accumulate->Update();
  }
  for (vtkIdType i = 0, j = 0; i < landmarks; i++, j += step) {
    double p[3];
    source->GetPoint(j, p);
    if (matchCentroids) {
      double moved[3];
      accumulate->InternalTransformPoint(p, moved);
      current->SetPoint(i, moved);
    } else {
      current->SetPoint(i, p);
    }
  }

  auto landmark = vtkSmartPointer<vtkLandmarkTransform>::New();
  if (align == Mesh::Rigid) {
    landmark->SetModeToRigidBody();
  } else if (align == Mesh::Similarity) {
    landmark->SetModeToSimilarity();
  } else {
    landmark->SetModeToAffine();
  }

  const geometry::PointMeshDistance& surface = *target_->surface;
  unsigned done = 0;
  // The count is tested after the solve, so even 0 iterations run one round.
  while (true) {
    for (vtkIdType i = 0; i < landmarks; i++) {
      double p[3];
      current->GetPoint(i, p);
      const Eigen::Vector3d q = surface.closestPoint(Eigen::Vector3d(p[0], p[1], p[2])).point;
      closest->SetPoint(i, q[0], q[1], q[2]);
    }
    landmark->SetSourceLandmarks(current);
    landmark->SetTargetLandmarks(closest);
    landmark->Update();
    accumulate->Concatenate(landmark->GetMatrix());
    // Leaves before the landmarks are moved, as no further round would read them; the matrix
    // already includes this round.
    if (++done >= iterations) {
      break;
    }
    for (vtkIdType i = 0; i < landmarks; i++) {
      double p[3], moved[3];
      current->GetPoint(i, p);
      landmark->InternalTransformPoint(p, moved);
      next->SetPoint(i, moved);
    }
    // The swap also hands the landmark transform a different source list next round, which marks
    // it as changed and makes Update solve again. Writing points in place does not mark a list as
    // changed.
    std::swap(current, next);
  }

  auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
  // The copy belongs to the caller alone and does not depend on the transform that ends with this
  // call.
  matrix->DeepCopy(accumulate->GetMatrix());
  return matrix;
}

double IterativeClosestPoint::meanDistance(vtkPolyData* mesh) const {
  const vtkIdType n = mesh->GetNumberOfPoints();
  auto distances = vtkSmartPointer<vtkDoubleArray>::New();
  distances->SetNumberOfTuples(n);
  for (vtkIdType i = 0; i < n; i++) {
    double p[3];
    mesh->GetPoint(i, p);
    // The root is taken per point, so the result is a mean of distances, not the root of a mean
    // square. All points count here, not just landmarks; mesh must not be null.
    distances->SetValue(i, std::sqrt(target_->surface->squaredDistance(Eigen::Vector3d(p[0], p[1], p[2]))));
  }
  return mean(distances);
}

}  // namespace zorvane
