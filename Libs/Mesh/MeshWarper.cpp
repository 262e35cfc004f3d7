/*
 * Bends a triangulated reference surface to follow sets of particles: each vertex is a weighted
 * sum of handle particles, with the weights held in one matrix. Setting a reference or a
 * population only stores the input and raises needs_warp; the costly preparation runs under a
 * process-wide mutex once readiness is checked or meshes are built. It cleans the reference,
 * inserts particles and landmarks as vertices, removes slivers, picks the handles and solves for
 * the matrix while refining around folds. Builds then reduce their particles to the same handles,
 * apply the matrix and attach the stored faces.
 */
#include "Mesh/MeshWarper.h"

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

#include "Geometry/BiharmonicCoordinates.h"
#include "Common/Logging.h"
#include "Mesh/FoldedPairs.h"
#include "Mesh/FoldedTriangles.h"
#include "Mesh/Mesh.h"
#include "Mesh/WarpProduct.h"
#include "Mesh/WarpReferenceRefinement.h"

namespace zorvane {

// Shared by every warper of the process: at most one preparation runs at a time.
static std::mutex mutex;

namespace {

// Edges shorter than this share of the mean edge length are collapsed once the particles
// are inserted.
constexpr double kShortEdgeFraction = 0.02;

// An empty given matrix matches whatever is held, so a caller that passes no landmarks for an
// unchanged reference does not force a new preparation. Dimensions are compared first because
// Eigen's == needs operands of equal size.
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

// Stores a new reference and marks the warp as outdated; nothing is computed here. A call with the
// same mesh object, particle values and landmarks returns early and keeps the finished warp. The
// mesh is recognised by its pointer, not by its content.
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
  // The warper works on its own copy, while given_reference remembers the caller's object for the
  // comparison above.
  reference_mesh->DeepCopy(reference_mesh_in);
  landmarks = landmarks_in;
  reference_particles = reference_particles_in;
  // Landmark vertices and the population belong to the old reference.
  landmarks_map.clear();
  // An empty population switches off the fold checks of find_good_particles until set_population
  // is called again, so the population has to be set after the reference.
  population_reference = Eigen::MatrixXd();
  population.clear();
  needs_warp = true;
  // Clears the mark that a failed preparation or a NaN result left, which makes build_meshes
  // return null meshes.
  warp_available = true;

  // The first cell decides: two points mean a line, and the whole reference is then treated as a
  // contour. A mesh without cells is not a contour.
  is_contour = reference_mesh->GetNumberOfCells() > 0 && reference_mesh->GetCell(0)->GetNumberOfPoints() == 2;
  if (is_contour) {
    update_progress(1.0f);
  }
}

// The population influences which particles become handles and where the surface is refined, so
// any change in it requires a new preparation. Equal input returns early, which keeps repeated
// calls with the same shapes cheap.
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

// Prepares the warp if needed and tells whether it succeeded. After a failure needs_warp stays
// set, so another call runs the whole preparation again. The mutex is not recursive: generate_warp
// relies on its caller to hold it and must not lock it itself.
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
    refinement_ = WarpReferenceRefinement();
    update_progress(1.0f);
    needs_warp = false;
    return true;
  }

  // Each preparation starts from the stored reference, not from the last prepared mesh, so
  // vertices inserted earlier do not pile up.
  prepared_mesh = prep_mesh(reference_mesh);

  vertices = reference_particles;
  add_particle_vertices(vertices);

  // The landmarks' vertices of this preparation's surface.
  landmarks_map.clear();
  if (landmarks.size() > 0) {
    // Landmarks go in after the particles, and their vertex numbers are looked up only once all
    // are inserted. Insertion appends points, so the vertices that the particles received keep
    // their numbers.
    add_particle_vertices(landmarks);
    find_landmarks_vertices_on_ref_mesh();
  }

  // Slivers let the warp turn triangles over; the particles' and landmarks' vertices stay.
  WarpReferenceRefinement refinement;
  {
    // One flag per vertex of the surface as it is before the collapses. The nearest vertex of each
    // particle and the vertex of each landmark are marked, since collapsing one of them would move
    // a handle or lose a landmark.
    std::vector<bool> fixed(static_cast<size_t>(prepared_mesh->GetNumberOfPoints()), false);
    if (vertices.rows() > 0 && prepared_mesh->GetNumberOfPoints() > 0) {
      auto locator = pointLocator(prepared_mesh);
      for (Eigen::Index i = 0; i < vertices.rows(); i++) {
        const double p[3] = {vertices(i, 0), vertices(i, 1), vertices(i, 2)};
        fixed[static_cast<size_t>(locator->FindClosestPoint(p))] = true;
      }
    }
    for (const auto& [index, vertex] : landmarks_map) {
      if (vertex >= 0 && static_cast<size_t>(vertex) < fixed.size()) fixed[static_cast<size_t>(vertex)] = true;
    }
    std::vector<int> renumbered;
    prepared_mesh = withoutSlivers(prepared_mesh, fixed, kShortEdgeFraction, renumbered, refinement);
    // The map still holds numbers from before the collapses. If vertex 7 became vertex 5,
    // renumbered[7] is 5 and the landmark now points to 5.
    for (auto& [index, vertex] : landmarks_map) {
      vertex = vertex >= 0 && static_cast<size_t>(vertex) < renumbered.size() ? renumbered[static_cast<size_t>(vertex)]
                                                                              : vertex;
    }
  }

  // The order matters: find_good_particles needs one row in vertices for each reference particle,
  // and only afterwards is vertices cut down to the handles, whose row order becomes the column
  // order of the warp matrix.
  find_good_particles();
  vertices = remove_bad_particles(vertices);

  // The warps onto the population's shapes (and its mean and modes) show where the
  // surface needs more vertices to bend without folding.
  std::vector<Eigen::MatrixXd> shapes;
  // A shape can only be reduced to the handles if it has a row for each reference particle, so
  // shapes of other dimensions take no part in the refinement.
  for (const Eigen::MatrixXd& shape : population) {
    if (shape.rows() == reference_particles.rows() && shape.cols() == 3) {
      shapes.push_back(remove_bad_particles(shape));
    }
  }
  const std::vector<Eigen::MatrixXd> targets = populationShapes(shapes);
  // The callback solves for the weights of whatever surface the refinement hands it, always with
  // the same handle positions.
  const bool ok = refineAroundFolds(
      prepared_mesh, reference_particles.rows(), targets,
      [this](const Eigen::MatrixXd& V, const Eigen::MatrixXi& F, Eigen::MatrixXd& W) {
        return generate_warp_matrix(V, F, vertices, W);
      },
      warp_matrix, refinement);
  // Read after the refinement, so that the faces belong to the surface for which the matrix was
  // solved.
  faces = Mesh(prepared_mesh).faces();

  refinement_ = refinement;
  const std::string summary = fmt::format(
      "Mesh warp: the reference has {} vertices and {} faces; {} short edges collapsed, {} edges flipped, {} points "
      "added in {} rounds around the folds of {} warps, {} faces still fold",
      prepared_mesh->GetNumberOfPoints(), faces.rows(), refinement.collapses, refinement.flips, refinement.added,
      refinement.rounds, refinement.targets, refinement.folded);
  // In the debug log only unless asked: the window prepares a warper for every new result,
  // and its status bar says what the user did.
  for (const auto& line : handle_report) {
    if (handle_report_logged) {
      ZV_LOG_MESSAGE("{}", line);
    } else {
      ZV_LOG_DEBUG("{}", line);
    }
  }
  if (handle_report_logged) {
    ZV_LOG_MESSAGE("{}", summary);
  } else {
    ZV_LOG_DEBUG("{}", summary);
  }
  update_progress(1.0f);
  // On failure needs_warp stays true, but warp_available turns false, so build_meshes stops trying
  // while check_warp_ready may still try again.
  if (ok) {
    needs_warp = false;
  } else {
    warp_available = false;
  }
  return ok;
}

vtkSmartPointer<vtkPolyData> MeshWarper::build_mesh(const Eigen::MatrixXd& particles) {
  return build_meshes({particles}).front();
}

// Returns one entry per particle set, in the same order. An entry is null when there is no usable
// warp, a mesh without points when the set has the wrong number of values, and otherwise the
// warped surface.
std::vector<vtkSmartPointer<vtkPolyData>> MeshWarper::build_meshes(const std::vector<Eigen::MatrixXd>& particle_sets) {
  std::vector<vtkSmartPointer<vtkPolyData>> meshes(particle_sets.size());
  if (!warp_available) {
    return meshes;
  }
  {
    // The lock covers the preparation only and is released before the particles are warped.
    // Testing needs_warp under it keeps a thread that waited for another's preparation of this
    // warper from repeating it.
    std::lock_guard<std::mutex> lock(mutex);
    if (needs_warp && !generate_warp()) {
      return meshes;
    }
  }

  std::vector<size_t> warped_sets;
  std::vector<Eigen::MatrixXd> handles;
  for (size_t s = 0; s < particle_sets.size(); s++) {
    const Eigen::MatrixXd& particles = particle_sets[s];
    if (particles.size() != reference_particles.size()) {
      meshes[s] = vtkSmartPointer<vtkPolyData>::New();
      continue;
    }
    Eigen::MatrixXd rows = particles;
    if (particles.cols() != 3) {
      // Same number of values in another shape: read them as x, y, z per particle.
      Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor> flat(particles.size() / 3, 3);
      // MatrixXd stores its columns one after the other and flat stores rows, so consecutive
      // values fill one particle. A single column 1, 2, 3, 4, 5, 6 becomes the rows (1, 2, 3) and
      // (4, 5, 6).
      std::copy(particles.data(), particles.data() + particles.size(), flat.data());
      rows = flat;
    }
    // Remembers which set each handle matrix came from. If set 1 of three has the wrong size,
    // warped_sets is {0, 2}, and the second warped result goes to meshes[2].
    warped_sets.push_back(s);
    handles.push_back(remove_bad_particles(rows));
  }
  if (handles.empty()) {
    return meshes;
  }

  const std::vector<Eigen::MatrixXd> points = warpPoints(warp_matrix, handles);
  for (size_t w = 0; w < warped_sets.size(); w++) {
    if (points[w].hasNaN()) {
      // As if built one after the other: this one and every later one find no warp.
      warp_available = false;
      ZV_LOG_ERROR("Reconstruction failed. NaN detected in mesh.");
      for (size_t later = w; later < warped_sets.size(); later++) {
        meshes[warped_sets[later]] = nullptr;
      }
      break;
    }
    meshes[warped_sets[w]] = surface(points[w]);
  }
  return meshes;
}

// Takes handle positions, not all particles: with 100 particles of which 4 were left out, it
// expects 96 rows. It uses the matrix as it stands and does not prepare the warp, so
// check_warp_ready has to succeed first.
vtkSmartPointer<vtkPolyData> MeshWarper::warp_mesh(const Eigen::MatrixXd& points) {
  if (points.rows() != warp_matrix.cols() || points.cols() != 3) {
    throw std::invalid_argument("warp_mesh needs one row of x, y, z per handle");
  }
  return surface(warpPoints(warp_matrix, {points}).front());
}

// Row i of warped becomes point i, the numbering that faces uses. Surfaces from one preparation
// therefore share their connectivity and differ only in their coordinates.
vtkSmartPointer<vtkPolyData> MeshWarper::surface(const Eigen::MatrixXd& warped) const {
  const Eigen::Index num_vertices = warped.rows();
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

// Picks the handle rows in ascending particle order. With good_particles {0, 2, 3}, row 1 of the
// result is particle 2. The reference, the population and each set to be warped go through here,
// which keeps row h matched to column h of the matrix. The input needs a row for each reference
// particle.
Eigen::MatrixXd MeshWarper::remove_bad_particles(const Eigen::MatrixXd& particles) {
  Eigen::MatrixXd good(good_particles.size(), particles.cols());
  for (size_t i = 0; i < good_particles.size(); i++) {
    good.row(i) = particles.row(good_particles[i]);
  }
  return good;
}

// Reads the landmark positions off a surface by vertex number, with row i for landmark i. Without
// landmarks the result has no rows, even for a null mesh; with landmarks, a null mesh counts as
// having no points and throws.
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

// Reduces the input to one connected triangle surface. The connectivity filter keeps the points of
// the regions it discards, so the first cleaning has to drop them. The second follows the
// non-manifold repair and the rebuild, and removes points that no cell uses any more.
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

  return clean_mesh(recreate_mesh(copy.polyData()));
}

vtkSmartPointer<vtkPolyData> MeshWarper::clean_mesh(vtkSmartPointer<vtkPolyData> mesh) {
  auto clean = vtkSmartPointer<vtkCleanPolyData>::New();
  clean->SetInputData(mesh);
  // Merging points can leave a cell with fewer distinct corners; with these conversions off, such
  // a cell is not turned into a line or a vertex.
  clean->ConvertPolysToLinesOff();
  clean->ConvertLinesToPointsOff();
  clean->ConvertStripsToPolysOff();
  clean->PointMergingOn();
  clean->Update();
  return clean->GetOutput();
}

// Copies the points in their order and the cells that are not marked as deleted. Vertex numbers
// stay valid, while cell numbers may shift. Attributes, links and the deleted cells are left
// behind.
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

// Solves for the weights with which the handles move the vertices, a column per handle. V and F
// are taken by value because the renumbering below changes them. Returns false, after logging,
// when the solve fails or a handle has no usable vertex.
bool MeshWarper::generate_warp_matrix(Eigen::MatrixXd V, Eigen::MatrixXi F, const Eigen::MatrixXd& handles,
                                      Eigen::MatrixXd& warp) {
  // Handle vertex of each handle position: its nearest vertex.
  auto vertex_points = vtkSmartPointer<vtkPoints>::New();
  // vtkPoints stores single precision by default; doubles keep rounding from changing which vertex
  // is nearest.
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
  // The first loop marks the used vertices with 0, the second replaces each mark with the next
  // free number. If vertex 1 of four is unused, the marks 0, -1, 0, 0 become 0, -1, 1, 2.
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
    // A handle whose nearest vertex was dropped becomes -1, and the solver is then not called at
    // all.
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

// Gives each position a vertex at its closest point on the surface by splitting the triangle or
// edge found there. A triangle can be split once per pass, so further positions on it wait for the
// next pass. A position waits only if another one split a triangle in the same pass, so each pass
// finishes at least one and the loop ends.
void MeshWarper::add_particle_vertices(const Eigen::MatrixXd& positions) {
  const Eigen::Index count_rows = positions.rows();
  std::vector<bool> done(count_rows, false);

  // The code below reads exactly three corners and three weights per cell.
  if (!Mesh(prepared_mesh).detectTriangular()) {
    throw std::runtime_error("Mesh is not fully triangular");
  }

  int count = 0;
  bool deferred = true;
  while (deferred) {
    deferred = false;

    // GetCellEdgeNeighbors needs the links, and both links and locator describe the mesh at the
    // start of the pass. New points and triangles are therefore collected and added only after the
    // loop.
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
      // weights[k] is the share of corner k in the closest point, and the three add up to 1.
      cell->EvaluatePosition(closest, evaluated, sub_id, pcoords, eval_dist2, weights);
      const int id0 = static_cast<int>(cell->GetPointId(0));
      const int id1 = static_cast<int>(cell->GetPointId(1));
      const int id2 = static_cast<int>(cell->GetPointId(2));

      // With weights such as (0.995, 0.003, 0.002) a split would create needle-thin triangles, so
      // the existing corner serves the position instead.
      if (weights[0] > 0.99 || weights[1] > 0.99 || weights[2] > 0.99) {
        continue;  // on an existing vertex
      }

      bool on_edge = true;
      int a = 0, b = 0;
      // A small weight means that the point lies next to the edge opposite that corner: (0.4,
      // 0.595, 0.005) lies on the edge id0-id1. When two weights are small, as in (0.985, 0.008,
      // 0.007), the first test that matches decides.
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
        // An inner edge has one neighbour, which must be split too, or the new vertex would sit on
        // its unsplit edge and open a seam. A border edge has none. If the neighbour was already
        // split in this pass, the position is put back before any point is added for it.
        prepared_mesh->GetCellEdgeNeighbors(cell_id, a, b, neighbors);
        if (neighbors->GetNumberOfIds() == 1 && prepared_mesh->GetCellType(neighbors->GetId(0)) == VTK_EMPTY_CELL) {
          done[i] = false;
          count--;
          deferred = true;
          continue;
        }
      }

      new_points->InsertNextPoint(closest);
      // Numbers continue from the current point count, and the points are appended below in the
      // same order: with 500 points, the first new vertex is 500 and the next 501.
      const int n = static_cast<int>(next_id++);

      if (on_edge) {
        if (neighbors->GetNumberOfIds() == 1) {
          split_cell_on_edge(static_cast<int>(neighbors->GetId(0)), n, a, b, new_triangles);
        }
        split_cell_on_edge(static_cast<int>(cell_id), n, a, b, new_triangles);
      } else {
        // Each of the three triangles contains one edge of the old cell in its original direction,
        // so the orientation is kept.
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
    // Deleted cells are only marked until now; rebuilding removes them, so the next pass finds the
    // new triangles instead.
    prepared_mesh = recreate_mesh(prepared_mesh);
  }
}

// Replaces a triangle by two that meet at new_vertex on the edge v0-v1. That must be an edge of
// the cell, since the cell is deleted in any case. For the cell (4, 7, 9), the edge 7-4 and the
// new vertex 20, the halves are (20, 7, 9) and (20, 9, 4).
void MeshWarper::split_cell_on_edge(int cell_id, int new_vertex, int v0, int v1,
                                    std::vector<std::vector<int>>& new_triangles) {
  auto ids = vtkSmartPointer<vtkIdList>::New();
  prepared_mesh->GetCellPoints(cell_id, ids);
  const int id0 = static_cast<int>(ids->GetId(0));
  const int id1 = static_cast<int>(ids->GetId(1));
  const int id2 = static_cast<int>(ids->GetId(2));
  // Either direction matches, because two neighbouring triangles of consistent orientation run
  // along their common edge in opposite directions.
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

// Chooses the particles that may steer the warp and writes the report that generate_warp logs. It
// works on the surface after the sliver removal, since collapses can change which vertex is
// nearest.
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
  // If particles 3 and 8 both have vertex 41 as their nearest, uses[41] is 2; both are dropped and
  // sharing grows by 2.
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
    // Counted after the shared vertices are dropped. With 100 handles left and 30 lost to pairs,
    // the triangles may take at most 100 / 2 - 30 = 20 more.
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

// Records the nearest vertex for each landmark row. The landmarks must already be inserted,
// otherwise the nearest vertex could be a distant corner of the triangle around them.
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
