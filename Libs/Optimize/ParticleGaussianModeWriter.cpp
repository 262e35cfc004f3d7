#include "Optimize/ParticleGaussianModeWriter.h"

#include <fmt/format.h>
#include <itkPoint.h>

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "Common/Logging.h"
#include "Common/ParallelFor.h"
#include "Particles/ParticleFile.h"
#include "Utils/PrincipalModes.h"

namespace zorvane {

namespace {

using PointList = std::vector<itk::Point<double, 3>>;

// The points of rows [begin, end) of a column vector x, three rows per point.
PointList slice(const vnl_vector<double>& x, unsigned int begin, unsigned int end) {
  PointList points;
  points.reserve((end - begin) / 3);
  for (unsigned int r = begin; r + 3 <= end; r += 3) {
    itk::Point<double, 3> p;
    p[0] = x.data_block()[r];
    p[1] = x.data_block()[r + 1];
    p[2] = x.data_block()[r + 2];
    points.push_back(p);
  }
  return points;
}

}  // namespace

template <unsigned int VDimension>
void ParticleGaussianModeWriter<VDimension>::Update() const {
  const vnl_matrix<double>& Y = *m_ShapeMatrix;
  const unsigned int M = Y.rows();
  const unsigned int N = Y.cols();
  const unsigned int dps = static_cast<unsigned int>(std::max(m_ShapeMatrix->GetDomainsPerShape(), 1));

  if (N < 2) {
    ZV_LOG_WARNING("Fewer than two shapes: only the mean shape is written");
  }
  if (N == 0) {
    return;
  }

  vnl_vector<double> mean(M, 0.0);
  for (unsigned int r = 0; r < M; ++r) {
    double sum = 0.0;
    for (unsigned int c = 0; c < N; ++c) {
      sum += Y.data_array()[r][c];
    }
    mean[r] = sum / N;
  }

  // Row range of each domain: the counts the shape matrix recorded when they describe
  // all of its rows, else equal parts.
  std::vector<unsigned int> begins(dps), ends(dps);
  const std::vector<uint64_t>& counts = m_ShapeMatrix->GetDomainParticleCounts();
  uint64_t recorded = 0;
  for (uint64_t c : counts) {
    recorded += 3 * c;
  }
  if (counts.size() == dps && recorded == M) {
    unsigned int start = 0;
    for (unsigned int i = 0; i < dps; ++i) {
      begins[i] = start;
      start += static_cast<unsigned int>(3 * counts[i]);
      ends[i] = start;
    }
  } else {
    const unsigned int f = M / dps;
    for (unsigned int i = 0; i < dps; ++i) {
      begins[i] = i * f;
      ends[i] = i * f + f;
    }
  }

  // No modes without at least two shapes, and never more modes than shapes. Only the
  // leading modes are computed: mode m is column modes - 1 - m, with its eigenvalue of
  // the shapes' covariance at the same index.
  const int modes = N < 2 ? 0 : std::clamp(m_NumberOfModes, 0, static_cast<int>(N));
  Eigen::MatrixXd E;
  Eigen::VectorXd eigenvalues;
  if (modes > 0) {
    Eigen::MatrixXd B(M, N);
    for (unsigned int r = 0; r < M; ++r) {
      for (unsigned int c = 0; c < N; ++c) {
        B(r, c) = Y.data_array()[r][c] - mean[r];
      }
    }
    if (ComputeLeadingPrincipalModes(B, modes, E, eigenvalues) != ModesOutcome::computed) {
      throw std::runtime_error("The modes of the " + std::to_string(N) +
                               " shapes could not be computed: their covariance could not be decomposed");
    }
  }

  // Every file's points first, then the files side by side: each save waits for its
  // file to reach the disk, and the waits overlap. A failure is reported as a serial
  // loop would report it: the first failing file in order.
  struct File {
    std::string name;
    PointList points;
  };
  std::vector<File> files;
  for (unsigned int i = 0; i < dps; ++i) {
    const std::string base = m_FilePrefix + fmt::format("domain{}", i);
    files.push_back({base + ".mean", slice(mean, begins[i], ends[i])});
    for (int m = 0; m < modes; ++m) {
      const Eigen::Index k = modes - 1 - m;
      const double s = std::sqrt(std::fabs(eigenvalues(k)));
      const vnl_vector<double> direction(E.col(k).data(), M);
      for (int l : {-3, -2, -1, 1, 2, 3}) {
        const vnl_vector<double> x = mean + static_cast<double>(l) * s * direction;
        files.push_back({base + fmt::format(".{}.{}.mode", l, m), slice(x, begins[i], ends[i])});
      }
    }
  }
  zorvane::rethrowFirstFailure(zorvane::parallelForEachIndex(files.size(), [&](size_t f) {
    particles::write_particles_from_vector(files[f].name, std::move(files[f].points));
  }));
}

template class ParticleGaussianModeWriter<3>;

}  // namespace zorvane
