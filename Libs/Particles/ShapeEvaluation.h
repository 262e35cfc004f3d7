#pragma once

#include <Eigen/Core>
#include <functional>
#include <string>
#include <vector>

namespace zorvane {

class ParticleSystemEvaluation;

//! One reconstructed or sampled shape with its error, paired with a training shape.
struct Reconstruction {
  //! The shape's error; orders the records.
  double distance = 0.0;
  //! Column of the training shape the record is paired with.
  int shapeIndex = 0;
  //! P x 3: row p = x, y, z of particle p.
  Eigen::MatrixXd particles;
};

//! Quality of the shape model that a particle system spans, as a function of the
//! number of modes m kept:
//! - compactness: the fraction of the total variance captured by the first m modes;
//! - generalization: mean per-particle distance of every shape to its reconstruction
//!   by a model built without it (leave one out);
//! - specificity: mean per-particle distance of 1000 model samples to their nearest
//!   training shape.
//! The distance between two shapes is the sum over particles of the Euclidean
//! distances of corresponding particles. A curve has N - 1 entries, entry m - 1 for
//! m modes (empty below two shapes); the single-value forms return exactly that entry
//! and accept 1 <= nModes <= N - 1, throwing std::invalid_argument "Invalid mode of
//! variation specified" otherwise before anything is computed or written.
//! With two or more shapes every operation throws std::invalid_argument, naming the
//! shape and the particle, when a value is not finite or beyond maxParticleCoordinate
//! (Utils/ParticleCoordinates.h): no measure is then infinite or undefined.
//! The progress callback (may be empty) gets a fraction in [0, 1) on the calling thread.
//! Results do not depend on the number of threads; the samplers are seeded with 42,
//! so specificity is the same on every call.
class ShapeEvaluation {
 public:
  //! With a non-empty saveTo the whole curve is written to that file (Eigen's text
  //! layout, one value per line, no final line break). Both compactness forms throw
  //! std::invalid_argument for two or more shapes that do not vary at all (zero total
  //! variance, of which no share can be given).
  static double ComputeCompactness(const ParticleSystemEvaluation& particleSystem, int nModes,
                                   const std::string& saveTo);
  //! With a non-empty saveTo the N reconstructions go to the folder saveTo
  //! (SaveReconstructions); the system must carry a path for every shape.
  static double ComputeGeneralization(const ParticleSystemEvaluation& particleSystem, int nModes,
                                      const std::string& saveTo);
  //! With a non-empty saveTo the 1000 samples go to the folder saveTo
  //! (SaveReconstructions); the system must carry a path for every shape.
  static double ComputeSpecificity(const ParticleSystemEvaluation& particleSystem, int nModes,
                                   const std::string& saveTo);

  static Eigen::VectorXd ComputeFullCompactness(const ParticleSystemEvaluation& particleSystem,
                                                std::function<void(float)> progress_callback = nullptr);
  static Eigen::VectorXd ComputeFullGeneralization(const ParticleSystemEvaluation& particleSystem,
                                                   std::function<void(float)> progress_callback = nullptr);
  static Eigen::VectorXd ComputeFullSpecificity(const ParticleSystemEvaluation& particleSystem,
                                                std::function<void(float)> progress_callback = nullptr);
};

//! Sorts the records by distance (smallest first) and writes, per record i of n, the
//! files saveTo/<q>perc.particles (its particles) and saveTo/<q>perc.xml (a point-file
//! list pairing the training shape, group 1, with the record, group 2), where q is 100
//! for the last record and floor(i / n * 100) otherwise. Records of one percentile
//! overwrite each other: the largest error of each percentile remains. The folder is
//! not created. Throws std::invalid_argument "Unable to save reconstructions: the
//! particle system lacks file paths" (before writing) when a record's shape has no
//! path, std::runtime_error "Unable to open file: " + path when a file cannot be
//! created and "Unable to write file: " + path when writing it fails.
void SaveReconstructions(std::vector<Reconstruction>& reconstructions, const std::vector<std::string>& paths,
                         const std::string& saveTo);

}  // namespace zorvane
