/*
 * Turns a polyline into lookup tables once, in SetPolyLine, and answers position and distance
 * queries from them. SetPolyLine has to run before a position is queried, because it creates the
 * locator and the line list. A query first finds the line of its point; GeodesicWalk then follows
 * the point-to-line table from there, while Distance adds entries of the vertex path matrix to the
 * stretches at both ends. The particle lines and the distance cache change inside const methods,
 * and both hold line numbers that mean something for the current curve alone.
 */
#include "Optimize/Domain/ContourDomain.h"

#include <vtkCellArray.h>
#include <vtkCellLocator.h>
#include <vtkIdList.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "Optimize/Domain/ContourGeodesics.h"

namespace zorvane {

namespace {

// Shared by the projection in LineCoordinate and the search in FindNearestLine, the two places
// where bad coordinates show up.
const char* const kNumericalError = "numerical error in ContourDomain::ComputeLineCoordinate";

//! The two-point segments of every cell of `polyline`, in cell order: a cell of n
//! points gives its n - 1 consecutive pairs. A pair that repeats one point id is no
//! segment and is left out.
Eigen::MatrixX2i splitIntoSegments(vtkPolyData* polyline) {
  std::vector<std::array<int, 2>> segments;
  auto ids = vtkSmartPointer<vtkIdList>::New();
  const vtkIdType numCells = polyline->GetNumberOfCells();
  for (vtkIdType c = 0; c < numCells; ++c) {
    polyline->GetCellPoints(c, ids);
    for (vtkIdType j = 0; j + 1 < ids->GetNumberOfIds(); ++j) {
      const auto a = static_cast<int>(ids->GetId(j));
      const auto b = static_cast<int>(ids->GetId(j + 1));
      // A cell with ids 4, 7, 7, 9 gives (4,7) and (7,9). Keeping (7,7) would count that line
      // twice at point 7 and upset the open-end test in GeodesicWalk. Different ids at the same
      // position do stay, so zero-length lines can occur.
      if (a != b) {
        segments.push_back({a, b});
      }
    }
  }
  Eigen::MatrixX2i out(static_cast<Eigen::Index>(segments.size()), 2);
  for (size_t k = 0; k < segments.size(); ++k) {
    out(static_cast<Eigen::Index>(k), 0) = segments[k][0];
    out(static_cast<Eigen::Index>(k), 1) = segments[k][1];
  }
  return out;
}

// Row i is point id i, so the ids in the segment matrix index these rows directly.
Eigen::MatrixX3d pointMatrix(vtkPolyData* polyline) {
  const vtkIdType n = polyline->GetNumberOfPoints();
  Eigen::MatrixX3d points(n, 3);
  for (vtkIdType i = 0; i < n; ++i) {
    double p[3];
    polyline->GetPoint(i, p);
    points.row(i) << p[0], p[1], p[2];
  }
  return points;
}

inline double distanceBetween(const double* a, const double* b) {
  const double d0 = a[0] - b[0];
  const double d1 = a[1] - b[1];
  const double d2 = a[2] - b[2];
  return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

}  // namespace

ContourDomain::ContourDomain() = default;

ContourDomain::~ContourDomain() = default;

void ContourDomain::SetPolyLine(vtkSmartPointer<vtkPolyData> polyline) {
  if (!polyline) {
    throw std::invalid_argument("ContourDomain::SetPolyLine: no polyline given");
  }
  // The input is checked before a member changes, so either exception leaves the previous curve in
  // place.
  const Eigen::MatrixX2i segments = splitIntoSegments(polyline);
  if (segments.rows() == 0) {
    throw std::invalid_argument("ContourDomain::SetPolyLine: the polyline has no line segment");
  }
  m_FixedDomain = false;

  // Our own poly data holds the input's points and one two-point cell per segment, so
  // line k, cell k of the locator and the point-to-line table all agree.
  auto points = vtkSmartPointer<vtkPoints>::New();
  // The deep copy keeps the curve in step with the tables below even if the caller later edits the
  // input's points.
  points->DeepCopy(polyline->GetPoints());
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  for (Eigen::Index k = 0; k < segments.rows(); ++k) {
    const vtkIdType ids[2] = {segments(k, 0), segments(k, 1)};
    cells->InsertNextCell(2, ids);
  }
  m_PolyData = vtkSmartPointer<vtkPolyData>::New();
  m_PolyData->SetPoints(points);
  m_PolyData->SetLines(cells);
  m_PolyData->BuildCells();

  const int numPoints = static_cast<int>(points->GetNumberOfPoints());
  m_Lines.clear();
  m_Lines.reserve(static_cast<size_t>(segments.rows()));
  // Counts are stored one slot to the right, so the running sum below turns them into start
  // positions. For lines (0,1) and (1,2) the counts 0, 1, 2, 1 become the offsets 0, 1, 3, 4, and
  // m_PointLines becomes 0, 0, 1, 1.
  m_PointLineOffsets.assign(static_cast<size_t>(numPoints) + 1, 0);
  for (Eigen::Index k = 0; k < segments.rows(); ++k) {
    Line line;
    line.ids = {segments(k, 0), segments(k, 1)};
    points->GetPoint(line.ids[0], line.p0.data());
    points->GetPoint(line.ids[1], line.p1.data());
    m_Lines.push_back(line);
    ++m_PointLineOffsets[static_cast<size_t>(line.ids[0]) + 1];
    ++m_PointLineOffsets[static_cast<size_t>(line.ids[1]) + 1];
  }
  for (int v = 0; v < numPoints; ++v) {
    m_PointLineOffsets[static_cast<size_t>(v) + 1] += m_PointLineOffsets[static_cast<size_t>(v)];
  }
  m_PointLines.assign(static_cast<size_t>(m_PointLineOffsets.back()), -1);
  // A copy of the starts serves as write cursors, because the offsets themselves must survive.
  // Filling in order of k is what leaves the lines of each point sorted.
  std::vector<int> fill(m_PointLineOffsets.begin(), m_PointLineOffsets.end() - 1);
  for (int k = 0; k < static_cast<int>(m_Lines.size()); ++k) {
    for (int id : m_Lines[static_cast<size_t>(k)].ids) {
      m_PointLines[static_cast<size_t>(fill[static_cast<size_t>(id)]++)] = k;
    }
  }

  m_CellLocator = vtkSmartPointer<vtkCellLocator>::New();
  m_CellLocator->SetDataSet(m_PolyData);
  m_CellLocator->CacheCellBoundsOn();
  m_CellLocator->BuildLocator();

  // These steps read m_PolyData and m_Lines, so they have to follow the filling of both.
  ComputeBounds();
  ComputeGeodesics(m_PolyData);
  ComputeAvgEdgeLength();

  // Line numbers remembered for the old curve could be out of range or name another segment on the
  // new one.
  m_ParticleLines.clear();
  m_DistanceCacheValid = false;
}

void ContourDomain::ComputeBounds() {
  double bounds[6];
  m_PolyData->GetBounds(bounds);
  // The margin also enters GetMaxDiameter: an extent of 20 along one axis becomes a side of 30.
  for (unsigned int k = 0; k < 3; ++k) {
    m_LowerBound[k] = bounds[2 * k] - 5.0;
    m_UpperBound[k] = bounds[2 * k + 1] + 5.0;
  }
}

// The matrix is dense, with one double for each pair of points, so memory grows with the square of
// the point count: 1000 points take 8 million bytes.
void ContourDomain::ComputeGeodesics(vtkSmartPointer<vtkPolyData> polyline) {
  m_Geodesics = allPairsEdgeGeodesics(pointMatrix(polyline), splitIntoSegments(polyline));
}

void ContourDomain::ComputeAvgEdgeLength() {
  double sum = 0.0;
  for (const Line& line : m_Lines) {
    sum += distanceBetween(line.p0.data(), line.p1.data());
  }
  m_AvgEdgeLength = m_Lines.empty() ? 0.0 : sum / static_cast<double>(m_Lines.size());
}

double ContourDomain::LineCoordinate(const double pt[3], const Line& line) const {
  const double* a = line.p0.data();
  const double* b = line.p1.data();
  const double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double denom = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  // A zero-length line has no direction to project on. A denominator that is not a number fails
  // this test and is caught by the finite check below.
  if (denom <= 0.0) {
    return 0.0;
  }
  // The result is not clamped to the segment. With a = (0,0,0), b = (4,0,0) and pt = (1,3,0) it is
  // 4 / 16 = 0.25, while pt = (6,0,0) gives 1.5.
  const double t = (d[0] * (pt[0] - a[0]) + d[1] * (pt[1] - a[1]) + d[2] * (pt[2] - a[2])) / denom;
  if (!std::isfinite(t)) {
    throw std::runtime_error(kNumericalError);
  }
  return t;
}

double ContourDomain::ComputeLineCoordinate(const double pt[3], int line) const {
  if (line < 0 || line >= static_cast<int>(m_Lines.size())) {
    throw std::out_of_range("ContourDomain::ComputeLineCoordinate: no line " + std::to_string(line));
  }
  return LineCoordinate(pt, m_Lines[static_cast<size_t>(line)]);
}

int ContourDomain::FindNearestLine(const double pt[3], double closest[3], double& dist2) const {
  vtkIdType cellId = -1;
  int subId = 0;
  m_CellLocator->FindClosestPoint(pt, closest, cellId, subId, dist2);
  if (cellId < 0) {
    // Only a point with a coordinate that is not a number finds no line.
    throw std::runtime_error(kNumericalError);
  }
  return static_cast<int>(cellId);
}

int ContourDomain::GetLineForPoint(const double pt[3], int idx, double& closest_distance,
                                   double closest_pt[3]) const {
  // A negative idx stands for a point that belongs to no particle: the remembered lines are
  // neither read nor written. For other indices the table grows on demand, with -1 meaning that no
  // line is known yet.
  if (idx >= 0) {
    if (static_cast<size_t>(idx) >= m_ParticleLines.size()) {
      m_ParticleLines.resize(static_cast<size_t>(idx) + 1, -1);
    }
    const int cached = m_ParticleLines[static_cast<size_t>(idx)];
    if (cached != -1) {
      const double t = LineCoordinate(pt, m_Lines[static_cast<size_t>(cached)]);
      if (t >= -1e-6 && t <= 1e-6) {
        closest_pt[0] = pt[0];
        closest_pt[1] = pt[1];
        closest_pt[2] = pt[2];
        return cached;
      }
    }
  }
  const int line = FindNearestLine(pt, closest_pt, closest_distance);
  if (idx >= 0) {
    m_ParticleLines[static_cast<size_t>(idx)] = line;
  }
  return line;
}

Eigen::Vector3d ContourDomain::LineDirection(int line) const {
  const Line& l = m_Lines[static_cast<size_t>(line)];
  Eigen::Vector3d d(l.p1[0] - l.p0[0], l.p1[1] - l.p0[1], l.p1[2] - l.p0[2]);
  const double len2 = d.squaredNorm();
  // A zero-length line keeps the zero vector instead of dividing by zero. Callers then see a
  // component of 0 along the line, so GeodesicWalk returns its point and the tangent projection
  // returns zero.
  if (len2 > 0.0) {
    d /= std::sqrt(len2);
  }
  return d;
}

// Works in hops: while the next vertex is within reach, the walk jumps to it, subtracts the hop
// and changes to another line there; the last hop stops partway. On lines from x = 0 to 1 and from
// 1 to 3, a start at 0.75 with u = (1,0,0) uses 0.25 to reach the vertex, then 0.75 of the next 2,
// and ends at x = 1.75.
ContourDomain::PointType ContourDomain::GeodesicWalk(const PointType& p, int idx, const Eigen::Vector3d& u) const {
  double closest[3];
  double dist2 = 0.0;
  int line = GetLineForPoint(p.GetDataPointer(), idx, dist2, closest);
  const Eigen::Vector3d d = LineDirection(line);
  const double s = u.dot(d);
  if (s == 0.0) {
    return p;
  }

  const Line& start = m_Lines[static_cast<size_t>(line)];
  double remaining = u.norm();
  // The end of the line the walk heads for (the first point also when s is not a
  // number) and its coordinates.
  int target = s > 0.0 ? start.ids[1] : start.ids[0];
  const double* targetPos = s > 0.0 ? start.p1.data() : start.p0.data();
  // The walk starts from the snapped point, so a p slightly off the curve is brought back onto it.
  double current[3] = {closest[0], closest[1], closest[2]};

  // A run of zero-length hops longer than the curve has lines can only go round a loop
  // of coincident points; it ends the walk instead of going round forever.
  int zeroHops = 0;
  const int numLines = static_cast<int>(m_Lines.size());
  while (remaining > 0.0) {
    const double e = distanceBetween(current, targetPos);
    // A hop that fits exactly goes on to the vertex code below, so f stays under 1 and the
    // subtraction there cannot take remaining below zero.
    if (e > remaining) {
      const double f = remaining / e;
      for (int k = 0; k < 3; ++k) {
        current[k] += (targetPos[k] - current[k]) * f;
      }
      break;
    }
    for (int k = 0; k < 3; ++k) {
      current[k] = targetPos[k];
    }
    const int first = m_PointLineOffsets[static_cast<size_t>(target)];
    const int count = m_PointLineOffsets[static_cast<size_t>(target) + 1] - first;
    if (count == 1) {
      break;  // the open end of the curve
    }
    const int firstLine = m_PointLines[static_cast<size_t>(first)];
    line = firstLine != line ? firstLine : m_PointLines[static_cast<size_t>(first) + 1];
    remaining -= e;
    zeroHops = e > 0.0 ? 0 : zeroHops + 1;
    if (zeroHops > numLines) {
      break;
    }
    const Line& next = m_Lines[static_cast<size_t>(line)];
    // Neighbouring lines may be stored in opposite directions, so the far end is found by
    // comparing ids, not by assuming that the second point lies ahead.
    if (next.ids[0] == target) {
      target = next.ids[1];
      targetPos = next.p1.data();
    } else {
      target = next.ids[0];
      targetPos = next.p0.data();
    }
  }

  // Records the line where the walk ended, for the next lookup of this particle. The slot exists
  // because GetLineForPoint has already grown the table.
  if (idx >= 0) {
    m_ParticleLines[static_cast<size_t>(idx)] = line;
  }
  PointType out;
  out[0] = current[0];
  out[1] = current[1];
  out[2] = current[2];
  return out;
}

Eigen::Vector3d ContourDomain::GetPoint(int id) const {
  double p[3];
  m_PolyData->GetPoint(id, p);
  return Eigen::Vector3d(p[0], p[1], p[2]);
}

int ContourDomain::NumberOfPoints() const { return m_PolyData ? static_cast<int>(m_PolyData->GetNumberOfPoints()) : 0; }

int ContourDomain::NumberOfLines() const { return static_cast<int>(m_Lines.size()); }

// Gives 0 for a point that no segment uses, 1 at an open end, 2 inside a simple curve and more at
// a branch. The id is not range-checked and must be a valid point id.
int ContourDomain::NumberOfLinesIncidentOnPoint(int id) const {
  return m_PointLineOffsets[static_cast<size_t>(id) + 1] - m_PointLineOffsets[static_cast<size_t>(id)];
}

// Snaps p in place and returns true whether or not it moved.
bool ContourDomain::ApplyConstraints(PointType& p, int idx, bool) const {
  double closest[3];
  double dist2 = 0.0;
  GetLineForPoint(p.GetDataPointer(), idx, dist2, closest);
  p[0] = closest[0];
  p[1] = closest[1];
  p[2] = closest[2];
  return true;
}

ContourDomain::PointType ContourDomain::UpdateParticlePosition(const PointType& p, int idx,
                                                               VectorDoubleType& update) const {
  const double* u = update.begin();
  // The update is subtracted: (0.5,0,0) on a line along x moves the particle 0.5 toward smaller x.
  // GetPositionAfterSplit relies on this sign.
  return GeodesicWalk(p, idx, Eigen::Vector3d(-u[0], -u[1], -u[2]));
}

void ContourDomain::InvalidateParticlePosition(int idx) const {
  if (idx >= 0) {
    if (static_cast<size_t>(idx) >= m_ParticleLines.size()) {
      m_ParticleLines.resize(static_cast<size_t>(idx) + 1, -1);
    }
    m_ParticleLines[static_cast<size_t>(idx)] = -1;
  }
  // Dropped for a negative idx as well, since the cached first point may have been stored under
  // one.
  m_DistanceCacheValid = false;
}

ContourDomain::VectorDoubleType ContourDomain::ProjectVectorToSurfaceTangent(VectorDoubleType& gradE,
                                                                             const PointType& p, int idx) const {
  double closest[3];
  double dist2 = 0.0;
  const int line = GetLineForPoint(p.GetDataPointer(), idx, dist2, closest);
  const Eigen::Vector3d d = LineDirection(line);
  const double* v = gradE.begin();
  // With the line along x, the vector (3,4,0) has s = 3 and becomes (5,0,0), and (-3,4,0) becomes
  // (-5,0,0).
  const double s = v[0] * d[0] + v[1] * d[1] + v[2] * d[2];
  VectorDoubleType result;
  double* out = result.begin();
  if (s == 0.0) {
    out[0] = out[1] = out[2] = 0.0;
    return result;
  }
  // The whole length of the vector, turned onto the curve with the sign of its
  // component along it.
  const double scale = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * (s > 0.0 ? 1.0 : -1.0);
  for (int k = 0; k < 3; ++k) {
    out[k] = d[k] * scale;
  }
  return result;
}

// Throws for any argument, as the two methods after it do, so code that handles several kinds of
// domain has to check GetDomainType first.
ContourDomain::VectorFloatType ContourDomain::SampleGradientAtPoint(const PointType&, int) const {
  throw std::runtime_error("Contours do not have gradients");
}

ContourDomain::VectorFloatType ContourDomain::SampleNormalAtPoint(const PointType&, int) const {
  throw std::runtime_error("Contours do not have normals");
}

ContourDomain::GradNType ContourDomain::SampleGradNAtPoint(const PointType&, int) const {
  throw std::runtime_error("Contours do not have gradient of normals");
}

double ContourDomain::Distance(const PointType& a, int idxA, const PointType& b, int idxB,
                               VectorDoubleType* direction) const {
  const double* pa = a.GetDataPointer();
  const double* pb = b.GetDataPointer();
  double dist2 = 0.0;

  int lineA;
  double ca[3];
  // Pays off when one point a is measured against many points b in a row. The coordinates are
  // compared exactly, so even a tiny move of a leads to a new lookup.
  if (m_DistanceCacheValid && idxA == m_DistanceCacheParticle && pa[0] == m_DistanceCachePoint[0] &&
      pa[1] == m_DistanceCachePoint[1] && pa[2] == m_DistanceCachePoint[2]) {
    lineA = m_DistanceCacheLine;
    std::copy(m_DistanceCacheClosest.begin(), m_DistanceCacheClosest.end(), ca);
  } else {
    // The cache fields are written after this call, so if the lookup throws, the earlier entry
    // stays whole.
    lineA = GetLineForPoint(pa, idxA, dist2, ca);
    m_DistanceCacheValid = true;
    m_DistanceCacheParticle = idxA;
    m_DistanceCacheLine = lineA;
    std::copy(pa, pa + 3, m_DistanceCachePoint.begin());
    std::copy(ca, ca + 3, m_DistanceCacheClosest.begin());
  }

  double cb[3];
  const int lineB = GetLineForPoint(pb, idxB, dist2, cb);

  // On a shared line the points are compared as given; the snapped positions ca and cb serve the
  // case of different lines below.
  if (lineA == lineB) {
    const double d[3] = {pa[0] - pb[0], pa[1] - pb[1], pa[2] - pb[2]};
    if (direction != nullptr) {
      std::copy(d, d + 3, direction->begin());
    }
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }

  // From each point to one end of its own line, and between those ends along the
  // curve; the shortest of the four ways wins (ties keep the earlier one). Ends that
  // are not joined hold +infinity, so points on separate pieces stay infinitely apart.
  const Line& A = m_Lines[static_cast<size_t>(lineA)];
  const Line& B = m_Lines[static_cast<size_t>(lineB)];
  const double* endsA[2] = {A.p0.data(), A.p1.data()};
  const double* endsB[2] = {B.p0.data(), B.p1.data()};
  const double dB[2] = {distanceBetween(cb, endsB[0]), distanceBetween(cb, endsB[1])};
  double best = std::numeric_limits<double>::infinity();
  int bestEnd = 0;
  for (int e = 0; e < 2; ++e) {
    const double dA = distanceBetween(ca, endsA[e]);
    for (int f = 0; f < 2; ++f) {
      // With line A from (0,0,0) to (2,0,0), line B on to (2,3,0), a = (0.5,0,0) and b = (2,1,0),
      // the way through the shared vertex costs 0 + 1.5 + 1 = 2.5 and wins. The direction is then
      // (-1.5,0,0) scaled to (-2.5,0,0).
      const double g = m_Geodesics(A.ids[static_cast<size_t>(e)], B.ids[static_cast<size_t>(f)]) + dA + dB[f];
      if (best > g) {
        best = g;
        bestEnd = e;
      }
    }
  }

  if (direction != nullptr) {
    double* out = direction->begin();
    // With no way between the lines bestEnd was never chosen, and scaling by infinity would give
    // unusable components, so the direction is zero.
    if (!std::isfinite(best)) {
      out[0] = out[1] = out[2] = 0.0;
    } else {
      const double* end = endsA[bestEnd];
      const double w[3] = {ca[0] - end[0], ca[1] - end[1], ca[2] - end[2]};
      const double len2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
      const double scale = len2 > 0.0 ? best / std::sqrt(len2) : best;
      for (int k = 0; k < 3; ++k) {
        out[k] = w[k] * scale;
      }
    }
  }
  return best;
}

double ContourDomain::SquaredDistance(const PointType& a, int idxA, const PointType& b, int idxB) const {
  const double d = this->Distance(a, idxA, b, idxB, nullptr);
  return d * d;
}

double ContourDomain::GetCurvature(const PointType&, int) const { return this->GetSurfaceMeanCurvature(); }

ContourDomain::PointType ContourDomain::GetZeroCrossingPoint() const {
  double closest[3];
  double dist2 = 0.0;
  // Searches without a particle index, so the remembered lines stay as they are.
  FindNearestLine(m_UpperBound.GetDataPointer(), closest, dist2);
  PointType out;
  out[0] = closest[0];
  out[1] = closest[1];
  out[2] = closest[2];
  return out;
}

double ContourDomain::GetSurfaceArea() const { throw std::runtime_error("Contours do not have area"); }

ContourDomain::PointType ContourDomain::GetValidLocationNear(PointType p) const {
  // The index -1 keeps this lookup out of the remembered particle lines; p is a copy, so the
  // caller's point is unchanged.
  this->ApplyConstraints(p, -1, false);
  return p;
}

double ContourDomain::GetMaxDiameter() const {
  double best = 0.0;
  for (unsigned int k = 0; k < 3; ++k) {
    // Takes the longest side of the widened box, not its diagonal and not a length along the
    // curve.
    best = std::max(best, m_UpperBound[k] - m_LowerBound[k]);
  }
  return best;
}

ContourDomain::PointType ContourDomain::GetPositionAfterSplit(const PointType& p, const VectorDoubleType&,
                                                              const VectorDoubleType& globalDirection,
                                                              double) const {
  double closest[3];
  double dist2 = 0.0;
  Eigen::Vector3d d = LineDirection(FindNearestLine(p.GetDataPointer(), closest, dist2));
  // Just the sign of the x component counts, and zero falls on the non-negative side.
  // UpdateParticlePosition negates the step, so the unflipped d leads to the line's first point.
  if (globalDirection.begin()[0] < 0.0) {
    d = -d;
  }
  // The step scales with the curve: a mean segment length of 2 gives 0.00004.
  const double step = m_AvgEdgeLength / 50000.0;
  VectorDoubleType update;
  double* u = update.begin();
  for (int k = 0; k < 3; ++k) {
    u[k] = step * d[k];
  }
  return this->UpdateParticlePosition(p, -1, update);
}

}  // namespace zorvane
