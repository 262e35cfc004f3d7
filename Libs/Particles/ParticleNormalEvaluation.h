#pragma once

#include <Eigen/Core>
#include <memory>
#include <vector>

namespace zorvane {

class VtkMeshWrapper;

//! Scores every particle of a correspondence model by how well the surface normals at
//! its positions agree across the shapes: a particle on corresponding anatomy sees
//! similar normals everywhere. Particle and normal matrices have one column per shape
//! and rows 3p .. 3p + 2 for particle p; the particles lie in the meshes' frame.
class ParticleNormalEvaluation {
 public:
  //! The surface normal of mesh j at every particle of column j, as sampled (not
  //! renormalised); rows past 3P stay zero. Leaves the wrappers' particle caches
  //! alone. Throws std::runtime_error "Number of shapes do not match" when the
  //! number of meshes differs from the number of columns.
  static Eigen::MatrixXd compute_particle_normals(const Eigen::MatrixXd& particles,
                                                  std::vector<std::shared_ptr<VtkMeshWrapper>> meshes);

  //! Per particle, the arc cosine (degrees) of the mean cosine between the normals and
  //! their mean direction, the direction built from the circular means of the normals'
  //! polar and azimuth angles. Only the particle matrix's size is used. The mean cosine
  //! is clamped to [-1, 1] (slightly long sampled normals would give not-a-number);
  //! no shapes give not-a-number angles. Throws std::invalid_argument "Normal matrix is
  //! smaller than the particle matrix" when the normals have fewer than 3P rows or N columns.
  static std::vector<double> evaluate_particle_normals(const Eigen::MatrixXd& particles,
                                                       const Eigen::MatrixXd& normals);

  //! True where max_angle_degrees > angle (strictly); not-a-number angles are false.
  static std::vector<bool> threshold_particle_normals(std::vector<double> angles, double max_angle_degrees);
};

}  // namespace zorvane
