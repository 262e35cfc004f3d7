// Questions asked of a Mesh's surface: distances to another mesh, closest points and
// faces, geodesic distances, curvature and values of fields at surface points.

#include <vtkCell.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkDoubleArray.h>
#include <vtkGenericCell.h>
#include <vtkKdTreePointLocator.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkStaticCellLocator.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "Mesh/Mesh.h"
#include "Mesh/MeshQueryCache.h"
#include "Geometry/MeshCurvature.h"
#include "MeshWrapper/VtkMeshWrapper.h"

namespace zorvane {

namespace {

vtkSmartPointer<vtkDoubleArray> newPerVertexArray(const char* name, vtkIdType numTuples) {
  auto array = vtkSmartPointer<vtkDoubleArray>::New();
  array->SetName(name);
  array->SetNumberOfComponents(1);
  array->SetNumberOfTuples(numTuples);
  return array;
}

//! Where a query point lands on the surface: the face holding its closest surface
//! point, that face's corner ids (at most three) and their weights summing to 1.
struct SurfaceLocation {
  vtkIdType face = -1;
  int numCorners = 0;
  vtkIdType corners[3] = {0, 0, 0};
  double weights[3] = {0.0, 0.0, 0.0};
};

}  // namespace

std::vector<vtkSmartPointer<vtkDataArray>> Mesh::distance(const Mesh& target, const DistanceMethod method) const {
  requireMesh();
  if (target.numPoints() == 0 || numPoints() == 0) {
    throw std::invalid_argument("meshes must have points");
  }
  // Locators of its own on the target; the target's cached ones are not touched, but
  // its cells and bounds must be ready for the concurrent readers.
  prepareForQueries();
  target.prepareForQueries();

  const vtkIdType n = poly_data_->GetNumberOfPoints();
  auto distances = newPerVertexArray("distance", n);
  auto ids = newPerVertexArray("ids", n);

  if (method == PointToPoint) {
    auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
    locator->SetDataSet(target.poly_data_);
    locator->BuildLocator();
    for (vtkIdType i = 0; i < n; i++) {
      double p[3], q[3];
      poly_data_->GetPoint(i, p);
      const vtkIdType id = locator->FindClosestPoint(p);
      target.poly_data_->GetPoint(id, q);
      ids->SetValue(i, static_cast<double>(id));
      distances->SetValue(i, std::sqrt(vtkMath::Distance2BetweenPoints(p, q)));
    }
  } else if (method == PointToCell) {
    auto locator = vtkSmartPointer<vtkStaticCellLocator>::New();
    locator->SetDataSet(target.poly_data_);
    locator->BuildLocator();
    auto cell = vtkSmartPointer<vtkGenericCell>::New();
    for (vtkIdType i = 0; i < n; i++) {
      double p[3], closest[3], dist2 = 0.0;
      vtkIdType cellId = -1;
      int subId = 0;
      poly_data_->GetPoint(i, p);
      locator->FindClosestPoint(p, closest, cell, cellId, subId, dist2);
      ids->SetValue(i, static_cast<double>(cellId));
      distances->SetValue(i, std::sqrt(dist2));
    }
  } else {
    throw std::invalid_argument("invalid distance method");
  }

  return {distances, ids};
}

Mesh::PointType Mesh::closestPoint(const PointType& point, double& distance, vtkIdType& face_id) const {
  vtkStaticCellLocator* locator = cellLocator();
  auto cell = vtkSmartPointer<vtkGenericCell>::New();
  double closest[3], dist2 = 0.0;
  int subId = 0;
  face_id = -1;
  locator->FindClosestPoint(point.GetDataPointer(), closest, cell, face_id, subId, dist2);
  // Without faces the locator finds nothing and leaves the outputs unset.
  if (face_id < 0) {
    throw std::invalid_argument("Mesh has no faces");
  }
  distance = std::sqrt(dist2);
  return PointType(closest);
}

int Mesh::closestPointId(const PointType& point) const {
  return static_cast<int>(pointLocator()->FindClosestPoint(point.GetDataPointer()));
}

int Mesh::getClosestFace(const PointType& point) const {
  vtkStaticCellLocator* locator = cellLocator();
  // A cell of the caller's own: the form without one works in the locator's shared
  // cell, which concurrent queries would overwrite.
  auto cell = vtkSmartPointer<vtkGenericCell>::New();
  double closest[3], dist2 = 0.0;
  vtkIdType cellId = -1;
  int subId = 0;
  locator->FindClosestPoint(point.GetDataPointer(), closest, cell, cellId, subId, dist2);
  return static_cast<int>(cellId);
}

//---------------------------------------------------------------------------
// Geodesic distances: a wrapper with geodesics on (default cache size) is built for
// every call and dropped at its end.

double Mesh::geodesicDistance(int source, int target) const {
  requireMesh();
  if (source < 0 || target < 0 || source >= numPoints() || target >= numPoints()) {
    throw std::invalid_argument("requested point ids outside range of points available in mesh");
  }
  VtkMeshWrapper wrapper(poly_data_, true, 0);
  return wrapper.ComputeDistance(getPoint(source), -1, getPoint(target), -1);
}

namespace {

//! The distance from the landmark to every vertex through a wrapper with geodesics on.
vtkSmartPointer<vtkDataArray> distancesToLandmark(const VtkMeshWrapper& wrapper, vtkPolyData* poly_data,
                                                  const Mesh::PointType& landmark) {
  const vtkIdType n = poly_data->GetNumberOfPoints();
  auto distances = newPerVertexArray("GeodesicDistanceToLandmark", n);
  for (vtkIdType i = 0; i < n; i++) {
    double p[3];
    poly_data->GetPoint(i, p);
    distances->SetValue(i, wrapper.ComputeDistance(landmark, -1, Mesh::PointType(p), -1));
  }
  return distances;
}

}  // namespace

vtkSmartPointer<vtkDataArray> Mesh::geodesicDistance(const PointType& landmark) const {
  requireMesh();
  VtkMeshWrapper wrapper(poly_data_, true, 0);
  return distancesToLandmark(wrapper, poly_data_, landmark);
}

vtkSmartPointer<vtkDataArray> Mesh::geodesicDistance(const std::vector<PointType>& curve) const {
  requireMesh();
  const vtkIdType n = poly_data_->GetNumberOfPoints();
  auto distances = newPerVertexArray("GeodesicDistanceToCurve", n);
  distances->Fill(1e20);
  for (const auto& curvePoint : curve) {
    auto toPoint = geodesicDistance(curvePoint);
    for (vtkIdType i = 0; i < n; i++) {
      distances->SetValue(i, std::min(distances->GetValue(i), toPoint->GetTuple1(i)));
    }
  }
  return distances;
}

Mesh& Mesh::computeLandmarkGeodesics(const std::vector<PointType>& landmarks) {
  requireMesh();
  if (landmarks.empty()) {
    return *this;
  }
  // One wrapper for all landmarks: the heat method's systems are factored once per mesh.
  // The fields are computed before any is attached, so the wrapper sees one surface.
  VtkMeshWrapper wrapper(poly_data_, true, 0);
  std::vector<vtkSmartPointer<vtkDataArray>> fields;
  for (const auto& landmark : landmarks) {
    fields.push_back(distancesToLandmark(wrapper, poly_data_, landmark));
  }
  for (size_t i = 0; i < fields.size(); i++) {
    setField("geodesic_distance_to_" + std::to_string(i), fields[i], Point);
  }
  return *this;
}

//---------------------------------------------------------------------------

vtkSmartPointer<vtkDataArray> Mesh::curvature(const CurvatureType type) const {
  requireMesh();
  const char* name = nullptr;
  switch (type) {
    case Principal:
      name = "principal curvature";
      break;
    case Gaussian:
      name = "gaussian curvature";
      break;
    case Mean:
      name = "mean curvature";
      break;
    default:
      throw std::invalid_argument("Unknown Mesh::CurvatureType.");
  }

  const Eigen::MatrixXd V = points();
  const Eigen::MatrixXi F = faces();
  Eigen::VectorXd values;
  if (type == Gaussian) {
    values = geometry::gaussianCurvature(V, F);
  } else {
    Eigen::VectorXd maximal, minimal;
    geometry::principalCurvatures(V, F, maximal, minimal, 5);
    values = type == Principal ? maximal : Eigen::VectorXd(0.5 * (maximal + minimal));
  }

  auto array = newPerVertexArray(name, V.rows());
  for (Eigen::Index i = 0; i < V.rows(); i++) {
    array->SetValue(i, i < values.size() ? values[i] : 0.0);
  }
  return array;
}

//---------------------------------------------------------------------------
// Values at surface points. Each query finds its face through the shared locator with
// a cell of its own, so that many threads can ask at once.

namespace {

SurfaceLocation locateOnSurface(vtkPolyData* poly, vtkStaticCellLocator* locator, const double point[3]) {
  SurfaceLocation location;
  double closest[3], dist2 = 0.0;
  int subId = 0;
  auto cell = vtkSmartPointer<vtkGenericCell>::New();
  locator->FindClosestPoint(point, closest, cell, location.face, subId, dist2);
  // A mesh without faces has no surface point to find: the locator answers with no
  // face at all, which must not be used as a cell id.
  if (location.face < 0 || location.face >= poly->GetNumberOfCells()) {
    throw std::invalid_argument("Mesh has no faces");
  }

  poly->GetCell(location.face, cell);
  const vtkIdType numCellPoints = cell->GetNumberOfPoints();
  std::vector<double> weights(static_cast<size_t>(std::max<vtkIdType>(numCellPoints, 3)), 0.0);
  double pcoords[3], cellClosest[3], cellDist2 = 0.0;
  cell->EvaluatePosition(closest, cellClosest, subId, pcoords, cellDist2, weights.data());

  location.numCorners = static_cast<int>(std::min<vtkIdType>(3, numCellPoints));
  double sum = 0.0;
  for (int k = 0; k < location.numCorners; k++) {
    location.corners[k] = cell->GetPointId(k);
    sum += weights[k];
  }
  for (int k = 0; k < location.numCorners; k++) {
    location.weights[k] = weights[k] / sum;
  }
  return location;
}

}  // namespace

double Mesh::interpolateFieldAtPoint(const std::string& name, const PointType& point) const {
  const SurfaceLocation location = locateOnSurface(poly_data_, cellLocator(), point.GetDataPointer());
  double value = 0.0;
  for (int k = 0; k < location.numCorners; k++) {
    value += location.weights[k] * getFieldValue(name, static_cast<int>(location.corners[k]));
  }
  return value;
}

double Mesh::getFFCValue(Eigen::Vector3d query) const {
  requireMesh();
  return interpolateFieldAtPoint("value", PointType(query.data()));
}

Eigen::Vector3d Mesh::getFFCGradient(Eigen::Vector3d query) const {
  vtkStaticCellLocator* locator = cellLocator();
  auto cell = vtkSmartPointer<vtkGenericCell>::New();
  double closest[3], dist2 = 0.0;
  vtkIdType face = -1;
  int subId = 0;
  locator->FindClosestPoint(query.data(), closest, cell, face, subId, dist2);

  std::shared_lock<std::shared_mutex> fieldsLock(cache_->fields);
  vtkDataArray* vff = poly_data_->GetCellData()->GetArray("vff");
  if (!vff) {
    throw std::invalid_argument("Mesh does not contain a cell field called vff");
  }
  if (face < 0 || face >= vff->GetNumberOfTuples()) {
    throw std::invalid_argument("Requested index in field is out of range");
  }
  Eigen::Vector3d gradient = Eigen::Vector3d::Zero();
  const int numComponents = std::min(3, vff->GetNumberOfComponents());
  for (int c = 0; c < numComponents; c++) {
    gradient[c] = vff->GetComponent(face, c);
  }
  return gradient;
}

Eigen::Vector3d Mesh::computeFieldGradientAtPoint(const std::string& name, const PointType& point) const {
  requireMesh();
  const std::string gradientName = "gradient_" + name;
  vtkPointData* pointData = poly_data_->GetPointData();
  bool present = false;
  {
    std::shared_lock<std::shared_mutex> lock(cache_->fields);
    present = pointData->GetArray(gradientName.c_str()) != nullptr;
  }
  if (!present) {
    // Computed once, by the first of the threads that find it missing.
    underLock(cache_->fields, [&] {
      if (!pointData->GetArray(gradientName.c_str())) {
        computeGradient(poly_data_, name.c_str(), gradientName.c_str());
      }
    });
  }

  std::shared_lock<std::shared_mutex> lock(cache_->fields);
  // A missing field or one that is not a double array yields no gradient field.
  vtkDataArray* gradient = pointData->GetArray(gradientName.c_str());
  if (!gradient) {
    throw std::invalid_argument("Mesh does not contain a point field called " + gradientName);
  }

  const SurfaceLocation location = locateOnSurface(poly_data_, cellLocator(), point.GetDataPointer());
  Eigen::Vector3d result = Eigen::Vector3d::Zero();
  for (int k = 0; k < location.numCorners; k++) {
    double g[3] = {0.0, 0.0, 0.0};
    for (int c = 0; c < std::min(3, gradient->GetNumberOfComponents()); c++) {
      g[c] = gradient->GetComponent(location.corners[k], c);
    }
    result += location.weights[k] * Eigen::Vector3d(g[0], g[1], g[2]);
  }
  return result;
}

Eigen::Vector3d Mesh::computeBarycentricCoordinates(const Eigen::Vector3d& pt, int face) const {
  prepareForQueries();
  if (face < 0 || face >= numFaces()) {
    throw std::invalid_argument("Requested face index is out of range");
  }
  auto cell = vtkSmartPointer<vtkGenericCell>::New();
  poly_data_->GetCell(face, cell);
  const vtkIdType numCellPoints = cell->GetNumberOfPoints();
  std::vector<double> weights(static_cast<size_t>(std::max<vtkIdType>(numCellPoints, 3)), 0.0);
  double closest[3], pcoords[3], dist2 = 0.0;
  int subId = 0;
  cell->EvaluatePosition(pt.data(), closest, subId, pcoords, dist2, weights.data());
  return Eigen::Vector3d(weights[0], weights[1], weights[2]);
}

}  // namespace zorvane
