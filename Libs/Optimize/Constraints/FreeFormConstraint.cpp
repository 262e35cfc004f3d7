#include "Optimize/Constraints/FreeFormConstraint.h"

#include <tbb/blocked_range.h>
#include <tbb/combinable.h>
#include <vtkCellArray.h>
#include <vtkClipPolyData.h>
#include <vtkContourFilter.h>
#include <vtkContourLoopExtraction.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSelectPolyData.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

#include "Common/Logging.h"
#include "Common/ParallelFor.h"
#include "Geometry/HeatGeodesics.h"
#include "Geometry/MeshOperators.h"
#include "Mesh/Mesh.h"

namespace zorvane {

namespace {

const char* const PAINT = "ffc_paint";

//! The surface's paint: its float point array "ffc_paint" (an array of another type
//! does not count).
vtkFloatArray* paintOf(vtkPolyData* surface) {
  if (!surface) {
    return nullptr;
  }
  return vtkFloatArray::SafeDownCast(surface->GetPointData()->GetArray(PAINT));
}

//! Sets every value of a paint array, sized to numPoints first (an array carried over
//! from an older version of the surface may have another length).
void fillPaint(vtkFloatArray* paint, vtkIdType numPoints, float value) {
  paint->SetNumberOfTuples(numPoints);
  paint->Fill(value);
}

vtkSmartPointer<vtkKdTreePointLocator> makeLocator(vtkPolyData* surface) {
  auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
  locator->SetDataSet(surface);
  locator->BuildLocator();
  return locator;
}

//! True when the point of `surface` closest to x lies exactly at `target` (false when
//! the surface has no points).
bool closestIsExactly(vtkKdTreePointLocator* locator, vtkPolyData* surface, const double x[3],
                      const double target[3]) {
  if (surface->GetNumberOfPoints() == 0) {
    return false;
  }
  const vtkIdType id = locator->FindClosestPoint(x);
  if (id < 0) {
    return false;
  }
  double p[3];
  surface->GetPoint(id, p);
  return p[0] == target[0] && p[1] == target[1] && p[2] == target[2];
}

vtkSmartPointer<vtkPolyData> deepCopy(vtkPolyData* surface) {
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  copy->DeepCopy(surface);
  return copy;
}

const Mesh& requireMesh(const std::shared_ptr<Mesh>& mesh) {
  if (!mesh) {
    throw std::runtime_error("The free-form constraint has no mesh to evaluate on");
  }
  return *mesh;
}

void requireSurface(const vtkSmartPointer<vtkPolyData>& surface, const char* operation) {
  if (!surface) {
    throw std::invalid_argument(std::string(operation) + ": no surface given");
  }
}

}  // namespace

FreeFormConstraint::FreeFormConstraint() = default;
FreeFormConstraint::FreeFormConstraint(const FreeFormConstraint& other) = default;
FreeFormConstraint& FreeFormConstraint::operator=(const FreeFormConstraint& other) = default;
FreeFormConstraint::FreeFormConstraint(FreeFormConstraint&& other) noexcept = default;
FreeFormConstraint& FreeFormConstraint::operator=(FreeFormConstraint&& other) noexcept = default;
FreeFormConstraint::~FreeFormConstraint() = default;

// ---- evaluation ----------------------------------------------------------------

bool FreeFormConstraint::isViolated(const Eigen::Vector3d& p) const { return constraintEval(p) > 0; }

void FreeFormConstraint::print() const { std::cout << "FF" << std::endl; }

Eigen::Vector3d FreeFormConstraint::constraintGradient(const Eigen::Vector3d& p) const {
  return requireMesh(mesh_).getFFCGradient(p);
}

double FreeFormConstraint::constraintEval(const Eigen::Vector3d& p) const {
  return requireMesh(mesh_).getFFCValue(p);
}

bool FreeFormConstraint::readyForOptimize() const { return mesh_ != nullptr; }

// ---- painting and state ----------------------------------------------------------

void FreeFormConstraint::setDefinition(vtkSmartPointer<vtkPolyData> surface) {
  definition_ = surface;
  boundaries_.clear();
  inoutPolyData_ = nullptr;
}

bool FreeFormConstraint::isSet() const {
  return inoutPolyData_ != nullptr || !boundaries_.empty() || (definition_ != nullptr && painted_);
}

void FreeFormConstraint::reset() {
  if (definition_) {
    fillPaint(createFFCPaint(definition_), definition_->GetNumberOfPoints(), 1.0f);
  }
  inoutPolyData_ = nullptr;
  boundaries_.clear();
  painted_ = false;
}

void FreeFormConstraint::setInoutPolyData(vtkSmartPointer<vtkPolyData> surface) { inoutPolyData_ = surface; }

void FreeFormConstraint::createInoutPolyData() {
  if (definition_) {
    inoutPolyData_ = deepCopy(definition_);
  }
}

vtkSmartPointer<vtkFloatArray> FreeFormConstraint::getInOutScalars() const { return paintOf(inoutPolyData_); }

vtkSmartPointer<vtkFloatArray> FreeFormConstraint::createFFCPaint(vtkSmartPointer<vtkPolyData> surface) {
  requireSurface(surface, "createFFCPaint");
  vtkSmartPointer<vtkFloatArray> paint = paintOf(surface);
  if (!paint) {
    paint = vtkSmartPointer<vtkFloatArray>::New();
    paint->SetName(PAINT);
    paint->SetNumberOfComponents(1);
    fillPaint(paint, surface->GetNumberOfPoints(), 1.0f);
    // Replaces an array of the same name and another type.
    surface->GetPointData()->AddArray(paint);
  }
  surface->Modified();
  return paint;
}

bool FreeFormConstraint::canApply() const {
  if (!inoutPolyData_) {
    return true;
  }
  vtkFloatArray* paint = paintOf(inoutPolyData_);
  const vtkIdType points = inoutPolyData_->GetNumberOfPoints();
  return paint && paint->GetNumberOfTuples() > 0 && points > 0 && paint->GetNumberOfTuples() >= points;
}

void FreeFormConstraint::applyToPolyData(vtkSmartPointer<vtkPolyData> surface) {
  requireSurface(surface, "applyToPolyData");
  if (!inoutPolyData_) {
    if (boundaries_.empty()) {
      auto paint = createFFCPaint(surface);
      if (!painted_) {
        fillPaint(paint, surface->GetNumberOfPoints(), 1.0f);
      }
      return;
    }
    convertLegacyFFC(surface);
  }

  // The source values are copied out first: the target may be the in/out surface itself.
  std::vector<float> source;
  if (vtkFloatArray* inoutPaint = paintOf(inoutPolyData_)) {
    source.resize(inoutPaint->GetNumberOfTuples());
    for (vtkIdType i = 0; i < inoutPaint->GetNumberOfTuples(); i++) {
      source[i] = inoutPaint->GetTypedComponent(i, 0);
    }
  }
  const vtkIdType numSourcePoints = inoutPolyData_ ? inoutPolyData_->GetNumberOfPoints() : 0;

  auto paint = createFFCPaint(surface);
  const vtkIdType numPoints = surface->GetNumberOfPoints();
  fillPaint(paint, numPoints, 1.0f);

  // A paint shorter than the in/out points (a damaged file) cannot be carried: its
  // missing values would be read past the end.
  if (source.empty() || numSourcePoints == 0 || static_cast<vtkIdType>(source.size()) < numSourcePoints) {
    ZV_LOG_ERROR("Unable to apply free form constraint to polydata, no points");
    return;
  }
  auto locator = makeLocator(inoutPolyData_);
  double x[3];
  for (vtkIdType i = 0; i < numPoints; i++) {
    surface->GetPoint(i, x);
    paint->SetTypedComponent(i, 0, source[locator->FindClosestPoint(x)]);
  }
  surface->Modified();
}

void FreeFormConstraint::convertLegacyFFC(vtkSmartPointer<vtkPolyData> surface) {
  requireSurface(surface, "convertLegacyFFC");
  surface->GetPointData()->RemoveArray(PAINT);

  if (surface->GetNumberOfPoints() > 0) {
    // The surface's geometry does not change between boundaries, so one locator serves all.
    auto locator = makeLocator(surface);
    for (const Boundary& boundary : boundaries_) {
      // The boundary snapped to surface vertices, without immediate repeats.
      auto loop = vtkSmartPointer<vtkPoints>::New();
      vtkIdType previous = -1;
      for (size_t i = 0; i < boundary.size(); i++) {
        const vtkIdType id = locator->FindClosestPoint(boundary[i].data());
        if (i == 0 || id != previous) {
          loop->InsertNextPoint(surface->GetPoint(id));
        }
        previous = id;
      }
      if (loop->GetNumberOfPoints() <= 2) {
        continue;
      }

      auto select = vtkSmartPointer<vtkSelectPolyData>::New();
      select->SetLoop(loop);
      select->SetInputData(surface);
      select->GenerateSelectionScalarsOn();
      select->SetSelectionModeToLargestRegion();
      auto clip = vtkSmartPointer<vtkClipPolyData>::New();
      clip->SetInputConnection(select->GetOutputPort());
      clip->SetValue(0.0);
      clip->Update();
      vtkSmartPointer<vtkPolyData> region = clip->GetOutput();
      if (region->GetNumberOfPoints() > 0) {
        computeInOutForFFCs(surface, queryPoint_, region);
      }
    }
  }

  setDefinition(surface);
  inoutPolyData_ = deepCopy(surface);
}

vtkSmartPointer<vtkFloatArray> FreeFormConstraint::computeInOutForFFCs(vtkSmartPointer<vtkPolyData> surface,
                                                                       Eigen::Vector3d query,
                                                                       vtkSmartPointer<vtkPolyData> region) {
  requireSurface(surface, "computeInOutForFFCs");
  requireSurface(region, "computeInOutForFFCs");
  vtkSmartPointer<vtkFloatArray> old = paintOf(surface);
  auto regionLocator = makeLocator(region);
  auto surfaceLocator = makeLocator(surface);

  // The query lies in the region when the region point closest to it is a surface
  // point itself (the surface point closest to the query), not a point of the cut.
  bool queryOutside = true;
  if (surface->GetNumberOfPoints() > 0) {
    double nearestSurfacePoint[3];
    surface->GetPoint(surfaceLocator->FindClosestPoint(query.data()), nearestSurfacePoint);
    queryOutside = !closestIsExactly(regionLocator, region, query.data(), nearestSurfacePoint);
  }

  const vtkIdType numPoints = surface->GetNumberOfPoints();
  auto paint = vtkSmartPointer<vtkFloatArray>::New();
  paint->SetName(PAINT);
  paint->SetNumberOfComponents(1);
  paint->SetNumberOfTuples(numPoints);
  double x[3];
  for (vtkIdType i = 0; i < numPoints; i++) {
    surface->GetPoint(i, x);
    const bool inside = closestIsExactly(regionLocator, region, x, x);
    float value = 0.0f;
    if (queryOutside != inside) {
      value = 1.0f;
      if (old && i < old->GetNumberOfTuples()) {
        value = std::min(old->GetTypedComponent(i, 0), 1.0f);
      }
    }
    paint->SetTypedComponent(i, 0, value);
  }
  surface->GetPointData()->AddArray(paint);
  return paint;
}

void FreeFormConstraint::computeBoundaries() {
  if (!definition_) {
    return;
  }
  boundaries_.clear();

  vtkFloatArray* paint = paintOf(definition_);
  // A paint of another length than the surface cannot be contoured.
  if (!paint || paint->GetNumberOfTuples() != definition_->GetNumberOfPoints()) {
    return;
  }
  definition_->GetPointData()->SetActiveScalars(PAINT);
  double range[2];
  paint->GetRange(range, 0);
  if (range[0] != 0.0 || range[1] != 1.0) {
    return;  // no border: all allowed or all excluded
  }

  for (vtkIdType i = definition_->GetNumberOfPoints() - 1; i >= 0; i--) {
    if (paint->GetTypedComponent(i, 0) == 1.0f) {
      double x[3];
      definition_->GetPoint(i, x);
      queryPoint_ = Eigen::Vector3d(x[0], x[1], x[2]);
      break;
    }
  }

  auto contour = vtkSmartPointer<vtkContourFilter>::New();
  contour->SetInputData(definition_);
  contour->SetValue(0, 0.5);
  contour->Update();
  if (contour->GetOutput()->GetNumberOfPoints() == 0) {
    return;  // no cell crosses the border (a surface without cells, say)
  }
  auto loops = vtkSmartPointer<vtkContourLoopExtraction>::New();
  loops->SetInputConnection(contour->GetOutputPort());
  loops->SetOutputModeToPolylines();
  loops->Update();

  vtkPolyData* lines = loops->GetOutput();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < lines->GetNumberOfCells(); c++) {
    lines->GetCellPoints(c, ids);
    Boundary boundary;
    boundary.reserve(ids->GetNumberOfIds());
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); k++) {
      double x[3];
      lines->GetPoint(ids->GetId(k), x);
      boundary.emplace_back(x[0], x[1], x[2]);
    }
    boundaries_.push_back(std::move(boundary));
  }
}

void FreeFormConstraint::computeGradientFields(std::shared_ptr<Mesh> mesh) {
  if (!mesh) {
    throw std::invalid_argument("computeGradientFields: no mesh given");
  }
  vtkSmartPointer<vtkPolyData> surface = mesh->polyData();
  applyToPolyData(surface);
  setDefinition(surface);
  inoutPolyData_ = deepCopy(surface);
  computeBoundaries();

  // The mesh vertices along the border. A vertex found twice is solved once: the
  // distance keeps the smallest value over all sources either way.
  std::vector<int> sources;
  if (!boundaries_.empty() && surface->GetNumberOfPoints() > 0) {
    auto locator = makeLocator(surface);
    for (const Boundary& boundary : boundaries_) {
      for (const Eigen::Vector3d& x : boundary) {
        sources.push_back(static_cast<int>(locator->FindClosestPoint(x.data())));
      }
    }
    std::sort(sources.begin(), sources.end());
    sources.erase(std::unique(sources.begin(), sources.end()), sources.end());
  }

  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  mesh->getIGLMesh(V, F);
  const Eigen::Index n = V.rows();
  constexpr double infinity = std::numeric_limits<double>::infinity();

  // Smallest geodesic distance from any border vertex. Each task keeps its own running
  // minimum; the minimum is exact, so the result does not depend on the thread count.
  Eigen::VectorXd distance = Eigen::VectorXd::Constant(n, infinity);
  if (!sources.empty()) {
    const geometry::HeatGeodesicSolver solver(V, F, 1.0);
    tbb::combinable<Eigen::VectorXd> partial([n, infinity] { return Eigen::VectorXd::Constant(n, infinity); });
    zorvane::parallelFor(tbb::blocked_range<size_t>(0, sources.size()), [&](const tbb::blocked_range<size_t>& r) {
      Eigen::VectorXd& minimum = partial.local();
      for (size_t s = r.begin(); s != r.end(); s++) {
        const Eigen::VectorXd d = solver.computeDistance(sources[s]);
        for (Eigen::Index j = 0; j < n; j++) {
          // A value that is not a number counts as unreachable (and keeps min exact).
          if (d[j] < minimum[j]) {
            minimum[j] = d[j];
          }
        }
      }
    });
    partial.combine_each([&](const Eigen::VectorXd& minimum) { distance = distance.cwiseMin(minimum); });
  }

  vtkFloatArray* paint = paintOf(inoutPolyData_);
  auto inside = [&](Eigen::Index j) {
    return paint && j < paint->GetNumberOfTuples() && paint->GetTypedComponent(j, 0) == 1.0f;
  };

  auto values = vtkSmartPointer<vtkDoubleArray>::New();
  values->SetNumberOfComponents(1);
  values->SetNumberOfTuples(n);
  if (sources.empty()) {
    // No border: the distance is undefined everywhere, so the constraint is ignored
    // (every point counts as inside) rather than filling the fields with infinities.
    bool anyAllowed = false;
    for (Eigen::Index j = 0; j < n; j++) {
      values->SetValue(j, -1.0);
      anyAllowed = anyAllowed || inside(j);
    }
    if (n > 0 && !anyAllowed) {
      ZV_LOG_WARNING("Free-form constraint excludes the whole surface; it is ignored");
    }
  } else {
    for (Eigen::Index j = 0; j < n; j++) {
      // A vertex no border reaches (a piece of the mesh without border) is just inside
      // or just outside, with no pull towards a border it cannot reach.
      const double d = std::isfinite(distance[j]) ? distance[j] : 1.0;
      values->SetValue(j, inside(j) ? -d : d);
    }
  }

  mesh->setField("value", values, Mesh::Point);
  surface->GetPointData()->SetActiveScalars("value");
  setGradientFieldForFFCs(mesh, values, V, F);
}

void FreeFormConstraint::setGradientFieldForFFCs(std::shared_ptr<Mesh> mesh, vtkSmartPointer<vtkDoubleArray> values,
                                                 Eigen::MatrixXd V, Eigen::MatrixXi F) {
  if (!mesh || !values) {
    throw std::invalid_argument("setGradientFieldForFFCs: no mesh or no values given");
  }
  const Eigen::Index n = V.rows();
  const Eigen::Index m = F.rows();
  if (values->GetNumberOfTuples() != n) {
    throw std::invalid_argument("setGradientFieldForFFCs: one value per vertex is needed");
  }
  Eigen::VectorXd u(n);
  for (Eigen::Index j = 0; j < n; j++) {
    u[j] = values->GetComponent(j, 0);
  }
  // Rows f, m + f and 2m + f of G * u are the gradient's x, y and z on face f.
  const Eigen::VectorXd g = geometry::gradientOperator(V, F) * u;

  auto vff = vtkSmartPointer<vtkDoubleArray>::New();
  vff->SetNumberOfComponents(3);
  vff->SetNumberOfTuples(m);
  Eigen::MatrixXd perVertex = Eigen::MatrixXd::Zero(n, 3);
  for (Eigen::Index f = 0; f < m; f++) {
    const double faceGradient[3] = {g[f], g[m + f], g[2 * m + f]};
    vff->SetTuple(f, faceGradient);
    for (int k = 0; k < 3; k++) {
      for (int c = 0; c < 3; c++) {
        perVertex(F(f, k), c) += faceGradient[c];
      }
    }
  }
  auto gradient = vtkSmartPointer<vtkDoubleArray>::New();
  gradient->SetNumberOfComponents(3);
  gradient->SetNumberOfTuples(n);
  for (Eigen::Index j = 0; j < n; j++) {
    const double t[3] = {perVertex(j, 0), perVertex(j, 1), perVertex(j, 2)};
    gradient->SetTuple(j, t);
  }
  mesh->setField("Gradient", gradient, Mesh::Point);
  mesh->setField("vff", vff, Mesh::Face);
}

}  // namespace zorvane
