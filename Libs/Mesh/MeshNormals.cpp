/*
 * Averages the normals of corresponding vertices over several meshes, and prints arrays, matrices
 * and transforms to standard output. The file-name form of the averaging loads the meshes, adds
 * normals where asked and hands references to the other form. That one turns each normal into two
 * angles, averages them per vertex and rebuilds a vector from the means. It only reads the meshes,
 * so their "Normals" point fields must exist before it runs.
 */
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkMatrix4x4.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "Mesh/MeshUtils.h"
#include "Utils/Utils.h"

namespace zorvane {

// Works on the referenced meshes themselves, so the caller's objects gain the field. Without
// forceRegen an existing "Normals" field is kept as it is, even if the points have moved since.
void MeshUtils::generateNormals(const std::vector<std::reference_wrapper<Mesh>>& meshes, bool forceRegen) {
  if (meshes.empty()) {
    throw std::invalid_argument("No meshes provided to compute average normals");
  }
  for (Mesh& mesh : meshes) {
    if (forceRegen) {
      mesh.computeNormals();
      continue;
    }
    try {
      mesh.getField("Normals", Mesh::Point);
    } catch (const std::exception&) {
      // No "Normals" yet: this is the case the call is for.
      mesh.computeNormals();
    }
  }
}

vtkSmartPointer<vtkDoubleArray> MeshUtils::computeMeanNormals(const std::vector<std::string>& filenames,
                                                              bool autoGenerateNormals) {
  if (filenames.empty()) {
    throw std::invalid_argument("No filenames provided to compute mean normals");
  }
  std::vector<Mesh> meshes;
  meshes.reserve(filenames.size());
  for (const auto& filename : filenames) {
    meshes.emplace_back(filename);
  }
  if (autoGenerateNormals) {
    // The references point into `meshes`, so they are taken only once it is complete: growing the
    // vector later could move its elements and leave them dangling.
    generateNormals(std::vector<std::reference_wrapper<Mesh>>(meshes.begin(), meshes.end()), false);
  }
  return computeMeanNormals(std::vector<std::reference_wrapper<const Mesh>>(meshes.begin(), meshes.end()));
}

vtkSmartPointer<vtkDoubleArray> MeshUtils::computeMeanNormals(
    const std::vector<std::reference_wrapper<const Mesh>>& meshes) {
  if (meshes.empty()) {
    throw std::invalid_argument("No meshes provided to compute average normals");
  }
  // The first mesh sets the count the others must match, since vertex j is taken as the same place
  // in every mesh.
  const int numNormals = meshes.front().get().numPoints();
  const size_t numMeshes = meshes.size();

  // theta[j][i], phi[j][i]: angles of the normal of vertex j in mesh i.
  std::vector<std::vector<double>> theta(static_cast<size_t>(numNormals), std::vector<double>(numMeshes));
  std::vector<std::vector<double>> phi(static_cast<size_t>(numNormals), std::vector<double>(numMeshes));
  for (size_t i = 0; i < numMeshes; i++) {
    const Mesh& mesh = meshes[i].get();
    if (mesh.numPoints() != numNormals) {
      throw std::invalid_argument("Input meshes do not all have the same number of points");
    }
    const vtkSmartPointer<vtkDataArray> normals = mesh.getField("Normals", Mesh::Point);
    if (normals->GetNumberOfTuples() != numNormals) {
      throw std::invalid_argument(
          "Expected a normal for every point in mesh. Please call generateNormals to accomplish this");
    }
    for (int j = 0; j < numNormals; j++) {
      double cartesian[3] = {0.0, 0.0, 0.0}, spherical[3];
      // A field with fewer than three components leaves the rest at zero; components past the
      // third are ignored.
      for (int k = 0; k < std::min(3, normals->GetNumberOfComponents()); k++) {
        cartesian[k] = normals->GetComponent(j, k);
      }
      Utils::cartesian2spherical(cartesian, spherical);
      // Filed by vertex first, so that each inner list holds one vertex's angles over all meshes,
      // ready to be averaged.
      theta[static_cast<size_t>(j)][i] = spherical[1];
      phi[static_cast<size_t>(j)][i] = spherical[2];
    }
  }

  auto result = vtkSmartPointer<vtkDoubleArray>::New();
  result->SetNumberOfComponents(3);
  result->SetNumberOfTuples(numNormals);
  result->SetName("MeanNormals");
  for (int j = 0; j < numNormals; j++) {
    // Angles are averaged on the circle; the lengths of the input normals play no part.
    const double spherical[3] = {1.0, Utils::averageThetaArc(theta[static_cast<size_t>(j)]),
                                 Utils::averageThetaArc(phi[static_cast<size_t>(j)])};
    double cartesian[3];
    Utils::spherical2cartesian(spherical, cartesian);
    result->SetTuple(j, cartesian);
  }
  return result;
}

void CreateArrowMidPoint(double* out, const double* a, const double* b) {
  for (int k = 0; k < 3; k++) {
    out[k] = (a[k] + b[k]) / 3.0;
  }
}

// Puts a space after each value, the last included: 1, 2 and 3 print as "1 2 3 " below the label.
void PrintArray(std::string label, const double* values, int count) {
  std::cout << label << std::endl;
  for (int i = 0; i < count; i++) {
    std::cout << values[i] << " ";
  }
  std::cout << std::endl;
}

// The orientation comes from VTK as angles in degrees. One buffer serves all three prints, because
// each is written out before the next call refills it.
void PrintTransformParams(vtkSmartPointer<vtkTransform> transform) {
  double values[3];
  transform->GetOrientation(values);
  PrintArray("Transform orientation: ", values, 3);
  transform->GetPosition(values);
  PrintArray("Transform position: ", values, 3);
  transform->GetScale(values);
  PrintArray("Transform scale: ", values, 3);
}

void Print4x4Matrix(std::string label, vtkSmartPointer<vtkMatrix4x4> matrix) {
  std::cout << label << std::endl;
  for (int row = 0; row < 4; row++) {
    for (int col = 0; col < 4; col++) {
      std::cout << matrix->GetElement(row, col);
      if (col < 3) std::cout << " ";
    }
    std::cout << std::endl;
  }
  std::cout << std::endl;
}

}  // namespace zorvane
