#include "Mesh/MeshUtils.h"

#include <tbb/blocked_range.h>
#include <vtkIterativeClosestPointTransform.h>
#include <vtkLandmarkTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <stdexcept>

#include "Common/ParallelFor.h"
#include "Mesh/IterativeClosestPoint.h"
#include "Mesh/ReferenceSearch.h"
#include "Utils/EigenUtils.h"

namespace zorvane {

std::mutex mesh_mutex;

namespace {

//! The standard deviations of the mesh's points along their principal axes, largest
//! first: a description of its shape that no rigid motion changes.
Eigen::Vector3d principalSpread(vtkPolyData* mesh) {
  const vtkIdType n = mesh->GetNumberOfPoints();
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (vtkIdType i = 0; i < n; i++) {
    double p[3];
    mesh->GetPoint(i, p);
    mean += Eigen::Vector3d(p[0], p[1], p[2]);
  }
  mean /= static_cast<double>(n);
  Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
  for (vtkIdType i = 0; i < n; i++) {
    double p[3];
    mesh->GetPoint(i, p);
    const Eigen::Vector3d d = Eigen::Vector3d(p[0], p[1], p[2]) - mean;
    covariance += d * d.transpose();
  }
  covariance /= static_cast<double>(n);
  const Eigen::Vector3d values =
      Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(covariance, Eigen::EigenvaluesOnly).eigenvalues();
  return values.reverse().cwiseMax(0.0).cwiseSqrt();
}

}  // namespace

Mesh MeshUtils::threadSafeReadMesh(std::string filename) {
  std::lock_guard<std::mutex> lock(mesh_mutex);
  return Mesh(filename);
}

void MeshUtils::threadSafeWriteMesh(std::string filename, Mesh mesh) {
  std::lock_guard<std::mutex> lock(mesh_mutex);
  mesh.write(filename, false);
}

vtkSmartPointer<vtkMatrix4x4> MeshUtils::createICPTransform(const Mesh source, const Mesh target,
                                                            Mesh::AlignmentType align, const unsigned iterations,
                                                            bool meshTransform) {
  if (source.numPoints() == 0 || target.numPoints() == 0) {
    throw std::invalid_argument("empty mesh passed to MeshUtils::createICPTransform");
  }

  // A surface of triangles: the closest points from the search tree. The tree takes
  // triangles only, so any other target (quads, strips, lines, vertices, a mix) keeps
  // VTK's registration, whose cell locator takes every kind of cell.
  if (IterativeClosestPoint::isTriangleSurface(target.polyData())) {
    auto matrix = IterativeClosestPoint(target.polyData()).align(source.polyData(), align, iterations, meshTransform);
    if (meshTransform) {
      return matrix;
    }
    auto inverse = vtkSmartPointer<vtkMatrix4x4>::New();
    vtkMatrix4x4::Invert(matrix, inverse);
    return inverse;
  }

  auto icp = vtkSmartPointer<vtkIterativeClosestPointTransform>::New();
  icp->SetSource(source.polyData());
  icp->SetTarget(target.polyData());

  if (align == Mesh::Rigid) {
    icp->GetLandmarkTransform()->SetModeToRigidBody();
  } else if (align == Mesh::Similarity) {
    icp->GetLandmarkTransform()->SetModeToSimilarity();
  } else {
    icp->GetLandmarkTransform()->SetModeToAffine();
  }
  icp->SetMaximumNumberOfIterations(static_cast<int>(iterations));
  if (meshTransform) {
    icp->StartByMatchingCentroidsOn();
  }
  icp->Modified();
  icp->Update();

  if (meshTransform) {
    return icp->GetMatrix();
  }
  // Images are resampled by pulling values from source space: the inverse is needed.
  auto inverse = vtkSmartPointer<vtkMatrix4x4>::New();
  vtkMatrix4x4::Invert(icp->GetMatrix(), inverse);
  return inverse;
}

PhysicalRegion MeshUtils::boundingBox(const std::vector<std::string>& filenames, bool center) {
  (void)center;
  if (filenames.empty()) {
    throw std::invalid_argument("No filenames provided to compute a bounding box");
  }
  PhysicalRegion region;
  for (const auto& filename : filenames) {
    region.expand(Mesh(filename).boundingBox());
  }
  return region;
}

PhysicalRegion MeshUtils::boundingBox(const std::vector<std::reference_wrapper<const Mesh>>& meshes, bool center) {
  (void)center;
  if (meshes.empty()) {
    throw std::invalid_argument("No meshes provided to compute a bounding box");
  }
  PhysicalRegion region = meshes[0].get().boundingBox();
  for (const auto& mesh : meshes) {
    region.expand(mesh.get().boundingBox());
  }
  return region;
}

int MeshUtils::findReferenceMesh(std::vector<Mesh>& meshes) {
  const size_t n = meshes.size();
  if (n < 2) {
    return 0;
  }

  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < n; i++) {
    for (size_t j = i + 1; j < n; j++) {
      pairs.emplace_back(i, j);
    }
  }

  // Each mesh is the target of up to n - 1 pairs: its search tree is built once, one
  // task per mesh, and shared by those pairs (its queries are const). The tree takes
  // triangles only: a mesh that is not a surface of triangles is searched through VTK's
  // locators pair by pair, as createICPTransform registers onto it. Each mesh
  // also gets the spread of its points along its principal axes, which tells roughly
  // how alike two meshes are.
  std::vector<std::unique_ptr<IterativeClosestPoint>> targets(n);
  std::vector<Eigen::Vector3d> spreads(n, Eigen::Vector3d::Zero());
  rethrowFirstFailure(parallelForEachIndex(n, [&](size_t j) {
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(meshes[j].polyData());
    if (IterativeClosestPoint::isTriangleSurface(copy)) {
      targets[j] = std::make_unique<IterativeClosestPoint>(copy);
      spreads[j] = principalSpread(copy);
    }
  }));

  // Each task measures its own pairs on private deep copies and writes only their
  // entries: the tasks share no VTK object.
  auto measure = [&](const std::vector<size_t>& which, std::vector<double>& distances) {
    parallelFor(tbb::blocked_range<size_t>(0, which.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
      for (size_t b = range.begin(); b != range.end(); ++b) {
        const size_t k = which[b];
        const size_t i = pairs[k].first, j = pairs[k].second;
        auto polyI = vtkSmartPointer<vtkPolyData>::New();
        polyI->DeepCopy(meshes[i].polyData());
        Mesh copyI(polyI);

        double meanDistance = 0.0;
        if (targets[j]) {
          copyI.applyTransform(createMeshTransform(targets[j]->align(polyI, Mesh::Rigid, 10, true)));
          meanDistance = targets[j]->meanDistance(copyI.polyData());
        } else {
          auto polyJ = vtkSmartPointer<vtkPolyData>::New();
          polyJ->DeepCopy(meshes[j].polyData());
          Mesh copyJ(polyJ);
          auto matrix = createICPTransform(Mesh(polyI), Mesh(polyJ), Mesh::Rigid, 10, true);
          copyI.applyTransform(createMeshTransform(matrix));
          meanDistance = mean(copyI.distance(copyJ, Mesh::PointToCell)[0]);
        }
        distances[k] = meanDistance;
      }
    });
  };

  // The scores are summed on the calling thread in pair order, so that the result does
  // not depend on the scheduling.
  if (std::any_of(targets.begin(), targets.end(), [](const auto& target) { return !target; })) {
    // Not every mesh is a surface of triangles: every pair is measured in one loop, and
    // the first failure of any pair (an empty mesh) reaches the caller. The search below
    // would leave pairs out, and with them a failure the caller must see.
    std::vector<size_t> all(pairs.size());
    std::iota(all.begin(), all.end(), size_t{0});
    std::vector<double> distances(pairs.size(), 0.0);
    measure(all, distances);
    return reference_search::fromAllPairs(n, distances);
  }
  // Surfaces of triangles, whose pairs cannot fail: the pairs that cannot change the
  // winner are left out, the pairs of meshes of unlike spreads measured first.
  std::vector<double> hints(pairs.size());
  for (size_t k = 0; k < pairs.size(); k++) {
    hints[k] = (spreads[pairs[k].first] - spreads[pairs[k].second]).norm();
  }
  return reference_search::search(n, hints, measure).index;
}

//---------------------------------------------------------------------------
// Registration members of Mesh

vtkSmartPointer<vtkTransform> Mesh::createRegistrationTransform(const Mesh& target, const AlignmentType align,
                                                                const unsigned iterations) const {
  requireMesh();
  target.requireMesh();
  // Moved-in wrappers share the two poly data objects: nothing is copied.
  auto matrix =
      MeshUtils::createICPTransform(Mesh(poly_data_), Mesh(target.poly_data_), align, iterations, true);
  return createMeshTransform(matrix);
}

vtkSmartPointer<vtkTransform> Mesh::createTransform(const Mesh& target, const AlignmentType align,
                                                    const unsigned iterations) const {
  requireMesh();
  return createRegistrationTransform(target, align, iterations);
}

}  // namespace zorvane
