#pragma once

// The compute-bound reference that whole-run figures are set beside: 200 symmetric
// eigendecompositions (LAPACK's dsyev, eigenvalues and eigenvectors) of 160 x 160
// matrices. Run in one process it gives the machine's single-core speed at the time; run
// in n processes at once that share the 200 it gives what n cores of the machine allow
// at the time (n separate processes share nothing but the machine). LAPACK is loaded
// at run time (liblapack.so.3, which the numerical Python packages bring), so that
// nothing links it.

namespace zorvane::bench {

struct ReferenceTime {
  double wall = 0.0;  //!< seconds until every process has finished
  double cpu = 0.0;   //!< processor seconds of all the processes (user + system)
};

//! The 200 decompositions shared by `processes` processes started at once (the first
//! ones take one more when 200 does not divide). Throws std::runtime_error when LAPACK
//! cannot be loaded or a process fails.
ReferenceTime lapackReference(int processes = 1);

//! The one-process wall time over the `processes`-process wall time, the median of
//! `repetitions` pairs.
double lapackReferenceSpeedup(int processes = 8, int repetitions = 3);

}  // namespace zorvane::bench
