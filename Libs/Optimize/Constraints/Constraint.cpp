#include "Optimize/Constraints/Constraint.h"

namespace zorvane {

Eigen::Vector3d Constraint::lagragianGradient(const Eigen::Vector3d& p, double C, size_t index) const {
  const double m = mus_.at(index) - constraintEval(p) * C;
  if (m > 0) {
    return Eigen::Vector3d::Zero();
  }
  // m <= 0, or not a number: the penalty pulls back along the gradient (asked for
  // only here, as it costs a surface lookup for the free-form constraint).
  return -m * constraintGradient(p);
}

void Constraint::updateMu(const Eigen::Vector3d& p, double C, size_t index) {
  double& mu = mus_.at(index);
  const double m = mu - C * constraintEval(p);
  mu = m < 0.0 ? m : 0.0;
}

}  // namespace zorvane
