#include "Mesh/MeshWarper.h"

#include <tbb/blocked_range.h>
#include <vtkCell.h>
#include <vtkCellArray.h>
#include <vtkCellLocator.h>
#include <vtkCleanPolyData.h>
#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataConnectivityFilter.h>
#include <vtkTriangleFilter.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "Common/ParallelFor.h"
#include "Geometry/BiharmonicCoordinates.h"
#include "Common/Logging.h"
#include "Mesh/FoldedPairs.h"
#include "Mesh/FoldedTriangles.h"
#include "Mesh/Mesh.h"
#include "Mesh/WarpReferenceRefinement.h"

namespace zorvane {

// Shared by every warper of the process: at most one preparation runs at a time.
static std::mutex mutex;

namespace {

// Rows of the warp product computed per task. Fixed, so the result does not depend
// on the number of threads.
constexpr Eigen::Index kWarpRowBlock = 512;

// Edges shorter than this share of the mean edge length are collapsed before the
// particles are inserted.
constexpr double kShortEdgeFraction = 0.02;

bool landmarksEqual(const Eigen::MatrixXd& given, const Eigen::MatrixXd& held) {
  if (given.size() == 0) {
    return true;
  }
  if (given.rows() != held.rows() || given.cols() != held.cols()) {
    return false;
  }
  return given == held;
}

vtkSmartPointer<vtkKdTreePointLocator> pointLocator(vtkPolyData* mesh) {
  auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
  locator->SetDataSet(mesh);
  locator->BuildLocator();
  return locator;
}

}  // namespace

MeshWarper::MeshWarper() = default;
MeshWarper::~MeshWarper() = default;

void MeshWarper::set_reference_mesh(vtkSmartPointer<vtkPolyData> reference_mesh_in,
                                    const Eigen::MatrixXd& reference_particles_in,
                                    const Eigen::MatrixXd& landmarks_in) {
  if (!reference_mesh_in) {
    throw std::invalid_argument("null reference mesh");
  }
  const bool same = given_reference.GetPointer() == reference_mesh_in.GetPointer() &&
                    reference_particles_in.size() == reference_particles.size() &&
                    std::equal(reference_particles_in.data(), reference_particles_in.data() + reference_particles_in.size(),
                               reference_particles.data()) &&
                    landmarksEqual(landmarks_in, landmarks);
  if (same) {
    return;
  }

  given_reference = reference_mesh_in;
  reference_mesh = vtkSmartPointer<vtkPolyData>::New();
  reference_mesh->DeepCopy(reference_mesh_in);
  landmarks = landmarks_in;
  reference_particles = reference_particles_in;
  // Landmark vertices and the population belong to the old reference.
  landmarks_map.clear();
  population_reference = Eigen::MatrixXd();
  population.clear();
  needs_warp = true;
  warp_available = true;

  is_contour = reference_mesh->GetNumberOfCells() > 0 && reference_mesh->GetCell(0)->GetNumberOfPoints() == 2;
  if (is_contour) {
    update_progress(1.0f);
  }
}

void MeshWarper::set_population(const Eigen::MatrixXd& reference_particles_in,
                                const std::vector<Eigen::MatrixXd>& shapes) {
  const auto equal = [](const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
    return a.rows() == b.rows() && a.cols() == b.cols() && a == b;
  };
  bool same = equal(reference_particles_in, population_reference) && shapes.size() == population.size();
  for (size_t i = 0; same && i < shapes.size(); i++) {
    same = equal(shapes[i], population[i]);
  }
  if (same) {
    return;
  }
  population_reference = reference_particles_in;
  population = shapes;
  needs_warp = true;
}

bool MeshWarper::check_warp_ready() {
  std::lock_guard<std::mutex> lock(mutex);
  if (needs_warp) {
    return generate_warp();
  }
  return true;
}

bool MeshWarper::generate_warp() {
  if (is_contour) {
    // Contours are not warped: later meshes have no points.
    warp_matrix.resize(0, 0);
    faces.resize(0, 3);
    vertices.resize(0, 3);
    good_particles.clear();
    update_progress(1.0f);
    needs_warp = false;
    return true;
  }

  prepared_mesh = prep_mesh(reference_mesh);

  vertices = reference_particles;
  add_particle_vertices(vertices);

  if (landmarks.size() > 0) {
    add_particle_vertices(landmarks);
    find_landmarks_vertices_on_ref_mesh();
  }
  // Slivers and edges as long as the particles' spacing let the warp fold the surface;
  // every vertex id stays, so the landmarks' vertices and the particles' do too.
  prepared_mesh = refineWarpReference(prepared_mesh, reference_particles.rows());

  find_good_particles();
  vertices = remove_bad_particles(vertices);

  Mesh mesh(prepared_mesh);
  Eigen::MatrixXd V = mesh.points();
  faces = mesh.faces();

  const bool ok = generate_warp_matrix(V, faces, vertices, warp_matrix);
  // In the debug log only unless asked: the window prepares a warper for every new result,
  // and its status bar says what the user did.
  for (const auto& line : handle_report) {
    if (handle_report_logged) {
      ZV_LOG_MESSAGE("{}", line);
    } else {
      ZV_LOG_DEBUG("{}", line);
    }
  }
  update_progress(1.0f);
  if (ok) {
    needs_warp = false;
  } else {
    warp_available = false;
  }
  return ok;
}

vtkSmartPointer<vtkPolyData> MeshWarper::build_mesh(const Eigen::MatrixXd& particles) {
  if (!warp_available) {
    return nullptr;
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (needs_warp && !generate_warp()) {
      return nullptr;
    }
  }

  if (particles.size() != reference_particles.size()) {
    return vtkSmartPointer<vtkPolyData>::New();
  }

  Eigen::MatrixXd rows = particles;
  if (particles.cols() != 3) {
    // Same number of values in another shape: read them as x, y, z per particle.
    Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor> flat(particles.size() / 3, 3);
    std::copy(particles.data(), particles.data() + particles.size(), flat.data());
    rows = flat;
  }

  auto result = warp_mesh(remove_bad_particles(rows));

  vtkPoints* points = result->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
    double p[3];
    points->GetPoint(i, p);
    if (std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2])) {
      warp_available = false;
      ZV_LOG_ERROR("Reconstruction failed. NaN detected in mesh.");
      return nullptr;
    }
  }
  return result;
}

vtkSmartPointer<vtkPolyData> MeshWarper::warp_mesh(const Eigen::MatrixXd& points) {
  const Eigen::Index num_vertices = warp_matrix.rows();
  const Eigen::Index num_handles = warp_matrix.cols();
  if (points.rows() != num_handles || points.cols() != 3) {
    throw std::invalid_argument("warp_mesh needs one row of x, y, z per handle");
  }
  Eigen::MatrixXd warped = Eigen::MatrixXd::Zero(num_vertices, 3);
  if (num_vertices > 0) {
    // The product is bound by reading W once; a general matrix product with only
    // three right-hand columns is many times slower. Each block of rows accumulates
    // W(:, k) * H(k, :) for k in order, so every row sums in the same order whatever
    // the blocking or the number of threads.
    const Eigen::Index blocks = (num_vertices + kWarpRowBlock - 1) / kWarpRowBlock;
    parallelFor(tbb::blocked_range<Eigen::Index>(0, blocks), [&](const tbb::blocked_range<Eigen::Index>& range) {
      Eigen::Array<double, kWarpRowBlock, 1> x, y, z;
      for (Eigen::Index b = range.begin(); b != range.end(); b++) {
        const Eigen::Index first = b * kWarpRowBlock;
        const Eigen::Index count = std::min(kWarpRowBlock, num_vertices - first);
        x.setZero();
        y.setZero();
        z.setZero();
        for (Eigen::Index k = 0; k < num_handles; k++) {
          const double* w = warp_matrix.data() + k * num_vertices + first;
          const double hx = points(k, 0), hy = points(k, 1), hz = points(k, 2);
          for (Eigen::Index i = 0; i < count; i++) {
            x[i] += w[i] * hx;
            y[i] += w[i] * hy;
            z[i] += w[i] * hz;
          }
        }
        warped.block(first, 0, count, 1) = x.head(count).matrix();
        warped.block(first, 1, count, 1) = y.head(count).matrix();
        warped.block(first, 2, count, 1) = z.head(count).matrix();
      }
    });
  }

  auto out_points = vtkSmartPointer<vtkPoints>::New();
  out_points->SetNumberOfPoints(num_vertices);
  for (Eigen::Index i = 0; i < num_vertices; i++) {
    out_points->SetPoint(i, warped(i, 0), warped(i, 1), warped(i, 2));
  }

  auto polys = vtkSmartPointer<vtkCellArray>::New();
  for (Eigen::Index f = 0; f < faces.rows(); f++) {
    const vtkIdType ids[3] = {faces(f, 0), faces(f, 1), faces(f, 2)};
    polys->InsertNextCell(3, ids);
  }

  auto poly = vtkSmartPointer<vtkPolyData>::New();
  poly->SetPoints(out_points);
  poly->SetPolys(polys);
  return poly;
}

Eigen::MatrixXd MeshWarper::remove_bad_particles(const Eigen::MatrixXd& particles) {
  Eigen::MatrixXd good(good_particles.size(), particles.cols());
  for (size_t i = 0; i < good_particles.size(); i++) {
    good.row(i) = particles.row(good_particles[i]);
  }
  return good;
}

Eigen::MatrixXd MeshWarper::extract_landmarks(vtkSmartPointer<vtkPolyData> warped_mesh) {
  Eigen::MatrixXd result = Eigen::MatrixXd::Zero(landmarks_map.size(), 3);
  if (landmarks_map.empty()) {
    return result;
  }
  // Any other surface than one built by this warper may lack the landmark vertices.
  const vtkIdType points = warped_mesh ? warped_mesh->GetNumberOfPoints() : 0;
  for (const auto& [index, vertex] : landmarks_map) {
    if (vertex < 0 || vertex >= points) {
      throw std::invalid_argument("Mesh does not contain the landmark vertices of this warper");
    }
    if (index < 0 || index >= result.rows()) {
      continue;
    }
    double p[3];
    warped_mesh->GetPoint(vertex, p);
    result.row(index) << p[0], p[1], p[2];
  }
  return result;
}

vtkSmartPointer<vtkPolyData> MeshWarper::prep_mesh(vtkSmartPointer<vtkPolyData> mesh) {
  auto triangles = vtkSmartPointer<vtkTriangleFilter>::New();
  triangles->SetInputData(mesh);
  triangles->PassLinesOff();
  triangles->Update();

  auto connectivity = vtkSmartPointer<vtkPolyDataConnectivityFilter>::New();
  connectivity->SetInputConnection(triangles->GetOutputPort());
  connectivity->SetExtractionMode(VTK_EXTRACT_LARGEST_REGION);
  connectivity->Update();

  auto cleaned = clean_mesh(connectivity->GetOutput());

  Mesh fixed(cleaned);
  fixed.fixNonManifold();
  Mesh copy(fixed);

  // Where the surface has edges of almost no length (marching cubes leaves them), the
  // triangles along them have no height to keep their way round in a warp.
  return withoutShortEdges(clean_mesh(recreate_mesh(copy.polyData())), kShortEdgeFraction);
}

vtkSmartPointer<vtkPolyData> MeshWarper::clean_mesh(vtkSmartPointer<vtkPolyData> mesh) {
  auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
  clean->SetInputData(mesh);
  clean->ConvertPolysToLinesOff();
  clean->ConvertLinesToPointsOff();
  clean->ConvertStripsToPolysOff();
  clean->PointMergingOn();
  clean->Update();
  return clean->GetOutput();
}

vtkSmartPointer<vtkPolyData> MeshWarper::recreate_mesh(vtkSmartPointer<vtkPolyData> mesh) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetNumberOfPoints(mesh->GetNumberOfPoints());
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); i++) {
    points->SetPoint(i, mesh->GetPoint(i));
  }

  auto polys = vtkSmartPointer<vtkCellArray>::New();
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); c++) {
    if (mesh->GetCellType(c) == VTK_EMPTY_CELL) {
      continue;
    }
    mesh->GetCellPoints(c, ids);
    polys->InsertNextCell(ids);
  }

  auto out = vtkSmartPointer<vtkPolyData>::New();
  out->SetPoints(points);
  out->SetPolys(polys);
  return out;
}

bool MeshWarper::generate_warp_matrix(Eigen::MatrixXd V, Eigen::MatrixXi F, const Eigen::MatrixXd& handles,
                                      Eigen::MatrixXd& warp) {
  // Handle vertex of each handle position: its nearest vertex.
  auto vertex_points = vtkSmartPointer<vtkPoints>::New();
  vertex_points->SetDataTypeToDouble();
  vertex_points->SetNumberOfPoints(V.rows());
  for (Eigen::Index i = 0; i < V.rows(); i++) {
    vertex_points->SetPoint(i, V(i, 0), V(i, 1), V(i, 2));
  }
  auto vertex_set = vtkSmartPointer<vtkPolyData>::New();
  vertex_set->SetPoints(vertex_points);
  std::vector<int> handle_ids(handles.rows());
  if (V.rows() > 0) {
    auto locator = pointLocator(vertex_set);
    for (Eigen::Index h = 0; h < handles.rows(); h++) {
      const double p[3] = {handles(h, 0), handles(h, 1), handles(h, 2)};
      handle_ids[h] = static_cast<int>(locator->FindClosestPoint(p));
    }
  }

  // Vertices that no face uses carry no area; drop them (renumbering faces and
  // handles) before solving. A clean reference has none.
  std::vector<int> new_index(V.rows(), -1);
  for (Eigen::Index f = 0; f < F.rows(); f++) {
    for (int k = 0; k < 3; k++) new_index[F(f, k)] = 0;
  }
  int referenced = 0;
  for (auto& index : new_index) {
    if (index == 0) index = referenced++;
  }
  bool handles_ok = true;
  if (referenced != V.rows()) {
    Eigen::MatrixXd kept(referenced, 3);
    for (Eigen::Index i = 0; i < V.rows(); i++) {
      if (new_index[i] >= 0) kept.row(new_index[i]) = V.row(i);
    }
    V = kept;
    for (Eigen::Index f = 0; f < F.rows(); f++) {
      for (int k = 0; k < 3; k++) F(f, k) = new_index[F(f, k)];
    }
    for (auto& h : handle_ids) {
      h = new_index[h];
      handles_ok = handles_ok && h >= 0;
    }
  }

  if (!handles_ok || !geometry::biharmonicCoordinates(V, F, handle_ids, warp)) {
    ZV_LOG_ERROR("Mesh Warp Error: igl:biharmonic_coordinates failed");
    return false;
  }
  return true;
}

void MeshWarper::add_particle_vertices(const Eigen::MatrixXd& positions) {
  const Eigen::Index count_rows = positions.rows();
  std::vector<bool> done(count_rows, false);

  if (!Mesh(prepared_mesh).detectTriangular()) {
    throw std::runtime_error("Mesh is not fully triangular");
  }

  int count = 0;
  bool deferred = true;
  while (deferred) {
    deferred = false;

    prepared_mesh->BuildLinks();
    auto locator = vtkSmartPointer<vtkCellLocator>::New();
    locator->SetCacheCellBounds(1);
    locator->SetDataSet(prepared_mesh);
    locator->BuildLocator();

    std::vector<std::vector<int>> new_triangles;
    auto new_points = vtkSmartPointer<vtkPoints>::New();
    vtkIdType next_id = prepared_mesh->GetNumberOfPoints();
    auto neighbors = vtkSmartPointer<vtkIdList>::New();

    for (Eigen::Index i = 0; i < count_rows; i++) {
      if (done[i]) {
        continue;
      }
      const double pt[3] = {positions(i, 0), positions(i, 1), positions(i, 2)};
      double closest[3];
      vtkIdType cell_id = -1;
      int sub_id = 0;
      double dist2 = 0.0;
      locator->FindClosestPoint(pt, closest, cell_id, sub_id, dist2);
      if (cell_id < 0) {
        // A mesh without cells: nothing to insert into.
        done[i] = true;
        continue;
      }
      if (prepared_mesh->GetCellType(cell_id) == VTK_EMPTY_CELL) {
        // Split earlier in this pass: the next pass sees the new triangles.
        deferred = true;
        continue;
      }

      done[i] = true;
      update_progress(static_cast<float>(count) / static_cast<float>(count_rows));
      count++;

      vtkCell* cell = prepared_mesh->GetCell(cell_id);
      double evaluated[3], pcoords[3], weights[3];
      double eval_dist2 = 0.0;
      cell->EvaluatePosition(closest, evaluated, sub_id, pcoords, eval_dist2, weights);
      const int id0 = static_cast<int>(cell->GetPointId(0));
      const int id1 = static_cast<int>(cell->GetPointId(1));
      const int id2 = static_cast<int>(cell->GetPointId(2));

      if (weights[0] > 0.99 || weights[1] > 0.99 || weights[2] > 0.99) {
        continue;  // on an existing vertex
      }

      bool on_edge = true;
      int a = 0, b = 0;
      if (weights[2] < 0.01) {
        a = id0;
        b = id1;
      } else if (weights[0] < 0.01) {
        a = id1;
        b = id2;
      } else if (weights[1] < 0.01) {
        a = id0;
        b = id2;
      } else {
        on_edge = false;
      }

      if (on_edge) {
        prepared_mesh->GetCellEdgeNeighbors(cell_id, a, b, neighbors);
        if (neighbors->GetNumberOfIds() == 1 && prepared_mesh->GetCellType(neighbors->GetId(0)) == VTK_EMPTY_CELL) {
          done[i] = false;
          count--;
          deferred = true;
          continue;
        }
      }

      new_points->InsertNextPoint(closest);
      const int n = static_cast<int>(next_id++);

      if (on_edge) {
        if (neighbors->GetNumberOfIds() == 1) {
          split_cell_on_edge(static_cast<int>(neighbors->GetId(0)), n, a, b, new_triangles);
        }
        split_cell_on_edge(static_cast<int>(cell_id), n, a, b, new_triangles);
      } else {
        new_triangles.push_back({id1, n, id0});
        new_triangles.push_back({id2, n, id1});
        new_triangles.push_back({id0, n, id2});
        prepared_mesh->DeleteCell(cell_id);
      }
    }

    vtkPoints* points = prepared_mesh->GetPoints();
    for (vtkIdType p = 0; p < new_points->GetNumberOfPoints(); p++) {
      points->InsertNextPoint(new_points->GetPoint(p));
    }
    for (const auto& t : new_triangles) {
      const vtkIdType ids[3] = {t[0], t[1], t[2]};
      prepared_mesh->InsertNextCell(VTK_TRIANGLE, 3, ids);
    }
    prepared_mesh = recreate_mesh(prepared_mesh);
  }
}

void MeshWarper::split_cell_on_edge(int cell_id, int new_vertex, int v0, int v1,
                                    std::vector<std::vector<int>>& new_triangles) {
  auto ids = vtkSmartPointer<vtkIdList>::New();
  prepared_mesh->GetCellPoints(cell_id, ids);
  const int id0 = static_cast<int>(ids->GetId(0));
  const int id1 = static_cast<int>(ids->GetId(1));
  const int id2 = static_cast<int>(ids->GetId(2));
  const auto is_edge = [&](int a, int b) { return (v0 == a && v1 == b) || (v0 == b && v1 == a); };
  const int n = new_vertex;

  // Both halves keep the cell's orientation.
  if (is_edge(id0, id1)) {
    new_triangles.push_back({n, id1, id2});
    new_triangles.push_back({n, id2, id0});
  } else if (is_edge(id1, id2)) {
    new_triangles.push_back({n, id0, id1});
    new_triangles.push_back({n, id2, id0});
  } else if (is_edge(id0, id2)) {
    new_triangles.push_back({n, id0, id1});
    new_triangles.push_back({n, id1, id2});
  }
  prepared_mesh->DeleteCell(cell_id);
}

void MeshWarper::find_good_particles() {
  good_particles.clear();
  auto locator = pointLocator(prepared_mesh);
  const Eigen::Index n = vertices.rows();
  std::vector<vtkIdType> nearest(n);
  for (Eigen::Index i = 0; i < n; i++) {
    const double p[3] = {vertices(i, 0), vertices(i, 1), vertices(i, 2)};
    nearest[i] = locator->FindClosestPoint(p);
  }
  // Particles that share their nearest vertex cannot both be handles: drop all of them.
  std::map<vtkIdType, int> uses;
  for (auto v : nearest) uses[v]++;
  std::vector<bool> good(static_cast<size_t>(n));
  int sharing = 0;
  for (Eigen::Index i = 0; i < n; i++) {
    good[static_cast<size_t>(i)] = uses[nearest[i]] == 1;
    sharing += uses[nearest[i]] == 1 ? 0 : 1;
  }
  // Nor can a pair that a shape holds the other way round, nor three particles of which
  // one has crossed the line through the other two: the warp onto that shape would
  // carry the surface between them across itself. Either rule leaves at least half the
  // particles that were handles before it; the pairs go first.
  FoldedPairs pairs;
  FoldedTriangles triangles;
  if (!population.empty()) {
    const int before = static_cast<int>(std::count(good.begin(), good.end(), true));
    pairs = markFoldedPairs(good, population_reference, population);
    triangles = markFoldedTriangles(good, population_reference, population, before / 2 - pairs.dropped);
  }
  for (Eigen::Index i = 0; i < n; i++) {
    if (good[static_cast<size_t>(i)]) {
      good_particles.push_back(static_cast<int>(i));
    }
  }
  handle_report.clear();
  handle_report.push_back(
      fmt::format("Mesh warp: {} of {} particles are handles; {} share their nearest vertex, {} are in pairs and {} "
                  "in triangles that a shape of the population turns over (at most half of the others are left out)",
                  good_particles.size(), n, sharing, pairs.dropped, triangles.dropped));
  // Not a warning: the window shows warnings in a box, and a warper is prepared again for
  // every new result while an optimization runs.
  if (pairs.kept > 0 || triangles.kept > 0) {
    handle_report.push_back(
        fmt::format("Mesh warp: {} pairs and {} triangles of particles that a shape of the population turns over stay "
                    "handles, as at most half the particles are left out; the warps onto those shapes may fold",
                    pairs.kept, triangles.kept));
  }
}

bool MeshWarper::find_landmarks_vertices_on_ref_mesh() {
  auto locator = pointLocator(prepared_mesh);
  for (Eigen::Index i = 0; i < landmarks.rows(); i++) {
    const double p[3] = {landmarks(i, 0), landmarks(i, 1), landmarks(i, 2)};
    // An entry already recorded for this landmark is kept.
    landmarks_map.emplace(static_cast<int>(i),
                          static_cast<int>(locator->FindClosestPoint(p)));
  }
  return true;
}

} // namespace zorvane
