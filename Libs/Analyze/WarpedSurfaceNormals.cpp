#include "Analyze/WarpedSurfaceNormals.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace zorvane {

namespace {

//! A surface whose sharpest edge comes this close (in the cosine of the angle between its
//! two triangles) to the filter's feature angle goes through the full filter: whether the
//! filter splits that edge must not depend on how the shortcut rounds its normals.
constexpr double kFeatureMargin = 1e-3;

//! The triangles of a surface with nothing but triangles, three point ids each; empty
//! when it holds other cells.
std::vector<vtkIdType> triangle_ids(vtkPolyData* surface) {
  std::vector<vtkIdType> ids;
  vtkCellArray* polys = surface->GetPolys();
  if (!polys || polys->GetNumberOfCells() == 0 || surface->GetNumberOfVerts() > 0 ||
      surface->GetNumberOfLines() > 0 || surface->GetNumberOfStrips() > 0) {
    return ids;
  }
  ids.reserve(static_cast<size_t>(polys->GetNumberOfCells()) * 3);
  vtkIdType count = 0;
  const vtkIdType* points = nullptr;
  for (polys->InitTraversal(); polys->GetNextCell(count, points);) {
    if (count != 3) {
      return {};
    }
    ids.insert(ids.end(), points, points + 3);
  }
  return ids;
}

}  // namespace

struct WarpedSurfaceNormals::Topology {
  vtkIdType points = 0;
  //! The triangle list as given, to recognise the next surface of the series.
  std::vector<vtkIdType> given;
  //! The triangles as the filter's consistency pass orders them.
  vtkSmartPointer<vtkCellArray> ordered_cells;
  std::vector<vtkIdType> ordered;
  //! The two triangles on each edge.
  std::vector<std::array<vtkIdType, 2>> edge_triangles;
  //! Every edge has exactly two triangles, consistently ordered.
  bool closed = false;
};

WarpedSurfaceNormals::WarpedSurfaceNormals() = default;
WarpedSurfaceNormals::~WarpedSurfaceNormals() = default;

vtkSmartPointer<vtkPolyData> WarpedSurfaceNormals::filter_normals(vtkSmartPointer<vtkPolyData> surface) {
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(surface);
  normals->Update();
  return normals->GetOutput();
}

int WarpedSurfaceNormals::shortcut_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shortcuts_;
}

std::shared_ptr<const WarpedSurfaceNormals::Topology> WarpedSurfaceNormals::topology_for(vtkPolyData* surface) {
  std::vector<vtkIdType> given = triangle_ids(surface);
  if (given.empty()) {
    return nullptr;
  }
  std::shared_ptr<const Topology> held;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held = topology_;
  }
  if (held && held->points == surface->GetNumberOfPoints() && held->given == given) {
    return held;
  }

  auto topology = std::make_shared<Topology>();
  topology->points = surface->GetNumberOfPoints();
  topology->given = std::move(given);

  // The consistency pass reads the connectivity alone: with splitting off it orders the
  // triangles as the full filter does before it looks at any angle.
  auto order = vtkSmartPointer<vtkPolyDataNormals>::New();
  order->SetInputData(surface);
  order->SplittingOff();
  order->Update();
  vtkPolyData* ordered = order->GetOutput();
  topology->ordered = triangle_ids(ordered);
  topology->ordered_cells = vtkSmartPointer<vtkCellArray>::New();
  topology->ordered_cells->DeepCopy(ordered->GetPolys());

  const size_t triangles = topology->given.size() / 3;
  if (topology->ordered.size() == topology->given.size() && ordered->GetNumberOfPoints() == topology->points) {
    // Every directed edge, keyed by its unordered end points, with its triangle.
    struct Edge {
      vtkIdType low, high, triangle;
      bool forward;
    };
    std::vector<Edge> edges;
    edges.reserve(triangles * 3);
    for (size_t t = 0; t < triangles; t++) {
      for (int k = 0; k < 3; k++) {
        const vtkIdType a = topology->ordered[t * 3 + k];
        const vtkIdType b = topology->ordered[t * 3 + (k + 1) % 3];
        edges.push_back({std::min(a, b), std::max(a, b), static_cast<vtkIdType>(t), a < b});
      }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
      return x.low != y.low ? x.low < y.low : (x.high != y.high ? x.high < y.high : x.triangle < y.triangle);
    });
    bool closed = true;
    for (size_t i = 0; i < edges.size() && closed; i += 2) {
      const bool pair = i + 1 < edges.size() && edges[i].low == edges[i + 1].low && edges[i].high == edges[i + 1].high;
      const bool third = i + 2 < edges.size() && edges[i].low == edges[i + 2].low && edges[i].high == edges[i + 2].high;
      // Two triangles that run along the edge in opposite directions, and no third.
      closed = pair && !third && edges[i].forward != edges[i + 1].forward && edges[i].low != edges[i].high;
      if (closed) {
        topology->edge_triangles.push_back({edges[i].triangle, edges[i + 1].triangle});
      }
    }
    topology->closed = closed;
  }
  if (!topology->closed) {
    topology->edge_triangles.clear();
  }

  std::lock_guard<std::mutex> lock(mutex_);
  topology_ = topology;
  shortcuts_ = 0;
  return topology;
}

vtkSmartPointer<vtkPolyData> WarpedSurfaceNormals::with_normals(vtkSmartPointer<vtkPolyData> surface) {
  if (!surface || !surface->GetPoints()) {
    return filter_normals(surface);
  }
  const std::shared_ptr<const Topology> topology = topology_for(surface);
  if (!topology || !topology->closed) {
    return filter_normals(surface);
  }

  // The unit normal of every triangle, in the consistent order.
  vtkPoints* points = surface->GetPoints();
  const size_t triangles = topology->ordered.size() / 3;
  std::vector<std::array<double, 3>> normals(triangles);
  for (size_t t = 0; t < triangles; t++) {
    double p[3][3];
    for (int k = 0; k < 3; k++) {
      points->GetPoint(topology->ordered[t * 3 + k], p[k]);
    }
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    std::array<double, 3> n = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > 0.0) || !std::isfinite(length)) {
      return filter_normals(surface);
    }
    for (double& value : n) value /= length;
    normals[t] = n;
  }

  // The filter splits an edge whose triangles meet at more than its feature angle: with
  // no edge near it, splitting changes nothing and the filter may skip it.
  auto filter = vtkSmartPointer<vtkPolyDataNormals>::New();
  const double limit = std::cos(filter->GetFeatureAngle() * M_PI / 180.0) + kFeatureMargin;
  for (const auto& [a, b] : topology->edge_triangles) {
    const auto& na = normals[static_cast<size_t>(a)];
    const auto& nb = normals[static_cast<size_t>(b)];
    if (na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2] <= limit) {
      return filter_normals(surface);
    }
  }

  auto ordered = vtkSmartPointer<vtkPolyData>::New();
  ordered->SetPoints(points);
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->DeepCopy(topology->ordered_cells);
  ordered->SetPolys(cells);
  ordered->GetPointData()->ShallowCopy(surface->GetPointData());
  ordered->GetCellData()->ShallowCopy(surface->GetCellData());
  filter->SetInputData(ordered);
  filter->SplittingOff();
  filter->ConsistencyOff();
  filter->Update();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shortcuts_++;
  }
  return filter->GetOutput();
}

}  // namespace zorvane
