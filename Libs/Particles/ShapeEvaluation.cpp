#include "Particles/ShapeEvaluation.h"

#include <tbb/blocked_range.h>

#include <Eigen/SVD>
#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

#include "Common/ParallelFor.h"
#include "Particles/MultiVariateNormalRandom.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Durable/AtomicSave.h"
#include "Utils/ParticleCoordinates.h"

namespace zorvane {

namespace {

using ProgressCallback = std::function<void(float)>;

constexpr int kSpecificitySamples = 1000;
// Samples are produced and matched in fixed blocks of this many columns, so that the
// arithmetic of every sample is the same whatever the number of threads.
constexpr int kSampleBlock = 20;

void report(const ProgressCallback& progress, int i, int n) {
  if (progress) {
    progress(static_cast<float>(i) / static_cast<float>(n));
  }
}

void checkModes(const ParticleSystemEvaluation& particleSystem, int nModes) {
  if (nModes < 1 || nModes >= particleSystem.N()) {
    throw std::invalid_argument("Invalid mode of variation specified");
  }
}

//! Refuses values the measures cannot square and sum (Utils/ParticleCoordinates.h):
//! they would end in infinite or undefined measures, or in the claim that the shapes do
//! not vary.
void checkValues(const ParticleSystemEvaluation& particleSystem) {
  const Eigen::MatrixXd& shapes = particleSystem.Particles();
  const std::int64_t bad = findUnusableParticleCoordinate(shapes.data(), shapes.size());
  if (bad >= 0) {
    const std::int64_t rows = shapes.rows();
    throw std::invalid_argument("Unable to evaluate the shape model: shape " + std::to_string(bad / rows) +
                                ", particle " + std::to_string(bad % rows / 3) + ": " +
                                unusableParticleCoordinateText(shapes.data()[bad]));
  }
}

void checkPaths(const ParticleSystemEvaluation& particleSystem, const std::string& saveTo) {
  if (!saveTo.empty() && particleSystem.Paths().size() < static_cast<size_t>(particleSystem.N())) {
    throw std::invalid_argument("Unable to save reconstructions: the particle system lacks file paths");
  }
}

Eigen::VectorXd meanOf(const Eigen::MatrixXd& shapes) {
  return shapes.rowwise().sum() / static_cast<double>(shapes.cols());
}

//! Sum over the P particles of the distances between corresponding particles.
double shapeDistance(const double* a, const double* b, Eigen::Index P) {
  double sum = 0.0;
  for (Eigen::Index p = 0; p < P; p++) {
    const double dx = a[3 * p] - b[3 * p];
    const double dy = a[3 * p + 1] - b[3 * p + 1];
    const double dz = a[3 * p + 2] - b[3 * p + 2];
    sum += std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  return sum;
}

//! shapeDistance, giving up (returning a value >= bound) once the partial sum reaches
//! `bound`: the terms are never negative, so such a shape cannot be nearer.
double shapeDistanceBelow(const double* a, const double* b, Eigen::Index P, double bound) {
  constexpr Eigen::Index kCheckEvery = 32;
  double sum = 0.0;
  for (Eigen::Index start = 0; start < P; start += kCheckEvery) {
    const Eigen::Index stop = std::min(P, start + kCheckEvery);
    for (Eigen::Index p = start; p < stop; p++) {
      const double dx = a[3 * p] - b[3 * p];
      const double dy = a[3 * p + 1] - b[3 * p + 1];
      const double dz = a[3 * p + 2] - b[3 * p + 2];
      sum += std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    if (sum >= bound) {
      return sum;
    }
  }
  return sum;
}

Eigen::MatrixXd asParticleRows(const Eigen::VectorXd& shape, Eigen::Index P) {
  using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;
  return Eigen::Map<const RowMajor>(shape.data(), P, 3);
}

// ---- compactness -------------------------------------------------------------

Eigen::VectorXd compactnessCurve(const Eigen::MatrixXd& shapes, const ProgressCallback& progress) {
  const Eigen::Index N = shapes.cols();
  if (N <= 1) {
    return Eigen::VectorXd();
  }
  const Eigen::MatrixXd centred = shapes.colwise() - meanOf(shapes);
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(centred);
  // The variance of mode j is S_j^2 / (N D); the scale cancels in the normalisation.
  const double scale = static_cast<double>(N) * static_cast<double>(shapes.rows());
  const Eigen::VectorXd variances = svd.singularValues().array().square() / scale;
  const Eigen::Index available = variances.size();
  // Shapes that do not vary have no share of a variance to give (0 / 0 everywhere);
  // identical shapes leave only the rounding of their mean, far below this bound.
  if (!(centred.norm() > 1e-12 * shapes.norm())) {
    throw std::invalid_argument("The shapes do not vary: compactness is undefined when the total variance is zero");
  }

  Eigen::VectorXd curve(N - 1);
  curve(0) = available > 0 ? variances(0) : 0.0;
  for (Eigen::Index i = 1; i < N - 1; i++) {
    report(progress, static_cast<int>(i), static_cast<int>(N));
    // With fewer rows than modes the curve stays at its last value.
    curve(i) = curve(i - 1) + (i < available ? variances(i) : 0.0);
  }
  return curve / variances.sum();
}

// ---- generalization ------------------------------------------------------------

//! Leaves shape t out, builds the model of the others and reconstructs shape t with
//! 1 .. maxModes modes: errors[k - 1] is the per-particle error with k modes. The
//! reconstruction grows one mode at a time, r_k = r_(k-1) + u_k u_k^T (y - mu), so
//! every mode count costs one projection; past the available modes it stays put.
//! `reconstruction`, when given, receives r_maxModes.
void leaveOneOut(const Eigen::MatrixXd& shapes, Eigen::Index t, int maxModes, std::vector<double>& errors,
                 Eigen::VectorXd* reconstruction) {
  const Eigen::Index N = shapes.cols();
  const Eigen::Index D = shapes.rows();
  const Eigen::Index P = D / 3;

  Eigen::MatrixXd training(D, N - 1);
  for (Eigen::Index j = 0, c = 0; j < N; j++) {
    if (j != t) training.col(c++) = shapes.col(j);
  }
  const Eigen::VectorXd mean = meanOf(training);
  training.colwise() -= mean;
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(training, Eigen::ComputeThinU);
  const Eigen::MatrixXd& U = svd.matrixU();

  const Eigen::VectorXd shape = shapes.col(t);
  const Eigen::VectorXd centred = shape - mean;
  Eigen::VectorXd rebuilt = mean;
  double error = shapeDistance(rebuilt.data(), shape.data(), P) / static_cast<double>(P);
  errors.assign(static_cast<size_t>(maxModes), 0.0);
  for (int k = 1; k <= maxModes; k++) {
    if (k <= U.cols()) {
      const double coefficient = U.col(k - 1).dot(centred);
      rebuilt += coefficient * U.col(k - 1);
      error = shapeDistance(rebuilt.data(), shape.data(), P) / static_cast<double>(P);
    }
    errors[static_cast<size_t>(k - 1)] = error;
  }
  if (reconstruction) {
    *reconstruction = rebuilt;
  }
}

// ---- specificity -----------------------------------------------------------------

//! The model of all shapes: mean, left singular vectors and singular values of the
//! centred shapes.
struct PopulationModel {
  Eigen::VectorXd mean;
  Eigen::MatrixXd U;
  Eigen::VectorXd S;
};

PopulationModel populationModel(const Eigen::MatrixXd& shapes) {
  PopulationModel model;
  model.mean = meanOf(shapes);
  const Eigen::MatrixXd centred = shapes.colwise() - model.mean;
  const Eigen::JacobiSVD<Eigen::MatrixXd> svd(centred, Eigen::ComputeThinU);
  model.U = svd.matrixU();
  model.S = svd.singularValues();
  return model;
}

//! Specificity with `modes` modes: 1000 samples of the model, each matched with its
//! nearest training shape (the lowest index on equal distances). The draws come first
//! and in order; the samples are then built and matched in parallel, in fixed blocks,
//! and the distances summed in sample order. `records`, when given, receives every
//! sample with its distance and nearest shape.
double specificity(const Eigen::MatrixXd& shapes, const PopulationModel& model, int modes,
                   std::vector<Reconstruction>* records) {
  const Eigen::Index N = shapes.cols();
  const Eigen::Index D = shapes.rows();
  const Eigen::Index P = D / 3;
  // With fewer rows than modes every available mode is used.
  const Eigen::Index k = std::min<Eigen::Index>(modes, model.S.size());

  // The covariance holds the singular values themselves, not their squares.
  Eigen::MatrixXd coefficients(k, kSpecificitySamples);
  if (k > 0) {
    const Eigen::MatrixXd covariance = model.S.head(k).asDiagonal();
    MultiVariateNormalRandom sampler(covariance);
    for (int j = 0; j < kSpecificitySamples; j++) {
      coefficients.col(j) = sampler();
    }
  }
  const Eigen::MatrixXd modesUsed = model.U.leftCols(k);

  std::vector<double> nearestDistance(kSpecificitySamples);
  if (records) {
    records->assign(kSpecificitySamples, Reconstruction());
  }
  const int blocks = (kSpecificitySamples + kSampleBlock - 1) / kSampleBlock;
  zorvane::parallelFor(tbb::blocked_range<int>(0, blocks, 1), [&](const tbb::blocked_range<int>& range) {
    for (int b = range.begin(); b < range.end(); b++) {
      const int first = b * kSampleBlock;
      const int count = std::min(kSampleBlock, kSpecificitySamples - first);
      Eigen::MatrixXd samples = modesUsed * coefficients.middleCols(first, count);
      samples.colwise() += model.mean;
      for (int s = 0; s < count; s++) {
        const double* sample = samples.col(s).data();
        double best = std::numeric_limits<double>::infinity();
        int bestShape = 0;
        for (Eigen::Index i = 0; i < N; i++) {
          const double d = shapeDistanceBelow(sample, shapes.col(i).data(), P, best);
          if (d < best) {
            best = d;
            bestShape = static_cast<int>(i);
          }
        }
        nearestDistance[static_cast<size_t>(first + s)] = best;
        if (records) {
          Reconstruction& record = (*records)[static_cast<size_t>(first + s)];
          record.distance = best;
          record.shapeIndex = bestShape;
          record.particles = asParticleRows(samples.col(s), P);
        }
      }
    }
  });

  double sum = 0.0;
  for (double d : nearestDistance) {
    sum += d;
  }
  return sum / kSpecificitySamples / static_cast<double>(P);
}

void writeFile(const std::string& path, const std::function<void(std::ostream&)>& write) {
  AtomicSave::writeStream(path, write, "Unable to open file: " + path, "Unable to write file: " + path, false);
}

}  // namespace

// ---- public operations -----------------------------------------------------------

double ShapeEvaluation::ComputeCompactness(const ParticleSystemEvaluation& particleSystem, int nModes,
                                           const std::string& saveTo) {
  checkModes(particleSystem, nModes);
  checkValues(particleSystem);
  const Eigen::VectorXd curve = compactnessCurve(particleSystem.Particles(), nullptr);
  if (!saveTo.empty()) {
    writeFile(saveTo, [&](std::ostream& out) { out << curve; });
  }
  return curve(nModes - 1);
}

Eigen::VectorXd ShapeEvaluation::ComputeFullCompactness(const ParticleSystemEvaluation& particleSystem,
                                                        std::function<void(float)> progress_callback) {
  if (particleSystem.N() >= 2) {
    checkValues(particleSystem);
  }
  return compactnessCurve(particleSystem.Particles(), progress_callback);
}

double ShapeEvaluation::ComputeGeneralization(const ParticleSystemEvaluation& particleSystem, int nModes,
                                              const std::string& saveTo) {
  checkModes(particleSystem, nModes);
  checkValues(particleSystem);
  checkPaths(particleSystem, saveTo);
  const Eigen::MatrixXd& shapes = particleSystem.Particles();
  const Eigen::Index N = shapes.cols();
  const Eigen::Index P = shapes.rows() / 3;

  std::vector<Reconstruction> records;
  std::vector<double> errors;
  Eigen::VectorXd rebuilt;
  double sum = 0.0;
  for (Eigen::Index t = 0; t < N; t++) {
    leaveOneOut(shapes, t, nModes, errors, saveTo.empty() ? nullptr : &rebuilt);
    const double error = errors.back();
    sum += error;
    if (!saveTo.empty()) {
      records.push_back({error, static_cast<int>(t), asParticleRows(rebuilt, P)});
    }
  }
  if (!saveTo.empty()) {
    SaveReconstructions(records, particleSystem.Paths(), saveTo);
  }
  return sum / static_cast<double>(N);
}

Eigen::VectorXd ShapeEvaluation::ComputeFullGeneralization(const ParticleSystemEvaluation& particleSystem,
                                                           std::function<void(float)> progress_callback) {
  const Eigen::MatrixXd& shapes = particleSystem.Particles();
  const Eigen::Index N = shapes.cols();
  if (N <= 1) {
    return Eigen::VectorXd();
  }
  checkValues(particleSystem);
  Eigen::VectorXd sums = Eigen::VectorXd::Zero(N - 1);
  std::vector<double> errors;
  for (Eigen::Index t = 0; t < N; t++) {
    report(progress_callback, static_cast<int>(t), static_cast<int>(N));
    leaveOneOut(shapes, t, static_cast<int>(N - 1), errors, nullptr);
    for (Eigen::Index k = 0; k < N - 1; k++) {
      sums(k) += errors[static_cast<size_t>(k)];
    }
  }
  return sums / static_cast<double>(N);
}

double ShapeEvaluation::ComputeSpecificity(const ParticleSystemEvaluation& particleSystem, int nModes,
                                           const std::string& saveTo) {
  checkModes(particleSystem, nModes);
  checkValues(particleSystem);
  checkPaths(particleSystem, saveTo);
  const Eigen::MatrixXd& shapes = particleSystem.Particles();
  const PopulationModel model = populationModel(shapes);
  std::vector<Reconstruction> records;
  const double value = specificity(shapes, model, nModes, saveTo.empty() ? nullptr : &records);
  if (!saveTo.empty()) {
    SaveReconstructions(records, particleSystem.Paths(), saveTo);
  }
  return value;
}

Eigen::VectorXd ShapeEvaluation::ComputeFullSpecificity(const ParticleSystemEvaluation& particleSystem,
                                                        std::function<void(float)> progress_callback) {
  const Eigen::MatrixXd& shapes = particleSystem.Particles();
  const Eigen::Index N = shapes.cols();
  if (N < 2) {
    return Eigen::VectorXd();
  }
  checkValues(particleSystem);
  const PopulationModel model = populationModel(shapes);
  // A count of modes beyond the model's (more shapes than coordinates) uses all of them,
  // as the last count within does: the same covariance and the same draws give the same
  // value, which is not computed again for each of the thousands of shapes beyond.
  const Eigen::Index distinct = std::max<Eigen::Index>(1, std::min<Eigen::Index>(N - 1, model.S.size()));
  Eigen::VectorXd curve(N - 1);
  for (Eigen::Index k = 1; k < N; k++) {
    report(progress_callback, static_cast<int>(k), static_cast<int>(N));
    curve(k - 1) = k <= distinct ? specificity(shapes, model, static_cast<int>(k), nullptr) : curve(distinct - 1);
  }
  return curve;
}

// ---- saving ------------------------------------------------------------------------

void SaveReconstructions(std::vector<Reconstruction>& reconstructions, const std::vector<std::string>& paths,
                         const std::string& saveTo) {
  for (const Reconstruction& record : reconstructions) {
    if (record.shapeIndex < 0 || static_cast<size_t>(record.shapeIndex) >= paths.size()) {
      throw std::invalid_argument("Unable to save reconstructions: the particle system lacks file paths");
    }
  }
  // Not-a-number errors sort last instead of breaking the ordering.
  std::stable_sort(reconstructions.begin(), reconstructions.end(),
                   [](const Reconstruction& a, const Reconstruction& b) {
                     return a.distance < b.distance || (!std::isnan(a.distance) && std::isnan(b.distance));
                   });
  const size_t n = reconstructions.size();
  auto percentileOf = [n](size_t i) {
    return i + 1 == n ? 100 : static_cast<int>(std::floor(static_cast<double>(i) / static_cast<double>(n) * 100.0));
  };
  for (size_t i = 0; i < n; i++) {
    const int percentile = percentileOf(i);
    // Records of one percentile are consecutive and each overwrites the files of the
    // one before: only the last of them is written, which leaves the same files.
    if (i + 1 < n && percentileOf(i + 1) == percentile) {
      continue;
    }
    const Reconstruction& record = reconstructions[i];
    const std::string base = saveTo + "/" + std::to_string(percentile) + "perc";
    const std::string particlePath = base + ".particles";
    const std::string pairingPath = base + ".xml";
    writeFile(particlePath, [&](std::ostream& out) { out << record.particles << "\n"; });
    writeFile(pairingPath, [&](std::ostream& out) {
      out << "<point_files>" << paths[static_cast<size_t>(record.shapeIndex)] << "\n"
          << particlePath << "</point_files>\n"
          << "<group_ids>1\n2</group_ids>";
    });
  }
}

}  // namespace zorvane
