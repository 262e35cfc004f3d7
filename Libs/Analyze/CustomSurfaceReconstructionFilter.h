#pragma once

#include <vtkImageAlgorithm.h>

namespace zorvane {

//! Signed distance from a bare point cloud to its estimated surface, sampled on a
//! regular grid: a tangent plane per point from its nearest neighbours (covariance
//! eigenvector of the smallest eigenvalue), planes oriented consistently by a greedy
//! spanning tree over the neighbour graph from point 0, and at every grid point the
//! signed distance to the plane of the closest input point. The surface is the zero
//! level; positive values lie on the side the normals point to.
//!
//! The input is any vtkDataSet (only its points are used); the output is a float image.
//! A spacing of 0 or less is estimated from the bounds and kept on the filter. A grid of
//! more than 512^3 points, or one whose size is not finite, is refused ("Sample grid
//! too large") and leaves the output empty.
class CustomSurfaceReconstructionFilter : public vtkImageAlgorithm {
 public:
  vtkTypeMacro(CustomSurfaceReconstructionFilter, vtkImageAlgorithm);
  void PrintSelf(ostream& os, vtkIndent indent) override;

  static CustomSurfaceReconstructionFilter* New();

  //! Number of closest points sought around each point, the point itself among them (5).
  vtkGetMacro(NeighborhoodSize, int);
  vtkSetMacro(NeighborhoodSize, int);

  //! Grid spacing on every axis (1.0); 0 or less estimates it at the next run.
  vtkGetMacro(SampleSpacing, double);
  vtkSetMacro(SampleSpacing, double);

 protected:
  CustomSurfaceReconstructionFilter();
  ~CustomSurfaceReconstructionFilter() override = default;

  int RequestInformation(vtkInformation*, vtkInformationVector**, vtkInformationVector*) override;
  int RequestData(vtkInformation*, vtkInformationVector**, vtkInformationVector*) override;
  int FillInputPortInformation(int port, vtkInformation* info) override;

  int NeighborhoodSize = 5;
  double SampleSpacing = 1.0;

 private:
  CustomSurfaceReconstructionFilter(const CustomSurfaceReconstructionFilter&) = delete;
  void operator=(const CustomSurfaceReconstructionFilter&) = delete;
};

// Small vector and matrix helpers of the filter, on raw arrays of doubles.

//! a = b (3 values)
void CustomCopyBToA(double* a, const double* b);
//! a -= b (3 values)
void CustomSubtractBFromA(double* a, const double* b);
//! a += b (3 values)
void CustomAddBToA(double* a, const double* b);
//! a *= s (3 values)
void CustomMultiplyBy(double* a, double s);
//! a /= s (3 values)
void CustomDivideBy(double* a, double s);

//! A matrix addressed m[i][j] for rows nrl..nrh and columns ncl..nch (all 0 or more),
//! zero-filled; release with CustomSRFreeMatrix.
double** CustomSRMatrix(long nrl, long nrh, long ncl, long nch);
//! A vector addressed v[i] for nl..nh (0 or more), zero-filled; release with CustomSRFreeVector.
double* CustomSRVector(long nl, long nh);
void CustomSRFreeMatrix(double** m, long nrl, long nrh, long ncl, long nch);
void CustomSRFreeVector(double* v, long nl, long nh);
//! Rows i_min..i_max and columns j_min..j_max set to 0.
void CustomSRMakeZero(double** a, int i_min, int i_max, int j_min, int j_max);
//! Rows i_min..i_max and columns j_min..j_max multiplied by f.
void CustomSRMultiply(double** a, double f, int i_min, int i_max, int j_min, int j_max);
//! m += v v^T for a 3 x 3 matrix addressed from 0.
void CustomSRAddOuterProduct(double** m, const double* v);

}  // namespace zorvane
