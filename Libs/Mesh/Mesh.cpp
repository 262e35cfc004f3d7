/*
 * Holds a surface as VTK poly data and answers basic questions about it, with search structures
 * built on demand. Operations that change the surface put a new poly data in place and, where
 * points or faces differ, drop the locators so that no query searches old geometry. Const queries
 * first have the lazily built cell list and bounds made ready, then read without a lock; the
 * locators are built under the cache's build lock and published through atomic pointers. A
 * moved-from mesh has no poly data and is refused by the operations that need one.
 */
#include "Mesh/Mesh.h"

#include <vtkAppendPolyData.h>
#include <vtkCellArray.h>
#include <vtkCenterOfMass.h>
#include <vtkCleanPolyData.h>
#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <tbb/task_arena.h>
#include <vtkStaticCellLocator.h>

#include <mutex>
#include <shared_mutex>
#include <stdexcept>

#include "Mesh/MeshIntegrity.h"
#include "Mesh/MeshQueryCache.h"

namespace zorvane {

Mesh::Mesh(const std::string& pathname)
    : poly_data_(MeshReader::read(pathname)), cache_(std::make_unique<QueryCache>()) {}

// The caller keeps access to the same object. Geometry changed through that pointer goes unnoticed
// here, so invalidateLocators must follow such a change.
Mesh::Mesh(MeshType meshPtr) : poly_data_(meshPtr), cache_(std::make_unique<QueryCache>()) {
  if (!poly_data_) {
    throw std::invalid_argument("null meshPtr");
  }
  checkMeshCells(poly_data_);
}

Mesh::Mesh(const Eigen::MatrixXd& points, const Eigen::MatrixXi& faces) : cache_(std::make_unique<QueryCache>()) {
  if (points.cols() != 3) {
    throw std::invalid_argument("Mesh points matrix must have 3 columns");
  }
  if (faces.cols() != 3) {
    throw std::invalid_argument("Mesh faces matrix must have 3 columns");
  }
  // The size test comes first because minCoeff and maxCoeff need at least one coefficient. With 4
  // points the ids 0 to 3 pass and 4 is refused.
  if (faces.size() > 0 && (faces.minCoeff() < 0 || faces.maxCoeff() >= points.rows())) {
    throw std::invalid_argument("Mesh has invalid point ids");
  }

  auto vtkpoints = vtkSmartPointer<vtkPoints>::New();
  vtkpoints->SetNumberOfPoints(points.rows());
  for (Eigen::Index i = 0; i < points.rows(); i++) {
    vtkpoints->SetPoint(i, points(i, 0), points(i, 1), points(i, 2));
  }
  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (Eigen::Index j = 0; j < faces.rows(); j++) {
    const vtkIdType ids[3] = {faces(j, 0), faces(j, 1), faces(j, 2)};
    polys->InsertNextCell(3, ids);
  }
  poly_data_ = vtkSmartPointer<vtkPolyData>::New();
  poly_data_->SetPoints(vtkpoints);
  poly_data_->SetPolys(polys);
  // Checked as stored: a finite double beyond the single-precision range becomes infinite.
  checkMeshPointsFinite(poly_data_);
  // This replaces the poly data by the filter's output, so the stored triangles may have another
  // vertex order than the rows of faces.
  computeNormals();
}

Mesh::Mesh(const Mesh& other)
    : poly_data_(vtkSmartPointer<vtkPolyData>::New()), cache_(std::make_unique<QueryCache>()) {
  // Copying a moved-from mesh gives an empty one, not another invalid one. The cache is not
  // copied, as its locators belong to the other mesh's geometry.
  if (other.poly_data_) {
    poly_data_->DeepCopy(other.poly_data_);
  }
}

// The locators move with the poly data they were built on.
Mesh::Mesh(Mesh&& other) noexcept : poly_data_(std::move(other.poly_data_)), cache_(std::move(other.cache_)) {
  other.poly_data_ = nullptr;
}

Mesh& Mesh::operator=(const Mesh& other) {
  if (this != &other) {
    // The copy goes into a new object, so a caller who shares the old poly data keeps it
    // unchanged, and this mesh stays as it was if copying throws.
    auto copy = vtkSmartPointer<vtkPolyData>::New();
    if (other.poly_data_) {
      copy->DeepCopy(other.poly_data_);
    }
    poly_data_ = copy;
    // A mesh that was moved from lost its cache and needs one again before queries can use it.
    if (!cache_) {
      cache_ = std::make_unique<QueryCache>();
    }
    invalidateLocators();
  }
  return *this;
}

Mesh& Mesh::operator=(Mesh&& other) noexcept {
  if (this != &other) {
    poly_data_ = std::move(other.poly_data_);
    other.poly_data_ = nullptr;
    // The locators move with the poly data; other keeps this mesh's stale ones, dropped.
    std::swap(cache_, other.cache_);
    other.invalidateLocators();
  }
  return *this;
}

// Defined here, where QueryCache is a complete type, as the unique_ptr needs it to delete the
// cache.
Mesh::~Mesh() = default;

void Mesh::requireMesh() const {
  if (!poly_data_) {
    throw std::invalid_argument("Mesh invalid");
  }
}

// A caller that changes points or faces must also call invalidateLocators, as operator+= does;
// computeNormals leaves both alone and skips it.
void Mesh::setPolyData(MeshType polyData) {
  poly_data_ = polyData;
  // the locators stay (the callers decide), but the new object's cells are not built
  if (cache_) {
    cache_->prepared = false;
  }
}

int Mesh::numPoints() const {
  requireMesh();
  return static_cast<int>(poly_data_->GetNumberOfPoints());
}

int Mesh::numFaces() const {
  requireMesh();
  // Counts cells of all kinds, so vertex, line or strip cells would be included.
  return static_cast<int>(poly_data_->GetNumberOfCells());
}

Eigen::MatrixXd Mesh::points() const {
  requireMesh();
  const vtkIdType n = poly_data_->GetNumberOfPoints();
  Eigen::MatrixXd result(n, 3);
  // May be null for a poly data without a point list; n is 0 then and the pointer is not used.
  vtkPoints* pts = poly_data_->GetPoints();
  for (vtkIdType i = 0; i < n; i++) {
    double p[3];
    pts->GetPoint(i, p);
    result.row(i) << p[0], p[1], p[2];
  }
  return result;
}

Eigen::MatrixXi Mesh::faces() const {
  // GetCellPoints reads the cell list, which VTK builds lazily; having it ready first keeps
  // concurrent calls from building it at once.
  prepareForQueries();
  const vtkIdType m = poly_data_->GetNumberOfCells();
  Eigen::MatrixXi result = Eigen::MatrixXi::Zero(m, 3);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType j = 0; j < m; j++) {
    poly_data_->GetCellPoints(j, ids);
    for (vtkIdType k = 0; k < std::min<vtkIdType>(3, ids->GetNumberOfIds()); k++) {
      result(j, k) = static_cast<int>(ids->GetId(k));
    }
  }
  return result;
}

Mesh::PointType Mesh::getPoint(int id) const {
  requireMesh();
  if (id < 0 || id >= numPoints()) {
    throw std::invalid_argument("mesh has fewer indices than requested");
  }
  double p[3];
  poly_data_->GetPoint(id, p);
  return PointType(p);
}

IPoint3 Mesh::getFace(int id) const {
  prepareForQueries();
  if (id < 0 || id >= numFaces()) {
    throw std::invalid_argument("mesh has fewer indices than requested");
  }
  auto ids = vtkSmartPointer<vtkIdList>::New();
  poly_data_->GetCellPoints(id, ids);
  IPoint3 face;
  face.Fill(0);
  for (vtkIdType k = 0; k < std::min<vtkIdType>(3, ids->GetNumberOfIds()); k++) {
    face[k] = static_cast<int>(ids->GetId(k));
  }
  return face;
}

vtkSmartPointer<vtkPoints> Mesh::getIGLMesh(Eigen::MatrixXd& V, Eigen::MatrixXi& F) const {
  requireMesh();
  V = points();
  F = faces();
  // V and F are copies, but writing to the returned points changes the mesh itself and leaves its
  // locators out of date.
  return poly_data_->GetPoints();
}

Mesh::PointType Mesh::center() const {
  prepareForQueries();
  double c[3];
  poly_data_->GetCenter(c);
  return PointType(c);
}

Mesh::PointType Mesh::centerOfMass() const {
  requireMesh();
  auto filter = vtkSmartPointer<vtkCenterOfMass>::New();
  filter->SetInputData(poly_data_);
  filter->SetUseScalarsAsWeights(false);
  filter->Update();
  double c[3];
  filter->GetCenter(c);
  return PointType(c);
}

PhysicalRegion Mesh::boundingBox() const {
  prepareForQueries();
  double b[6];
  poly_data_->GetBounds(b);
  PhysicalRegion region;
  // VTK orders bounds as low and high per axis, so i = 1 takes y from b[2] and b[3].
  for (unsigned i = 0; i < 3; i++) {
    region.min[i] = b[2 * i];
    region.max[i] = b[2 * i + 1];
  }
  return region;
}

std::vector<std::string> Mesh::getFieldNames() const {
  requireMesh();
  // Shared, so that readers run together while a const gradient computation that adds a field is
  // kept out; the array count and names must not change during the loop.
  std::shared_lock<std::shared_mutex> fieldsLock(cache_->fields);
  std::vector<std::string> names;
  vtkPointData* pointData = poly_data_->GetPointData();
  for (int i = 0; i < pointData->GetNumberOfArrays(); i++) {
    const char* name = pointData->GetArrayName(i);
    names.emplace_back(name ? name : "default");
  }
  return names;
}

Mesh& Mesh::computeNormals() {
  requireMesh();
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(poly_data_);
  normals->ComputeCellNormalsOn();
  normals->ComputePointNormalsOn();
  // Outward is decided as for a closed surface, so an open one may come out either way.
  normals->AutoOrientNormalsOn();
  // Splitting would duplicate the vertices along sharp edges, changing point ids and making the
  // kept locators wrong.
  normals->SplittingOff();
  normals->Update();
  // Same points and face ids: the locators stay valid.
  setPolyData(normals->GetOutput());
  return *this;
}

Mesh& Mesh::operator+=(const Mesh& otherMesh) {
  requireMesh();
  otherMesh.requireMesh();
  // Appending keeps only the point and cell arrays that both meshes have, so a field present in
  // one of them is lost.
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  append->AddInputData(poly_data_);
  append->AddInputData(otherMesh.poly_data_);
  auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
  clean->SetInputConnection(append->GetOutputPort());
  clean->Update();
  setPolyData(clean->GetOutput());
  invalidateLocators();
  return *this;
}

namespace {

//! The points and cells of poly (shared, not copied) without its fields. The locators
//! search this: VTK's locators rebuild themselves inside a query when their data set
//! has changed, and adding a field (computeFieldGradientAtPoint does, from a const
//! query) changes the full poly data. A rebuild in one query while others search
//! would free the structure under them.
vtkSmartPointer<vtkPolyData> geometryOnly(vtkPolyData* poly) {
  auto geometry = vtkSmartPointer<vtkPolyData>::New();
  geometry->CopyStructure(poly);
  return geometry;
}

}  // namespace

void Mesh::invalidateLocators() const {
  // The cache is null in a moved-from mesh; the move assignment can call this on such a mesh.
  if (cache_) {
    cache_->reset();
  }
}

void Mesh::updateCellLocator() const { cellLocator(); }

void Mesh::updatePointLocator() const { pointLocator(); }

void Mesh::prepareForQueries() const {
  requireMesh();
  QueryCache& cache = *cache_;
  // The acquire pairs with the release store below: a thread that reads true also sees the
  // finished cell list and bounds, and needs no lock.
  if (cache.prepared.load(std::memory_order_acquire)) {
    return;
  }
  underLock(cache.build, [&] {
    // Tested again under the lock, since another thread may have finished the work while this one
    // waited.
    if (!cache.prepared.load(std::memory_order_relaxed)) {
      if (poly_data_->NeedToBuildCells()) {
        poly_data_->BuildCells();
      }
      double bounds[6];
      // The values are thrown away; the call makes the poly data compute and keep its bounds, so
      // later reads do not write to it.
      poly_data_->GetBounds(bounds);
      cache.prepared.store(true, std::memory_order_release);
    }
  });
}

vtkStaticCellLocator* Mesh::cellLocator() const {
  // This has to come before the lock below, because it takes the same build lock itself.
  prepareForQueries();
  QueryCache& cache = *cache_;
  if (auto* ready = cache.readyCellLocator.load(std::memory_order_acquire)) {
    return ready;
  }
  underLock(cache.build, [&] {
    if (!cache.cellLocator) {
      // Checked before the locator is created, so a throw leaves the cache empty and the next call
      // checks again instead of finding a half-built locator.
      checkMeshPointsFinite(poly_data_);
      cache.cellLocator = vtkSmartPointer<vtkStaticCellLocator>::New();
      cache.cellLocator->SetDataSet(geometryOnly(poly_data_));
      cache.cellLocator->BuildLocator();
    }
    // Published only after BuildLocator, so the lock-free path above cannot see an unfinished
    // locator. The cache's smart pointer keeps ownership; the raw pointer is good until
    // invalidateLocators.
    cache.readyCellLocator.store(cache.cellLocator, std::memory_order_release);
  });
  return cache.cellLocator;
}

vtkKdTreePointLocator* Mesh::pointLocator() const {
  prepareForQueries();
  QueryCache& cache = *cache_;
  if (auto* ready = cache.readyPointLocator.load(std::memory_order_acquire)) {
    return ready;
  }
  // Works as in cellLocator and under the same lock, so the two locators are not built at the same
  // time.
  underLock(cache.build, [&] {
    if (!cache.pointLocator) {
      checkMeshPointsFinite(poly_data_);
      cache.pointLocator = vtkSmartPointer<vtkKdTreePointLocator>::New();
      cache.pointLocator->SetDataSet(geometryOnly(poly_data_));
      cache.pointLocator->BuildLocator();
    }
    cache.readyPointLocator.store(cache.pointLocator, std::memory_order_release);
  });
  return cache.pointLocator;
}

std::ostream& operator<<(std::ostream& os, const Mesh& mesh) {
  // Computed before any output, so an invalid mesh throws without leaving half a description in
  // the stream.
  const Mesh::PointType center = mesh.center();
  const Mesh::PointType com = mesh.centerOfMass();
  os << "{\nnumber of points: " << mesh.numPoints() << ",\nnumber of faces: " << mesh.numFaces()
     << ",\ncenter: "
     << "[" << center[0] << ", " << center[1] << ", " << center[2] << "]"
     << ",\ncenter or mass: "
     << "[" << com[0] << ", " << com[1] << ", " << com[2] << "]"
     << ",\nbounding box: " << mesh.boundingBox() << ",\nfield names: \n";
  for (const auto& name : mesh.getFieldNames()) {
    os << "\t" << name << std::endl;
  }
  return os;
}

}  // namespace zorvane
