#include "Mesh/MeshUtils.h"

#include <tbb/blocked_range.h>
#include <vtkIterativeClosestPointTransform.h>
#include <vtkLandmarkTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>

#include "Common/ParallelFor.h"
#include "Mesh/IterativeClosestPoint.h"
#include "Utils/EigenUtils.h"

namespace zorvane {

std::mutex mesh_mutex;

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

  // A surface of triangles: the same registration with a faster closest-point search.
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
  // task per mesh, and shared by those pairs (its queries are const). A mesh that is not
  // a surface of triangles is searched through VTK's locators pair by pair.
  std::vector<std::unique_ptr<IterativeClosestPoint>> targets(n);
  rethrowFirstFailure(parallelForEachIndex(n, [&](size_t j) {
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    copy->DeepCopy(meshes[j].polyData());
    if (IterativeClosestPoint::isTriangleSurface(copy)) {
      targets[j] = std::make_unique<IterativeClosestPoint>(copy);
    }
  }));

  std::mutex resultMutex;
  std::map<size_t, double> pairDistances;
  parallelFor(tbb::blocked_range<size_t>(0, pairs.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t k = range.begin(); k != range.end(); ++k) {
      const size_t i = pairs[k].first, j = pairs[k].second;
      // Private deep copies: the tasks share no VTK object.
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

      std::lock_guard<std::mutex> lock(resultMutex);
      pairDistances[k] = meanDistance;
    }
  });

  // Summed on the calling thread in pair order, so that the result does not depend on
  // the scheduling.
  std::vector<double> averages(n, 0.0);
  for (size_t k = 0; k < pairs.size(); k++) {
    const double share = pairDistances[k] / static_cast<double>(n - 1);
    averages[pairs[k].first] += share;
    averages[pairs[k].second] += share;
  }
  return static_cast<int>(std::min_element(averages.begin(), averages.end()) - averages.begin());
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
