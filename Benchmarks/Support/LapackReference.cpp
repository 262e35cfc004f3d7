/*
 * Times a fixed load of eigendecompositions split over forked processes. lapackReference loads
 * dsyev in the parent and forks; each child runs its share in decompose and reports back only
 * through its exit status, and the parent collects processor time as it reaps them.
 * lapackReferenceSpeedup runs this in pairs, one process against several, and takes the median
 * ratio.
 */
#include "LapackReference.h"

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <random>
#include <stdexcept>
#include <vector>

namespace zorvane::bench {

namespace {

constexpr int kDecompositions = 200;
constexpr int kSize = 160;

using Dsyev = void (*)(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                       double* work, const int* lwork, int* info);

Dsyev loadDsyev() {
  // Loaded once per process; a load that throws leaves the static unset, so the next call tries
  // again.
  static Dsyev dsyev = [] {
    // An optimised LAPACK would start threads of its own: one per process here.
    setenv("OPENBLAS_NUM_THREADS", "1", 0);
    setenv("OMP_NUM_THREADS", "1", 0);
    void* library = dlopen("liblapack.so.3", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      throw std::runtime_error("the reference needs LAPACK (liblapack.so.3), which cannot be loaded");
    }
    auto* symbol = reinterpret_cast<Dsyev>(dlsym(library, "dsyev_"));
    if (!symbol) {
      throw std::runtime_error("liblapack.so.3 has no dsyev_");
    }
    return symbol;
  }();
  return dsyev;
}

//! `count` decompositions of the same symmetric matrix (fixed seed); exits the process
//! with 1 when LAPACK reports a failure.
void decompose(Dsyev dsyev, int count) {
  std::mt19937 random(160);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> matrix(kSize * kSize);
  for (int r = 0; r < kSize; r++) {
    for (int c = 0; c <= r; c++) {
      matrix[r * kSize + c] = matrix[c * kSize + r] = value(random);
    }
  }
  const int n = kSize;
  std::vector<double> a(matrix.size()), w(kSize);
  int lwork = -1, info = 0;
  double optimal = 0.0;
  // With lwork at -1 dsyev decomposes nothing and only writes its preferred workspace size to
  // `optimal`.
  dsyev("V", "U", &n, a.data(), &n, w.data(), &optimal, &lwork, &info);
  lwork = static_cast<int>(optimal);
  // dsyev needs at least 3n - 1 values, 479 here; the floor of 480 covers that.
  std::vector<double> work(static_cast<size_t>(std::max(lwork, 3 * kSize)));
  lwork = static_cast<int>(work.size());
  for (int i = 0; i < count; i++) {
    // dsyev overwrites its input with the eigenvectors, so each round starts from a fresh copy.
    a = matrix;
    dsyev("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    if (info != 0) {
      // _exit skips the exit handlers and stream buffers inherited from the parent, which would
      // otherwise run or flush twice.
      _exit(1);
    }
  }
}

}  // namespace

ReferenceTime lapackReference(int processes) {
  // Loading before the clock starts and before any fork keeps it out of the timing and lets a
  // failure throw in the parent.
  const Dsyev dsyev = loadDsyev();
  processes = std::max(1, processes);
  std::vector<pid_t> children;
  const auto start = std::chrono::steady_clock::now();
  for (int p = 0; p < processes; p++) {
    // For 3 processes the shares are 67, 67 and 66.
    const int count = kDecompositions / processes + (p < kDecompositions % processes ? 1 : 0);
    const pid_t pid = fork();
    if (pid == 0) {
      decompose(dsyev, count);
      _exit(0);
    }
    if (pid < 0) {
      throw std::runtime_error("the reference could not start a process");
    }
    children.push_back(pid);
  }
  ReferenceTime time;
  bool failed = false;
  for (pid_t child : children) {
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    failed = failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0;
    time.cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  }
  time.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Checked after the loop, so that every child is reaped before the throw.
  if (failed) {
    throw std::runtime_error("a reference process failed");
  }
  return time;
}

double lapackReferenceSpeedup(int processes, int repetitions) {
  std::vector<double> speedups;
  for (int r = 0; r < std::max(1, repetitions); r++) {
    const double one = lapackReference(1).wall;
    speedups.push_back(one / lapackReference(processes).wall);
  }
  // Three pairs give index 1, the middle one; an even count gives the upper of the two middle
  // values.
  std::nth_element(speedups.begin(), speedups.begin() + static_cast<long>(speedups.size() / 2), speedups.end());
  return speedups[speedups.size() / 2];
}

}  // namespace zorvane::bench
