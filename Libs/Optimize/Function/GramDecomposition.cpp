#include "Optimize/Function/GramDecomposition.h"

#include <Eigen/Eigenvalues>
#include <stdexcept>

#include "Common/Logging.h"

namespace zorvane {

void DecomposeGram(const Eigen::MatrixXd& G, Eigen::MatrixXd& U, Eigen::VectorXd& W, bool& reported) {
  const Eigen::Index n = G.rows();
  if (!G.allFinite()) {
    throw std::runtime_error("The covariance of the shapes holds values that are not finite: the particle positions "
                             "are no longer finite numbers");
  }
  const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(G, Eigen::ComputeEigenvectors);
  if (solver.info() != Eigen::Success) {
    if (!reported) {
      reported = true;
      ZV_LOG_WARNING("The covariance of the {} shapes could not be decomposed; the correspondence term uses its "
                     "minimum variance alone until it can",
                     n);
    }
    U = Eigen::MatrixXd::Identity(n, n);
    W = Eigen::VectorXd::Zero(n);
    return;
  }
  // The solver orders the eigenvalues increasingly; the terms read them largest first.
  U = solver.eigenvectors().rowwise().reverse();
  W = solver.eigenvalues().reverse().cwiseAbs();
}

}  // namespace zorvane
