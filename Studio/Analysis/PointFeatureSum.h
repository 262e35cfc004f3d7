#pragma once

#include <Eigen/Core>

#include <memory>
#include <string>
#include <vector>

namespace zorvane {

class Shape;

//! The sum over shapes of one per-particle feature, as the mean shape averages it on
//! every analysis redraw. The sum is kept with the stored value vectors it was made
//! from; a shape's values are immutable once stored (storing new ones replaces the
//! vector), so while every shape still holds the same vectors the kept sum is the sum.
//! Holding the vectors keeps them alive, so a new vector can never reuse an old
//! address. For the GUI thread only.
class PointFeatureSum {
 public:
  //! Loads `feature` on each shape's reconstructed surface and sums the shapes' values
  //! into `sum` (`count` entries); false, with `sum` undefined, when a shape's values are
  //! not exactly `count` long.
  bool sum(const std::vector<std::shared_ptr<Shape>>& shapes, const std::string& feature, Eigen::Index count,
           Eigen::VectorXf& sum);

 private:
  std::string feature_;
  Eigen::Index count_ = -1;
  std::vector<std::shared_ptr<const Eigen::VectorXf>> sources_;
  Eigen::VectorXf sum_;
  bool valid_ = false;
};

}  // namespace zorvane
