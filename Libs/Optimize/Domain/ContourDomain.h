#pragma once

#include <Eigen/Core>
#include <vtkSmartPointer.h>

#include <array>
#include <vector>

#include "Optimize/Domain/ParticleDomain.h"

class vtkCellLocator;
class vtkPolyData;

namespace zorvane {

//! Particles on a polyline (an open or closed curve of straight segments, such as an
//! outline placed in 3D). A point is kept on the curve by snapping it to the nearest
//! segment, an update walks it from segment to segment, and distances between
//! particles run along the curve through the shortest paths between its vertices,
//! computed once. Contours have no gradient, normal or area: those requests throw.
//!
//! The input's line cells may hold two points or more: every cell is split into its
//! consecutive two-point segments, and segment k of the whole curve is line k. Pieces
//! of a contour that are not joined are never neighbours: their distance is +infinity.
//!
//! Not thread-safe: the const queries record each particle's line and the first point
//! of the last distance query without a lock, so a domain serves one optimizer task
//! at a time (the task of its shape).
class ContourDomain : public ParticleDomain {
 public:
  ContourDomain();
  ~ContourDomain() override;

  //! Builds the segments, their locator, the box, the vertex geodesics and the average
  //! segment length, and clears the fixed flag. Throws std::invalid_argument for a null
  //! polyline or one without a segment.
  void SetPolyLine(vtkSmartPointer<vtkPolyData> polyline);

  //! Box = bounds of the curve widened by 5 on every side.
  void ComputeBounds();
  //! Shortest paths along the segments of `polyline` between all pairs of its points.
  void ComputeGeodesics(vtkSmartPointer<vtkPolyData> polyline);
  //! Mean length of the segments.
  void ComputeAvgEdgeLength();

  //! The line nearest pt and, in closest_pt, the nearest point on it; closest_distance
  //! receives the squared distance to it. For idx >= 0 the particle's last line is tried
  //! first: when pt's coordinate along that line is within 1e-6 of 0 the line is kept
  //! and closest_pt = pt (closest_distance is then left as it is); otherwise the whole
  //! curve is searched and the line found is recorded for the particle.
  int GetLineForPoint(const double pt[3], int idx, double& closest_distance, double closest_pt[3]) const;
  //! Coordinate t of pt's projection onto the infinite line through the line's two
  //! points: 0 at its first point, 1 at its second (0 for a zero-length line).
  double ComputeLineCoordinate(const double pt[3], int line) const;
  //! p moved along the curve by the full length of u, in the direction of u's
  //! component along p's line, hopping from line to line and stopping at an open end.
  //! A u perpendicular to the line returns p itself, not projected.
  PointType GeodesicWalk(const PointType& p, int idx, const Eigen::Vector3d& u) const;

  Eigen::Vector3d GetPoint(int id) const;
  int NumberOfPoints() const;
  int NumberOfLines() const;
  int NumberOfLinesIncidentOnPoint(int id) const;
  double GetAverageEdgeLength() const { return m_AvgEdgeLength; }

  bool ApplyConstraints(PointType& p, int idx, bool dbg = false) const override;
  PointType UpdateParticlePosition(const PointType& p, int idx, VectorDoubleType& update) const override;
  void InvalidateParticlePosition(int idx) const override;
  VectorDoubleType ProjectVectorToSurfaceTangent(VectorDoubleType& gradE, const PointType& p,
                                                 int idx) const override;
  VectorFloatType SampleGradientAtPoint(const PointType& p, int idx) const override;
  VectorFloatType SampleNormalAtPoint(const PointType& p, int idx) const override;
  GradNType SampleGradNAtPoint(const PointType& p, int idx) const override;
  //! Along the curve: the straight distance between a and b on one line, otherwise the
  //! shortest way from each point to an end of its line and between those ends.
  //! direction (if given) points from b's side towards a and has the distance as length.
  double Distance(const PointType& a, int idxA, const PointType& b, int idxB,
                  VectorDoubleType* direction = nullptr) const override;
  double SquaredDistance(const PointType& a, int idxA, const PointType& b, int idxB) const override;
  double GetCurvature(const PointType& p, int idx) const override;
  double GetSurfaceMeanCurvature() const override { return 0.15; }
  double GetSurfaceStdDevCurvature() const override { return 0.02; }
  //! The curvature is the surface mean everywhere.
  double GetCurvatureMagnitudeBound() const override { return 0.15; }
  const PointType& GetLowerBound() const override { return m_LowerBound; }
  const PointType& GetUpperBound() const override { return m_UpperBound; }
  //! The point of the curve nearest the upper bound.
  PointType GetZeroCrossingPoint() const override;
  double GetSurfaceArea() const override;
  PointType GetValidLocationNear(PointType p) const override;
  double GetMaxDiameter() const override;
  void DeleteImages() override {}
  void DeletePartialDerivativeImages() override {}
  void UpdateZeroCrossingPoint() override {}
  DomainType GetDomainType() const override { return DomainType::Contour; }
  //! A step of 1/50000 of the average segment length along the line nearest p: toward
  //! the line's first point unless globalDirection's x component is negative.
  PointType GetPositionAfterSplit(const PointType& p, const VectorDoubleType& localDirection,
                                  const VectorDoubleType& globalDirection, double epsilon) const override;

 private:
  struct Line {
    std::array<int, 2> ids;
    std::array<double, 3> p0;
    std::array<double, 3> p1;
  };

  //! Locator query: the nearest line to pt, its nearest point and squared distance.
  int FindNearestLine(const double pt[3], double closest[3], double& dist2) const;
  //! Unit vector from the line's first point to its second (as is when of zero length).
  Eigen::Vector3d LineDirection(int line) const;
  //! ComputeLineCoordinate without the range check of the line index.
  double LineCoordinate(const double pt[3], const Line& line) const;

  PointType m_LowerBound;
  PointType m_UpperBound;
  vtkSmartPointer<vtkPolyData> m_PolyData;
  vtkSmartPointer<vtkCellLocator> m_CellLocator;
  std::vector<Line> m_Lines;
  //! Lines using each point: those of point v are m_PointLines[m_PointLineOffsets[v]
  //! .. m_PointLineOffsets[v + 1] - 1], in increasing order.
  std::vector<int> m_PointLineOffsets;
  std::vector<int> m_PointLines;
  Eigen::MatrixXd m_Geodesics;
  double m_AvgEdgeLength = 0.0;

  mutable std::vector<int> m_ParticleLines;
  // First point of the last Distance query. It is reused only for the same index at
  // the very same coordinates, so a particle that has moved since is looked up again.
  mutable bool m_DistanceCacheValid = false;
  mutable int m_DistanceCacheParticle = -1;
  mutable int m_DistanceCacheLine = -1;
  mutable std::array<double, 3> m_DistanceCachePoint{};
  mutable std::array<double, 3> m_DistanceCacheClosest{};
};

}  // namespace zorvane
