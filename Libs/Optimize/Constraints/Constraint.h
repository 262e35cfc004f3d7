#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <utility>
#include <vector>

namespace zorvane {

//! A region that the particles of one domain must stay in.
//!
//! Sign convention of every constraint: constraintEval(p) is positive on the forbidden
//! side and grows with the depth of the violation, zero on the border and negative on
//! the allowed side; constraintGradient(p) is its gradient.
//!
//! Each constraint carries one augmented-Lagrangian multiplier ("mu") per particle of
//! its domain. The owning Constraints set hands out the list (a list of zeros whenever
//! the particles are split) and the optimizer reads it through lagragianGradient and
//! revises it through updateMu after every particle move.
//!
//! Constraints are held by value and never deleted through this class, so the
//! destructor is protected and not virtual.
class Constraint {
 public:
  virtual bool isViolated(const Eigen::Vector3d& p) const = 0;
  //! Writes a description to standard output.
  virtual void print() const = 0;
  virtual Eigen::Vector3d constraintGradient(const Eigen::Vector3d& p) const = 0;
  virtual double constraintEval(const Eigen::Vector3d& p) const = 0;

  //! Gradient of the augmented-Lagrangian term of particle `index` at p with penalty
  //! factor C: with m = mu[index] - C * constraintEval(p), zero when m > 0, otherwise
  //! -m * constraintGradient(p). Throws std::out_of_range when index is not below the
  //! length of the multiplier list.
  Eigen::Vector3d lagragianGradient(const Eigen::Vector3d& p, double C, size_t index) const;

  //! Revises the multiplier of particle `index` after it moved to p:
  //! mu[index] = min(0, mu[index] - C * constraintEval(p)), the standard update for the
  //! penalty term above. A particle held at depth t behind the border collects a
  //! growing correction (mu falls by C * t per call); back on the allowed side mu
  //! climbs back to 0 and the correction vanishes. A value that is not a number
  //! leaves mu at 0. Throws std::out_of_range like lagragianGradient.
  void updateMu(const Eigen::Vector3d& p, double C, size_t index);

  const std::vector<double>& getMus() const { return mus_; }
  void setMus(std::vector<double> mus) { mus_ = std::move(mus); }

 protected:
  Constraint() = default;
  Constraint(const Constraint&) = default;
  Constraint& operator=(const Constraint&) = default;
  Constraint(Constraint&&) = default;
  Constraint& operator=(Constraint&&) = default;
  ~Constraint() = default;

 private:
  std::vector<double> mus_;
};

}  // namespace zorvane
