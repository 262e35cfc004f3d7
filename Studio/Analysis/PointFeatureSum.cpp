/*
 * Sums one feature over the shapes and keeps the result until the feature, the count or a stored
 * value vector changes.
 */
#include "Analysis/PointFeatureSum.h"

#include "Analyze/DisplayMode.h"
#include "Analyze/Shape.h"

namespace zorvane {

bool PointFeatureSum::sum(const std::vector<std::shared_ptr<Shape>>& shapes, const std::string& feature,
                          Eigen::Index count, Eigen::VectorXf& sum) {
  std::vector<std::shared_ptr<const Eigen::VectorXf>> sources;
  sources.reserve(shapes.size());
  for (const auto& shape : shapes) {
    shape->load_feature(DisplayMode::Reconstructed, feature);
    sources.push_back(shape->get_shared_point_features(feature));
  }
  // Equal pointers mean the same stored values, so no entries are compared. A failed sum is kept
  // too: asking again returns false without adding anything.
  if (feature != feature_ || count != count_ || sources != sources_) {
    valid_ = true;
    sum_ = Eigen::VectorXf::Zero(count);
    for (const auto& values : sources) {
      if (!values || values->size() != count) {
        valid_ = false;
      } else {
        sum_ += *values;
      }
    }
    feature_ = feature;
    count_ = count;
    sources_ = std::move(sources);
  }
  if (valid_) {
    sum = sum_;
  }
  return valid_;
}

}  // namespace zorvane
