// Transform converters between ITK, VTK and Eigen, and the statistics helpers.

#include <gtest/gtest.h>
#include <vtkDoubleArray.h>
#include <vtkMatrix4x4.h>
#include <vtkTransform.h>

#include <cmath>

#include <itkAffineTransform.h>
#include <itkEuler3DTransform.h>

#include "Utils/EigenUtils.h"

using namespace zorvane;

TEST(EigenUtils, ItkTransformRoundTrip) {
  itk::Matrix<double, 3u, 3u> a;
  // With 10 in place of 9 the determinant is -3 instead of 0, so the matrix is invertible. The
  // values all differ, so a transposed copy would show.
  const double values[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
  for (unsigned r = 0; r < 3; r++)
    for (unsigned c = 0; c < 3; c++) a[r][c] = values[r][c];
  itk::Vector<double, 3u> t;
  t[0] = 11;
  t[1] = 12;
  t[2] = 13;
  const AffineTransformPtr transform = createTransform(a, t);

  // The linear part keeps ITK's row and column order although the translation sits in the last
  // row, so the result cannot multiply a column point as it stands.
  const Eigen::MatrixXd m = itkTransformToEigen(transform.GetPointer());
  ASSERT_EQ(m.rows(), 4);
  ASSERT_EQ(m.cols(), 4);
  for (unsigned r = 0; r < 3; r++)
    for (unsigned c = 0; c < 3; c++) EXPECT_EQ(m(r, c), values[r][c]);
  // translation in row 3, column 3 is (0, 0, 0, 1)
  EXPECT_EQ(m(3, 0), 11);
  EXPECT_EQ(m(3, 1), 12);
  EXPECT_EQ(m(3, 2), 13);
  EXPECT_EQ(m(0, 3), 0);
  EXPECT_EQ(m(1, 3), 0);
  EXPECT_EQ(m(2, 3), 0);
  EXPECT_EQ(m(3, 3), 1);

  // Assigning to a fixed 4 x 4 type needs matching sizes, which the assertions above have
  // established.
  const Eigen::Matrix<double, 4, 4> fixed = m;
  const AffineTransformPtr back = eigen44ToItkTransform(fixed);
  EXPECT_EQ(back->GetMatrix(), a);
  EXPECT_EQ(back->GetTranslation(), t);
  itk::Point<double, 3u> p;
  p.Fill(1.0);
  // Also covers the offset ITK derives from matrix, translation and centre, which the two checks
  // above do not compare.
  EXPECT_EQ(back->TransformPoint(p), transform->TransformPoint(p));

  // a rigid (6-parameter) transform is refused
  auto euler = itk::Euler3DTransform<double>::New();
  try {
    itkTransformToEigen(euler.GetPointer());
    // `FAIL` returns from the test and throws nothing, so the catch below cannot swallow it.
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "itk transform is of incorrect dimensions (6)");
  }
}

TEST(EigenUtils, VtkTransformRoundTrip) {
  auto translation = vtkSmartPointer<vtkTransform>::New();
  translation->Translate(1, 2, 3);
  // Here the translation is in the last column, unlike in the ITK conversion.
  const auto m = vtkTransformToEigen(translation);
  EXPECT_EQ(m(0, 3), 1);
  EXPECT_EQ(m(1, 3), 2);
  EXPECT_EQ(m(2, 3), 3);
  EXPECT_EQ(m(3, 3), 1);
  EXPECT_EQ(m(3, 0), 0);

  Eigen::Matrix<double, 4, 4, Eigen::RowMajor> r;
  // Maps (x, y, z) to (5 - y, 6 + x, 7 + 2z), so the point (1, 0, 0) below becomes (5, 7, 7).
  r << 0, -1, 0, 5, 1, 0, 0, 6, 0, 0, 2, 7, 0, 0, 0, 1;
  const auto transform = eigen44ToVtkTransform(r);
  EXPECT_EQ(vtkTransformToEigen(transform), r);
  double out[3];
  transform->TransformPoint(std::array<double, 3>{1, 0, 0}.data(), out);
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 7);
  EXPECT_EQ(out[2], 7);

  auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
  // A new `vtkMatrix4x4` is the identity, so this adds only a shift of 4 along x.
  matrix->SetElement(0, 3, 4.0);
  EXPECT_EQ(vtkTransformToEigen(createMeshTransform(matrix))(0, 3), 4.0);
}

TEST(EigenUtils, Statistics) {
  auto empty = vtkSmartPointer<vtkDoubleArray>::New();
  EXPECT_EQ(mean(empty), 0.0);
  // NaN is unequal even to itself, so `EXPECT_EQ` could not check it.
  EXPECT_TRUE(std::isnan(stddev(empty)));

  auto values = vtkSmartPointer<vtkDoubleArray>::New();
  for (double v : {1.0, 2.0, 3.0, 4.0}) values->InsertNextValue(v);
  EXPECT_DOUBLE_EQ(mean(values), 2.5);
  // The squared deviations 2.25, 0.25, 0.25 and 2.25 add up to 5, divided by 4 values; dividing by
  // 3 would give 5/3.
  EXPECT_DOUBLE_EQ(stddev(values), std::sqrt(1.25));  // population deviation
  EXPECT_EQ(range(values), (std::vector<double>{1.0, 4.0}));

  Eigen::MatrixXd data(2, 4);
  data << 1, 2, 3, 4, 5, 5, 5, 5;
  // The index picks a row; the other row would give mean 5 and deviation 0.
  const auto first = EigenUtils::compute_mean_and_stddev(data, 0);
  EXPECT_DOUBLE_EQ(first.first, 2.5);
  EXPECT_DOUBLE_EQ(first.second, std::sqrt(1.25));
  Eigen::MatrixXd single(1, 1);
  single << 5;
  // A single value has deviation 0, where a division by n - 1 would be 0/0.
  EXPECT_EQ(EigenUtils::compute_mean_and_stddev(single, 0), std::make_pair(5.0, 0.0));
  // These indices lie just outside the valid rows 0 and 1, one on each side.
  for (int row : {-1, 2}) {
    try {
      EigenUtils::compute_mean_and_stddev(data, row);
      FAIL() << row;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Invalid row index");
    }
  }
}
