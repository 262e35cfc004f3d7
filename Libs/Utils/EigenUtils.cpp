/*
 * Moves 3-D transforms between ITK, VTK and Eigen by copying their numbers, and computes
 * statistics over a data array or a matrix row. The ITK pair goes through a flat list of 12
 * parameters with one index rule, i to (i / 3, i % 3), used in both directions, so a change to one
 * side must be made to the other. The VTK pair carries all 16 elements. Nothing is kept between
 * calls.
 */
#include "Utils/EigenUtils.h"

#include <itkAffineTransform.h>
#include <vtkDataArray.h>
#include <vtkMatrix4x4.h>
#include <vtkTransform.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace zorvane {

Eigen::MatrixXd itkTransformToEigen(ItkTransformPtr transform) {
  const auto& p = transform->GetParameters();
  // Counts parameters rather than testing the type: a rigid transform with 6 would leave the loop
  // reading past its end.
  if (p.size() != 12) {
    throw std::invalid_argument("itk transform is of incorrect dimensions (" + std::to_string(p.size()) + ")");
  }
  // ITK orders affine parameters as the nine matrix values row by row, then the
  // translation: parameter i lands at (i / 3, i % 3), the translation in row 3.
  Eigen::MatrixXd m = Eigen::MatrixXd::Identity(4, 4);
  for (unsigned i = 0; i < 12; i++) {
    // i = 5 fills (1, 2); i = 10 fills (3, 1), the y translation.
    m(i / 3, i % 3) = p[i];
  }
  return m;
}

AffineTransformPtr eigen44ToItkTransform(const Eigen::Matrix<double, 4, 4>& m) {
  auto transform = itk::AffineTransform<double, 3u>::New();
  itk::AffineTransform<double, 3u>::ParametersType p(12);
  for (unsigned i = 0; i < 12; i++) {
    p[i] = m(i / 3, i % 3);
  }
  transform->SetParameters(p);
  return transform;
}

Eigen::Matrix<double, 4, 4, Eigen::RowMajor> vtkTransformToEigen(vtkSmartPointer<vtkTransform> transform) {
  Eigen::Matrix<double, 4, 4, Eigen::RowMajor> m = Eigen::Matrix<double, 4, 4, Eigen::RowMajor>::Identity();
  // Applies pending changes of the transform before its matrix is read.
  transform->Update();
  vtkMatrix4x4* vm = transform->GetMatrix();
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++) {
      m(r, c) = vm->GetElement(r, c);
    }
  }
  return m;
}

vtkSmartPointer<vtkTransform> eigen44ToVtkTransform(const Eigen::Matrix<double, 4, 4, Eigen::RowMajor>& m) {
  auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
  matrix->DeepCopy(m.data());  // row-major storage is VTK's element order
  auto transform = vtkSmartPointer<vtkTransform>::New();
  transform->SetMatrix(matrix);
  return transform;
}

AffineTransformPtr createTransform(const itk::Matrix<double, 3u, 3u>& matrix,
                                   const itk::Vector<double, 3u>& translation) {
  auto transform = itk::AffineTransform<double, 3u>::New();
  transform->SetMatrix(matrix);
  transform->SetTranslation(translation);
  return transform;
}

vtkSmartPointer<vtkTransform> createMeshTransform(const vtkSmartPointer<vtkMatrix4x4>& matrix) {
  auto transform = vtkSmartPointer<vtkTransform>::New();
  transform->SetMatrix(matrix);
  return transform;
}

double mean(vtkSmartPointer<vtkDataArray> array) {
  const vtkIdType n = array->GetNumberOfTuples();
  // Without this the read of tuple 0 would go past the end of an empty array.
  if (n == 0) {
    return 0.0;
  }
  // running form: stays accurate for long arrays of large values
  double m = array->GetTuple1(0);
  for (vtkIdType i = 1; i < n; i++) {
    // For 2, 4, 9 the mean goes 2, 3, 5.
    m += (array->GetTuple1(i) - m) / static_cast<double>(i + 1);
  }
  return m;
}

double stddev(vtkSmartPointer<vtkDataArray> array) {
  const double m = mean(array);
  const vtkIdType n = array->GetNumberOfTuples();
  double sum = 0.0;
  for (vtkIdType i = 0; i < n; i++) {
    const double d = array->GetTuple1(i) - m;
    sum += d * d;
  }
  // With 2, 4, 9 the squares 9, 1 and 16 give sqrt(26 / 3), about 2.94.
  return std::sqrt(sum / static_cast<double>(n));
}

std::vector<double> range(vtkSmartPointer<vtkDataArray> array) {
  double r[2];
  array->GetRange(r, 0);
  return {r[0], r[1]};
}

std::pair<double, double> EigenUtils::compute_mean_and_stddev(const Eigen::MatrixXd& data, int row) {
  // Eigen checks a row index only by an assertion, which NDEBUG builds drop.
  if (row < 0 || row >= data.rows()) {
    throw std::invalid_argument("Invalid row index");
  }
  const Eigen::RowVectorXd x = data.row(row);
  const double n = static_cast<double>(x.size());
  const double m = x.sum() / n;
  // A row without columns divides 0 by 0, so both results are NaN.
  const double deviation = std::sqrt((x.array() - m).square().sum() / n);
  return {m, deviation};
}

}  // namespace zorvane
