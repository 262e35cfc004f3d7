// Geodesic distances of VtkMeshWrapper and the per-face cache of distance fields.

#include "Geometry/HeatGeodesics.h"
#include "Geometry/MeshOperators.h"
#include "Geometry/SurfaceTopology.h"
#include "MeshWrapper/VtkMeshWrapper.h"

#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

namespace zorvane {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

vnl_vector_fixed<double, 3> difference(const MeshWrapper::PointType& a, const MeshWrapper::PointType& b) {
  return vnl_vector_fixed<double, 3>(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The numerics library's magnitude, sqrt(((0 + x^2) + y^2) + z^2), summed in its order
// but without its out-of-line loop: the neighbour search asks for one per candidate.
double euclidean(const MeshWrapper::PointType& a, const MeshWrapper::PointType& b) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  double sum = 0.0;
  sum += x * x;
  sum += y * y;
  sum += z * z;
  return std::sqrt(sum);
}

// The stored fields may use what the entries leave of the cache limit: a row is three
// distances, so the store holds at most three distances per row of headroom.
size_t fieldBudget(size_t cache_size, size_t cache_limit) {
  // The guard matters because the sizes are unsigned: past the limit the subtraction would wrap to
  // a huge budget. With a limit of 1000 rows and 400 in use, the store may hold 3 * 600 = 1800
  // distances.
  return cache_size < cache_limit ? 3 * (cache_limit - cache_size) : 0;
}

}  // namespace

// Builds what the distance queries read: one empty cache entry per face, the gradient matrices,
// the heat solver and the sorted neighbour lists. ComputeKRing walks topology_, so the topology
// must already describe the same faces as F when this runs.
void VtkMeshWrapper::PrecomputeGeodesics(const Eigen::MatrixXd& V, const Eigen::MatrixXi& F) {
  const int num_faces = static_cast<int>(F.rows());
  geo_entries_.clear();
  // Clearing before resizing replaces old entries with fresh ones; resize alone would keep those
  // of an earlier mesh.
  geo_entries_.resize(static_cast<size_t>(num_faces));
  geo_cache_size_ = 0;

  // Per-face gradients of the three hat functions, read off the gradient operator.
  face_grad_.assign(static_cast<size_t>(num_faces), Eigen::Matrix3d::Zero());
  const Eigen::SparseMatrix<double> G = geometry::gradientOperator(V, F);
  for (int col = 0; col < G.outerSize(); ++col) {
    for (Eigen::SparseMatrix<double>::InnerIterator it(G, col); it; ++it) {
      const int row = static_cast<int>(it.row());
      // The operator stacks its rows by axis, all faces for x, then y, then z. With 100 faces, row
      // 205 is face 5 and axis 2.
      const int f = row % num_faces, d = row / num_faces;
      const int v = static_cast<int>(it.col());
      for (int j = 0; j < 3; ++j) {
        // The column is a vertex id, so the matching corner j has to be searched for. Column j of
        // the face's matrix ends up as the gradient of corner j's hat function, and multiplying
        // the matrix by three corner values gives the gradient of the linear field on that face.
        if (F(f, j) == v) {
          face_grad_[static_cast<size_t>(f)](d, j) = it.value();
          break;
        }
      }
    }
  }

  heat_solver_ = std::make_unique<geometry::HeatGeodesicSolver>(V, F, 1.0);

  face_kring_.assign(static_cast<size_t>(num_faces), {});
  std::unordered_set<int> ring;
  for (int f = 0; f < num_faces; ++f) {
    ring.clear();
    ComputeKRing(f, kring_depth_, ring);
    auto& sorted = face_kring_[static_cast<size_t>(f)];
    sorted.assign(ring.begin(), ring.end());
    // AreFacesInKRing uses a binary search, which needs this order; the set yields its elements
    // unsorted.
    std::sort(sorted.begin(), sorted.end());
  }
}

// Two faces are neighbours here when they share a vertex, not only an edge. The ring is added to,
// never cleared, so the caller passes an empty set; a face already in it would not be expanded.
// With k = 0 it stays empty.
void VtkMeshWrapper::ComputeKRing(int face, int k, std::unordered_set<int>& ring) const {
  // Ring by ring, so that a face first met at a deeper level is still expanded in full.
  std::vector<int> frontier{face}, next;
  for (int level = 0; level < k && !frontier.empty(); ++level) {
    next.clear();
    for (int f : frontier) {
      for (int corner = 0; corner < 3; ++corner) {
        for (int neighbour : topology_->vertexFaces(GetFacePointID(f, corner))) {
          // The insertion succeeds only on the first meeting, so a face is queued once and the
          // walk stops early when the whole connected part has been reached.
          if (ring.insert(neighbour).second) next.push_back(neighbour);
        }
      }
    }
    frontier.swap(next);
  }
}

bool VtkMeshWrapper::AreFacesInKRing(int face_a, int face_b) const {
  const auto& ring = face_kring_[static_cast<size_t>(face_a)];
  return std::binary_search(ring.begin(), ring.end(), face_b);
}

// Remembers the last first point with its face and weights, so a run of queries from one point
// locates it once. The match is on exact coordinates and ignores idx: the same position asked
// under another index gets the stored result.
void VtkMeshWrapper::FetchAndCacheFirstPoint(PointType p, int idx, int& face, Eigen::Vector3d& weights) const {
  if (is_last_query_valid_ && p[0] == last_query_point_[0] && p[1] == last_query_point_[1] &&
      p[2] == last_query_point_[2]) {
    face = last_query_face_;
    weights = last_query_weights_;
    return;
  }
  face = ComputeFaceAndWeights(p, idx, weights);
  is_last_query_valid_ = true;
  last_query_point_ = p;
  last_query_face_ = face;
  last_query_weights_ = weights;
}

// Looks at the partial rows only, so callers test is_full() first. A single missing corner makes
// the answer false, because interpolation may need all three.
bool VtkMeshWrapper::HasRowsForFace(const MeshGeoEntry& entry, int face) const {
  for (int j = 0; j < 3; ++j) {
    if (entry.data_partial.find(GetFacePointID(face, j)) == entry.data_partial.end()) {
      return false;
    }
  }
  return true;
}

// M(i, j) is the distance from corner i of the first face to corner j of the second. Weighting by
// wb gives u, the distance from each corner of the first face to the second point, and weighting u
// by wa gives the result. For wb = (0.5, 0.5, 0) and a row (2, 4, inf), u[i] is 3, since the
// infinite entry has no weight. The caller reuses u for the gradient.
double VtkMeshWrapper::InterpolateDistance(const Eigen::Matrix3d& M, const Eigen::Vector3d& wa,
                                           const Eigen::Vector3d& wb, Eigen::Vector3d& u) const {
  // Points on different parts of the surface have infinite field values between them.
  // Zero weights are skipped and infinity is tested before any product, so that
  // inf * 0 and inf - inf never turn into NaN.
  bool reachable = true;
  for (int i = 0; i < 3; ++i) {
    u[i] = 0.0;
    for (int j = 0; j < 3; ++j) {
      if (wb[j] == 0.0) continue;
      if (std::isinf(M(i, j))) {
        u[i] = kInfinity;
        break;
      }
      u[i] += M(i, j) * wb[j];
    }
  }
  double d = 0.0;
  for (int i = 0; i < 3; ++i) {
    if (wa[i] == 0.0) continue;
    if (std::isinf(u[i])) {
      reachable = false;
      break;
    }
    d += wa[i] * u[i];
  }
  return reachable ? d : kInfinity;
}

// Returns the distance and, on request, a vector at pointa pointing away from pointb whose length
// is the distance. Identical or nearby faces use the straight line; other pairs go through the
// cache entry of face_a, which is filled first if it lacks the corners of face_b.
double VtkMeshWrapper::ComputeDistance(const PointType& pointa, int idx_a, const PointType& pointb, int idx_b,
                                       vnl_vector_fixed<double, 3>* out_grad) const {
  if (!is_geodesics_enabled_) {
    if (out_grad) {
      *out_grad = difference(pointa, pointb);
    }
    return euclidean(pointa, pointb);
  }
  int face_a = -1;
  Eigen::Vector3d weights_a;
  FetchAndCacheFirstPoint(pointa, idx_a, face_a, weights_a);
  Eigen::Vector3d weights_b;
  const int face_b = ComputeFaceAndWeights(pointb, idx_b, weights_b);

  if (face_a == face_b || AreFacesInKRing(face_a, face_b)) {
    if (out_grad) {
      *out_grad = difference(pointa, pointb);
    }
    return euclidean(pointa, pointb);
  }

  const MeshGeoEntry& entry = geo_entries_[static_cast<size_t>(face_a)];
  if (!entry.is_full() && !HasRowsForFace(entry, face_b)) {
    // Without a particle index there is no search radius to go by, so the infinite radius asks for
    // a full entry.
    double radius = kInfinity;
    if (idx_a >= 0) {
      // A particle that never asked IsWithinDistance has radius 0.
      if (static_cast<size_t>(idx_a) >= particle_radii_.size()) {
        particle_radii_.resize(static_cast<size_t>(idx_a) + 1, 0.0);
      }
      // The same factor as in IsWithinDistance, so an entry filled there for this particle has the
      // reach asked for here. A last test distance of 4 gives a radius of 6.
      radius = 1.5 * particle_radii_[static_cast<size_t>(idx_a)];
    }
    GeodesicsFromTriangle(face_a, radius, face_b);
  }

  const Eigen::Matrix3d M = GeodesicsFromTriangleToTriangle(face_a, face_b);
  Eigen::Vector3d u;
  const double d = InterpolateDistance(M, weights_a, weights_b, u);

  if (out_grad) {
    out_grad->fill(0.0);
    // d can be finite while a component of u is not, when that corner has zero weight. The
    // gradient uses all three components, so it stays zero in that case.
    if (std::isfinite(d) && u.allFinite()) {
      const Eigen::Vector3d D = face_grad_[static_cast<size_t>(face_a)] * u;
      const double length = D.norm();
      // Equal distances at the three corners leave no direction: zero gradient.
      if (length > 0.0 && std::isfinite(length)) {
        // Rescaled to length d to match the straight-line branches, where a - b also has the
        // distance as its length.
        const Eigen::Vector3d g = (d / length) * D;
        *out_grad = vnl_vector_fixed<double, 3>(g[0], g[1], g[2]);
      }
    }
  }
  return d;
}

// The comparison is strict, so a point exactly at test_dist counts as outside. dist is written
// only when a distance is actually computed: the early rejection below returns false and leaves it
// untouched, so callers may read it only after true.
bool VtkMeshWrapper::IsWithinDistance(const PointType& pointa, int idx_a, const PointType& pointb, int idx_b,
                                      double test_dist, double& dist) const {
  if (!is_geodesics_enabled_) {
    dist = euclidean(pointa, pointb);
    return test_dist > dist;
  }
  if (idx_a != -1) {
    if (static_cast<size_t>(idx_a) >= particle_radii_.size()) {
      particle_radii_.resize(static_cast<size_t>(idx_a) + 1, 0.0);
    }
    // Stored for ComputeDistance, which derives the radius of its own cache fill from the last
    // test distance of this particle.
    particle_radii_[static_cast<size_t>(idx_a)] = test_dist;
  }
  int face_a = -1;
  Eigen::Vector3d weights_a;
  FetchAndCacheFirstPoint(pointa, idx_a, face_a, weights_a);
  Eigen::Vector3d weights_b;
  const int face_b = ComputeFaceAndWeights(pointb, idx_b, weights_b);
  if (face_a == face_b || AreFacesInKRing(face_a, face_b)) {
    dist = euclidean(pointa, pointb);
    return test_dist > dist;
  }

  // No target face is named, so a distant face_b does not enlarge the entry; having no rows for it
  // is then enough to reject the pair.
  const MeshGeoEntry& entry = GeodesicsFromTriangle(face_a, 1.5 * test_dist, -1);
  if (!entry.is_full()) {
    bool any = false;
    double lowest = kInfinity;
    for (int j = 0; j < 3; ++j) {
      const auto it = entry.data_partial.find(GetFacePointID(face_b, j));
      if (it != entry.data_partial.end()) {
        any = true;
        lowest = std::min(lowest, it->second.minCoeff());
      }
    }
    // Rejects before interpolating, which might cost a refill when only some corners have rows.
    // With test_dist 4 and a smallest stored distance of 5 the pair is out; with 3 the
    // interpolation decides.
    if (!any || test_dist < lowest) {
      return false;
    }
  }
  const Eigen::Matrix3d M = GeodesicsFromTriangleToTriangle(face_a, face_b);
  Eigen::Vector3d u;
  dist = InterpolateDistance(M, weights_a, weights_b, u);
  return test_dist > dist;
}

// Returns the cache entry of a face, refilling it when its reach is too short or the target's rows
// are absent. A refill gathers the distance fields of the three corners, then keeps either the
// whole fields or only the rows near the face.
const MeshGeoEntry& VtkMeshWrapper::GeodesicsFromTriangle(int face, double max_dist, int req_target_face) const {
  // Eviction comes before the entry is examined because it may empty this very entry. The limit is
  // tested only here, so the fill that follows can carry the count beyond it until the next call.
  if (geo_cache_size_ >= geo_max_cache_entries_) {
    ClearGeodesicCache();
  }
  MeshGeoEntry& entry = geo_entries_[static_cast<size_t>(face)];
  if (entry.is_full()) {
    return entry;
  }
  // An entry that already reaches max_dist is enough, unless a named target face has
  // no rows in it (then the request could never be met by returning early).
  if (entry.max_dist >= max_dist && (req_target_face < 0 || HasRowsForFace(entry, req_target_face))) {
    return entry;
  }

  // The old rows leave the count before they are dropped. Full entries have returned already, so
  // only partial rows can be left to subtract.
  geo_cache_size_ -= entry.data_partial.size();
  {
    tsl::robin_map<int, Eigen::Vector3d> empty;
    empty.max_load_factor(MeshGeoEntry::kMaxLoadFactor);
    entry.data_partial.swap(empty);
  }

  // The three fields: copied from a neighbouring full entry when one holds the
  // corner's vertex, else from the store of recently solved fields, else solved.
  std::array<Eigen::VectorXd, 3> fields;
  // Marks the fields solved in this call; only these are offered to the store at the end, as
  // copied ones already live elsewhere.
  std::array<bool, 3> solved{false, false, false};
  for (int c = 0; c < 3; ++c) {
    const int vertex = GetFacePointID(face, c);
    bool reused = false;
    for (int other : topology_->vertexFaces(vertex)) {
      if (reused) break;
      if (other == face) continue;
      const MeshGeoEntry& neighbour = geo_entries_[static_cast<size_t>(other)];
      if (!neighbour.is_full()) continue;
      for (int oc = 0; oc < 3; ++oc) {
        // The shared vertex can be a different corner number in the neighbour, so its field is
        // found by vertex id.
        if (GetFacePointID(other, oc) == vertex) {
          fields[c] = neighbour.data_full[static_cast<size_t>(oc)];
          reused = true;
          break;
        }
      }
    }
    if (reused) continue;
    if (const Eigen::VectorXd* stored = heat_fields_.find(vertex)) {
      fields[c] = *stored;
    } else {
      fields[c] = heat_solver_->computeDistance(vertex);
      ++geo_solve_count_;
      solved[c] = true;
    }
  }

  const int num_vertices = static_cast<int>(poly_data_->GetNumberOfPoints());
  // A full entry counts one row per vertex, the same unit as partial rows. The fields are moved
  // out, so nothing may use them after this call; both uses return straight away.
  auto store_full = [&]() -> const MeshGeoEntry& {
    entry.mode = MeshGeoEntry::Mode::Full;
    entry.data_full = std::move(fields);
    entry.update_max_dist();
    geo_cache_size_ += static_cast<size_t>(num_vertices);
    // A full entry serves its corners' fields to its neighbours itself.
    TrimHeatFields();
    return entry;
  };
  if (std::isinf(max_dist) && max_dist > 0) {
    return store_full();
  }

  double limit = max_dist;
  if (req_target_face >= 0) {
    for (int j = 0; j < 3; ++j) {
      const int v = GetFacePointID(req_target_face, j);
      for (int c = 0; c < 3; ++c) {
        // Widens the reach to the farthest target corner so that the target's vertices pass the
        // test below. For max_dist 6 and corner distances up to 9 the limit is 9. An unreachable
        // target makes it infinite, and vertices at infinite distance pass too.
        limit = std::max(limit, fields[static_cast<size_t>(c)][v]);
      }
    }
  }
  // A partial entry is kept only below a quarter of the vertices, 250 of 1000. With fewer than
  // four vertices the quarter is 0 and the entry is stored full.
  const size_t quarter = static_cast<size_t>(num_vertices / 4);
  std::vector<char> in_set(static_cast<size_t>(num_vertices), 0);
  std::vector<int> collected;
  for (int h = 0; h < num_vertices && collected.size() < quarter; ++h) {
    if (!(limit >= fields[0][h] || limit >= fields[1][h] || limit >= fields[2][h])) {
      continue;
    }
    // Whole faces are added around a vertex in reach, so a face with one near corner gets rows for
    // all three and can be interpolated.
    for (int cell : topology_->vertexFaces(h)) {
      if (collected.size() >= quarter) break;
      for (int j = 0; j < 3; ++j) {
        const int v = GetFacePointID(cell, j);
        if (!in_set[static_cast<size_t>(v)]) {
          in_set[static_cast<size_t>(v)] = 1;
          collected.push_back(v);
        }
      }
    }
  }
  if (collected.size() >= quarter) {
    return store_full();
  }

  // Starting from max_dist keeps the recorded reach from falling below the request, so repeating
  // it without a target returns early.
  double largest = max_dist;
  entry.data_partial.reserve(collected.size());
  for (int v : collected) {
    const Eigen::Vector3d row(fields[0][v], fields[1][v], fields[2][v]);
    entry.data_partial.emplace(v, row);
    largest = std::max(largest, row.maxCoeff());
  }
  entry.max_dist = largest;
  geo_cache_size_ += collected.size();
  // Keep the whole fields: the next refill of this entry, or of a face sharing a
  // corner, reuses them.
  TrimHeatFields();
  const size_t budget = fieldBudget(geo_cache_size_, geo_max_cache_entries_);
  std::vector<char> wanted;
  for (int c = 0; c < 3; ++c) {
    if (!solved[static_cast<size_t>(c)]) continue;
    // The flags cost a pass over the particles, so they are built only once the store would
    // overflow, and then reused for the remaining corners.
    if (wanted.empty() && heat_fields_.values() + static_cast<size_t>(num_vertices) > budget) {
      wanted = ParticleCornerVertices();
    }
    // Moving the field is fine here because the entry's rows were copied from it above.
    heat_fields_.admit(GetFacePointID(face, c), std::move(fields[static_cast<size_t>(c)]), budget, wanted);
  }
  return entry;
}

// Rows of M belong to the corners of face_a and columns to those of face_b. A partial row holds
// one vertex's distances to the three corners of face_a, hence it fills a column. The entry is
// examined afresh each round because a refill may turn it from partial to full.
Eigen::Matrix3d VtkMeshWrapper::GeodesicsFromTriangleToTriangle(int face_a, int face_b) const {
  for (;;) {
    const MeshGeoEntry& entry = geo_entries_[static_cast<size_t>(face_a)];
    Eigen::Matrix3d M;
    if (entry.is_full()) {
      for (int j = 0; j < 3; ++j) {
        const int v = GetFacePointID(face_b, j);
        for (int i = 0; i < 3; ++i) {
          M(i, j) = entry.data_full[static_cast<size_t>(i)][v];
        }
      }
      return M;
    }
    bool complete = true;
    for (int j = 0; j < 3 && complete; ++j) {
      const auto it = entry.data_partial.find(GetFacePointID(face_b, j));
      if (it == entry.data_partial.end()) {
        complete = false;
      } else {
        M.col(j) = it->second;
      }
    }
    if (complete) {
      return M;
    }
    // Naming face_b makes the refill include its vertices (or store the entry full),
    // so the next round finds them.
    GeodesicsFromTriangle(face_a, 1.0001 * entry.max_dist, face_b);
  }
}

// Evicts in two steps: entries of faces without a particle go first, and if the rest still exceeds
// the limit, they go too. The size is recounted from the surviving entries instead of being
// adjusted.
void VtkMeshWrapper::ClearGeodesicCache() const {
  std::vector<char> active(geo_entries_.size(), 0);
  for (int f : particle_triangles_) {
    if (f >= 0 && static_cast<size_t>(f) < active.size()) {
      active[static_cast<size_t>(f)] = 1;
    }
  }
  const size_t num_vertices = static_cast<size_t>(poly_data_->GetNumberOfPoints());
  size_t total = 0;
  for (size_t f = 0; f < geo_entries_.size(); ++f) {
    MeshGeoEntry& entry = geo_entries_[f];
    if (active[f]) {
      total += entry.is_full() ? num_vertices : entry.data_partial.size();
    } else {
      entry.clear();
    }
  }
  if (total > geo_max_cache_entries_) {
    std::cerr << "Warning: Cache entries too small, clearing everything. Consider increasing cache size if this "
                 "happens repeatedly\n";
    for (size_t f = 0; f < geo_entries_.size(); ++f) {
      if (active[f]) {
        geo_entries_[f].clear();
      }
    }
    total = 0;
  }
  geo_cache_size_ = total;
  // The stored fields follow the entries: those of the particles' corners stay, unless
  // everything was cleared.
  if (total == 0) {
    heat_fields_.clear();
  } else if (heat_fields_.size() > 0) {
    heat_fields_.keepOnly(ParticleCornerVertices());
    TrimHeatFields();
  }
}

// Flags, by vertex id, the corners of faces that hold a particle; the field store takes these
// flags when it has to choose what to keep. Face numbers outside the entry range are skipped.
std::vector<char> VtkMeshWrapper::ParticleCornerVertices() const {
  std::vector<char> wanted(static_cast<size_t>(poly_data_->GetNumberOfPoints()), 0);
  for (int f : particle_triangles_) {
    if (f >= 0 && static_cast<size_t>(f) < geo_entries_.size()) {
      for (int c = 0; c < 3; ++c) {
        wanted[static_cast<size_t>(GetFacePointID(f, c))] = 1;
      }
    }
  }
  return wanted;
}

// Entries and stored fields share one limit, so this runs after the entries grow. The flags are
// built only when the store is over its budget.
void VtkMeshWrapper::TrimHeatFields() const {
  const size_t budget = fieldBudget(geo_cache_size_, geo_max_cache_entries_);
  if (heat_fields_.values() > budget) {
    heat_fields_.trim(budget, ParticleCornerVertices());
  }
}

}  // namespace zorvane
