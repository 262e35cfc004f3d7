/*
 * Measures, particle by particle, how far surface normals differ between shapes. Normals are first
 * sampled from one mesh per matrix column, then reduced to a single angle in degrees per particle,
 * and these angles are finally compared with a limit to give a flag. The three steps share no
 * state: each takes the previous result as an argument, so the normals must keep the row and
 * column layout of the particles.
 */
#include "Particles/ParticleNormalEvaluation.h"

#include <cmath>
#include <stdexcept>

#include "MeshWrapper/VtkMeshWrapper.h"
#include "Utils/Utils.h"

namespace zorvane {

Eigen::MatrixXd ParticleNormalEvaluation::compute_particle_normals(
    const Eigen::MatrixXd& particles, std::vector<std::shared_ptr<VtkMeshWrapper>> meshes) {
  Eigen::MatrixXd normals = Eigen::MatrixXd::Zero(particles.rows(), particles.cols());
  const int P = static_cast<int>(particles.rows() / 3);
  const int N = static_cast<int>(particles.cols());
  // Column j is paired with mesh j by position alone, so the meshes must come in column order.
  if (static_cast<size_t>(N) != meshes.size()) {
    throw std::runtime_error("Number of shapes do not match");
  }
  for (int p = 0; p < P; p++) {
    for (int j = 0; j < N; j++) {
      VtkMeshWrapper::PointType point;
      for (int k = 0; k < 3; k++) point[k] = particles(3 * p + k, j);
      // Index -1: no particle, so the wrapper's per-particle caches are not touched.
      const auto normal = meshes[static_cast<size_t>(j)]->SampleNormalAtPoint(point, -1);
      for (int k = 0; k < 3; k++) normals(3 * p + k, j) = static_cast<double>(normal[k]);
    }
  }
  return normals;
}

std::vector<double> ParticleNormalEvaluation::evaluate_particle_normals(const Eigen::MatrixXd& particles,
                                                                        const Eigen::MatrixXd& normals) {
  const int P = static_cast<int>(particles.rows() / 3);
  const int N = static_cast<int>(particles.cols());
  if (normals.rows() < 3 * static_cast<Eigen::Index>(P) || normals.cols() < N) {
    throw std::invalid_argument("Normal matrix is smaller than the particle matrix");
  }
  std::vector<double> angles(static_cast<size_t>(P));
  // Both buffers are overwritten in full for every particle, so no angle carries over to the next.
  std::vector<double> thetas(static_cast<size_t>(N));
  std::vector<double> phis(static_cast<size_t>(N));
  for (int p = 0; p < P; p++) {
    for (int j = 0; j < N; j++) {
      const double xyz[3] = {normals(3 * p, j), normals(3 * p + 1, j), normals(3 * p + 2, j)};
      double spherical[3];
      Utils::cartesian2spherical(xyz, spherical);
      thetas[static_cast<size_t>(j)] = spherical[1];
      phis[static_cast<size_t>(j)] = spherical[2];
    }
    // The mean direction comes from the averaged angles, not from the averaged vectors.
    const double mean_spherical[3] = {1.0, Utils::averageThetaArc(thetas), Utils::averageThetaArc(phis)};
    double mean[3];
    Utils::spherical2cartesian(mean_spherical, mean);

    // The mean direction has length 1, so each product is the cosine between it and a normal of
    // length 1. Normals (1, 0, 0) and (0, 1, 0) average to an azimuth of 45 degrees, both cosines
    // are 0.7071 and the angle becomes 45.
    double sum = 0.0;
    for (int j = 0; j < N; j++) {
      sum += mean[0] * normals(3 * p, j) + mean[1] * normals(3 * p + 1, j) + mean[2] * normals(3 * p + 2, j);
    }
    double cosine = sum / static_cast<double>(N);
    // Sampled normals can be a little longer than 1; a NaN (no shapes) stays NaN.
    if (cosine > 1.0) {
      cosine = 1.0;
    } else if (cosine < -1.0) {
      cosine = -1.0;
    }
    angles[static_cast<size_t>(p)] = std::acos(cosine) * 57.29577951308232;
  }
  return angles;
}

std::vector<bool> ParticleNormalEvaluation::threshold_particle_normals(std::vector<double> angles,
                                                                       double max_angle_degrees) {
  std::vector<bool> good(angles.size());
  for (size_t i = 0; i < angles.size(); i++) {
    good[i] = max_angle_degrees > angles[i];
  }
  return good;
}

}  // namespace zorvane
