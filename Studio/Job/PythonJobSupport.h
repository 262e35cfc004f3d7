#pragma once

#include <Eigen/Core>

#include <functional>

namespace zorvane {

//! Runs the work of a Python job (on the Python worker's thread). The binding layer's
//! Python error passes through unchanged; any other std::exception (a result or an
//! argument that cannot be converted, for example) leaves as a Python TypeError with its
//! text, so the Python worker reports it like an error raised in Python and the job ends
//! the same way.
void run_python_job_body(const std::function<void()>& body);

//! The first column of a result matrix in single precision, one entry per row; empty
//! for a matrix without columns.
inline Eigen::VectorXf first_column(const Eigen::MatrixXd& matrix) {
  if (matrix.cols() == 0) {
    return Eigen::VectorXf();
  }
  return matrix.col(0).cast<float>();
}

}  // namespace zorvane
