#pragma once

// Converters of 3-D transforms between ITK, VTK and Eigen, and small statistics over
// a VTK data array or a row of an Eigen matrix.
//
// Two 4x4 layouts are in use and each converter pair keeps to one of them:
// - itkTransformToEigen / eigen44ToItkTransform: the 3x3 matrix in the upper-left
//   block and the translation in ROW 3 (column 3 is 0, 0, 0, 1);
// - vtkTransformToEigen / eigen44ToVtkTransform: VTK's homogeneous matrix element
//   for element, the translation in COLUMN 3.
// A matrix made by one pair is not meant for the other.

#include <itkMatrix.h>
#include <itkSmartPointer.h>
#include <itkVector.h>
#include <vtkSmartPointer.h>

#include <Eigen/Core>
#include <utility>
#include <vector>

class vtkDataArray;
class vtkMatrix4x4;
class vtkTransform;

namespace itk {
template <typename TParametersValueType, unsigned int NInputDimensions, unsigned int NOutputDimensions>
class Transform;
template <typename TParametersValueType, unsigned int NDimensions>
class AffineTransform;
}  // namespace itk

namespace zorvane {

using ItkTransformPtr = itk::SmartPointer<itk::Transform<double, 3u, 3u>>;
using AffineTransformPtr = itk::SmartPointer<itk::AffineTransform<double, 3u>>;

//! 4x4 with the transform's 3x3 matrix in the upper-left block and its translation
//! in row 3. Throws std::invalid_argument unless the transform has exactly 12
//! parameters (affine-type transforms).
Eigen::MatrixXd itkTransformToEigen(ItkTransformPtr transform);

//! Affine transform with matrix m(0..2, 0..2) and translation m(3, 0..2); column 3
//! is not read. Inverse of itkTransformToEigen for affine transforms.
AffineTransformPtr eigen44ToItkTransform(const Eigen::Matrix<double, 4, 4>& m);

//! VTK's 4x4 matrix element for element (translation in column 3).
Eigen::Matrix<double, 4, 4, Eigen::RowMajor> vtkTransformToEigen(vtkSmartPointer<vtkTransform> transform);

//! A new vtkTransform holding m as its matrix.
vtkSmartPointer<vtkTransform> eigen44ToVtkTransform(const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>& m);

//! Affine transform with the given matrix and translation, centred at the origin.
AffineTransformPtr createTransform(const itk::Matrix<double, 3u, 3u>& matrix,
                                   const itk::Vector<double, 3u>& translation);

//! A new vtkTransform taking the given matrix.
vtkSmartPointer<vtkTransform> createMeshTransform(const vtkSmartPointer<vtkMatrix4x4>& matrix);

//! Running mean of the first component of every tuple; 0 for an empty array.
double mean(vtkSmartPointer<vtkDataArray> array);
//! Population standard deviation (divided by n) of the first component; NaN when empty.
double stddev(vtkSmartPointer<vtkDataArray> array);
//! Minimum and maximum of component 0.
std::vector<double> range(vtkSmartPointer<vtkDataArray> array);

class EigenUtils {
 public:
  //! Mean and population standard deviation (divided by n) of one row. Throws
  //! std::invalid_argument "Invalid row index" for a row outside the matrix.
  static std::pair<double, double> compute_mean_and_stddev(const Eigen::MatrixXd& data, int row);
};

}  // namespace zorvane
