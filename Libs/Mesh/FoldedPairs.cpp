#include "Mesh/FoldedPairs.h"

#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>

namespace zorvane {

void markFoldedPairs(std::vector<bool>& flags, const Eigen::MatrixXd& reference,
                     const std::vector<Eigen::MatrixXd>& sets) {
  if (reference.cols() != 3) {
    return;
  }
  Eigen::Index count = std::min(static_cast<Eigen::Index>(flags.size()), reference.rows());
  for (const Eigen::MatrixXd& set : sets) {
    if (set.cols() != 3) {
      return;
    }
    count = std::min(count, set.rows());
  }
  if (count < 2) {
    return;
  }

  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataTypeToDouble();
  points->SetNumberOfPoints(reference.rows());
  for (Eigen::Index i = 0; i < reference.rows(); i++) {
    points->SetPoint(i, reference(i, 0), reference(i, 1), reference(i, 2));
  }
  auto data = vtkSmartPointer<vtkPolyData>::New();
  data->SetPoints(points);
  auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
  locator->SetDataSet(data);
  locator->BuildLocator();

  // The seven nearest points of a point, itself among them.
  const int neighbours = static_cast<int>(std::min<Eigen::Index>(7, reference.rows()));
  auto ids = vtkSmartPointer<vtkIdList>::New();
  std::vector<Eigen::Index> folded;
  for (Eigen::Index i = 0; i < count; i++) {
    if (!flags[static_cast<size_t>(i)]) {
      continue;
    }
    const double p[3] = {reference(i, 0), reference(i, 1), reference(i, 2)};
    locator->FindClosestNPoints(neighbours, p, ids);
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); k++) {
      const Eigen::Index j = ids->GetId(k);
      if (j == i || j >= count || !flags[static_cast<size_t>(j)]) {
        continue;
      }
      const Eigen::RowVector3d along = reference.row(j) - reference.row(i);
      for (const Eigen::MatrixXd& set : sets) {
        const Eigen::RowVector3d v = set.row(j) - set.row(i);
        // Two points that coincide in a set say nothing about their order there.
        if (v.squaredNorm() > 0.0 && v.dot(along) <= 0.0) {
          folded.push_back(i);
          folded.push_back(j);
          break;
        }
      }
    }
  }
  for (Eigen::Index i : folded) {
    flags[static_cast<size_t>(i)] = false;
  }
}

}  // namespace zorvane
