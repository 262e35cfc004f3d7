#include "Analyze/WarpedSurfaceNormals.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace zorvane {

namespace {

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
  //! Every edge has exactly two triangles, consistently ordered.
  bool closed = false;
};

WarpedSurfaceNormals::WarpedSurfaceNormals() = default;
WarpedSurfaceNormals::~WarpedSurfaceNormals() = default;

vtkSmartPointer<vtkPolyData> WarpedSurfaceNormals::filter_normals(vtkSmartPointer<vtkPolyData> surface) {
  auto normals = vtkSmartPointer<vtkPolyDataNormals>::New();
  normals->SetInputData(surface);
  // Splitting would give every vertex on an edge sharper than the feature angle a twin
  // at the same place, and the surface a seam of open edges there.
  normals->SplittingOff();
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
  const std::vector<vtkIdType> ordered_ids = triangle_ids(ordered);
  topology->ordered_cells = vtkSmartPointer<vtkCellArray>::New();
  topology->ordered_cells->DeepCopy(ordered->GetPolys());

  const size_t triangles = topology->given.size() / 3;
  if (ordered_ids.size() == topology->given.size() && ordered->GetNumberOfPoints() == topology->points) {
    // Every directed edge, keyed by its unordered end points.
    struct Edge {
      vtkIdType low, high;
      bool forward;
    };
    std::vector<Edge> edges;
    edges.reserve(triangles * 3);
    for (size_t t = 0; t < triangles; t++) {
      for (int k = 0; k < 3; k++) {
        const vtkIdType a = ordered_ids[t * 3 + k];
        const vtkIdType b = ordered_ids[t * 3 + (k + 1) % 3];
        edges.push_back({std::min(a, b), std::max(a, b), a < b});
      }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
      return x.low != y.low ? x.low < y.low : (x.high != y.high ? x.high < y.high : x.forward < y.forward);
    });
    bool closed = true;
    for (size_t i = 0; i < edges.size() && closed; i += 2) {
      const bool pair = i + 1 < edges.size() && edges[i].low == edges[i + 1].low && edges[i].high == edges[i + 1].high;
      const bool third = i + 2 < edges.size() && edges[i].low == edges[i + 2].low && edges[i].high == edges[i + 2].high;
      // Two triangles that run along the edge in opposite directions, and no third.
      closed = pair && !third && edges[i].forward != edges[i + 1].forward && edges[i].low != edges[i].high;
    }
    topology->closed = closed;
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

  // Without splitting the filter's result depends on the positions only through the
  // normals it averages: the prepared ordering stands in for its consistency pass.
  auto filter = vtkSmartPointer<vtkPolyDataNormals>::New();
  auto ordered = vtkSmartPointer<vtkPolyData>::New();
  ordered->SetPoints(surface->GetPoints());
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
