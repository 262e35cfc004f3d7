#include "Mesh/FoldedPairs.h"

#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <algorithm>

namespace zorvane {

namespace {

//! A pair of neighbouring points that some sets hold turned over.
struct TurnedPair {
  Eigen::Index first = 0, second = 0;
  int sets = 0;          // how many sets turn it over
  double cosine = 1.0;   // the smallest cosine between its differences in a set and in the reference
};

}  // namespace

Eigen::Index sharedPointCount(const std::vector<bool>& flags, const Eigen::MatrixXd& reference,
                              const std::vector<Eigen::MatrixXd>& sets) {
  if (reference.cols() != 3) {
    return 0;
  }
  Eigen::Index count = std::min(static_cast<Eigen::Index>(flags.size()), reference.rows());
  for (const Eigen::MatrixXd& set : sets) {
    if (set.cols() != 3) {
      return 0;
    }
    count = std::min(count, set.rows());
  }
  return count;
}

FoldedPairs markFoldedPairs(std::vector<bool>& flags, const Eigen::MatrixXd& reference,
                            const std::vector<Eigen::MatrixXd>& sets, int neighbours) {
  FoldedPairs result;
  const Eigen::Index count = sharedPointCount(flags, reference, sets);
  if (count < 2) {
    return result;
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

  // The nearest points of a point, itself among them.
  const int nearest = static_cast<int>(std::min<Eigen::Index>(std::max(neighbours, 0) + 1, reference.rows()));
  auto ids = vtkSmartPointer<vtkIdList>::New();
  std::vector<TurnedPair> turned;
  int flagged = 0;
  for (Eigen::Index i = 0; i < count; i++) {
    if (!flags[static_cast<size_t>(i)]) {
      continue;
    }
    flagged++;
    const double p[3] = {reference(i, 0), reference(i, 1), reference(i, 2)};
    locator->FindClosestNPoints(nearest, p, ids);
    for (vtkIdType k = 0; k < ids->GetNumberOfIds(); k++) {
      const Eigen::Index j = ids->GetId(k);
      if (j == i || j >= count || !flags[static_cast<size_t>(j)]) {
        continue;
      }
      const Eigen::RowVector3d along = reference.row(j) - reference.row(i);
      TurnedPair pair{std::min(i, j), std::max(i, j)};
      for (const Eigen::MatrixXd& set : sets) {
        const Eigen::RowVector3d v = set.row(j) - set.row(i);
        // Two points that coincide in a set say nothing about their order there.
        if (v.squaredNorm() > 0.0 && v.dot(along) <= 0.0) {
          pair.sets++;
          const double lengths = v.norm() * along.norm();
          pair.cosine = std::min(pair.cosine, lengths > 0.0 ? v.dot(along) / lengths : -1.0);
        }
      }
      if (pair.sets > 0) {
        turned.push_back(pair);
      }
    }
  }

  // Each pair once (it is found from both of its points when each is among the other's
  // neighbours), in the order of the bound.
  std::sort(turned.begin(), turned.end(), [](const TurnedPair& a, const TurnedPair& b) {
    return a.first != b.first ? a.first < b.first : a.second < b.second;
  });
  turned.erase(std::unique(turned.begin(), turned.end(),
                           [](const TurnedPair& a, const TurnedPair& b) {
                             return a.first == b.first && a.second == b.second;
                           }),
               turned.end());
  std::stable_sort(turned.begin(), turned.end(), [](const TurnedPair& a, const TurnedPair& b) {
    return a.sets != b.sets ? a.sets > b.sets : a.cosine < b.cosine;
  });

  result.pairs = static_cast<int>(turned.size());
  const int bound = flagged / 2;
  for (const TurnedPair& pair : turned) {
    const int marks = static_cast<int>(flags[static_cast<size_t>(pair.first)]) +
                      static_cast<int>(flags[static_cast<size_t>(pair.second)]);
    if (result.dropped + marks > bound) {
      result.kept++;
      continue;
    }
    flags[static_cast<size_t>(pair.first)] = false;
    flags[static_cast<size_t>(pair.second)] = false;
    result.dropped += marks;
  }
  return result;
}

}  // namespace zorvane
