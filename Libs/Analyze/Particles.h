#pragma once

#include <Eigen/Core>
#include <itkPoint.h>
#include <vtkSmartPointer.h>

#include <string>
#include <vector>

class vtkTransform;

namespace zorvane {

//! The correspondence particles of one shape, domain by domain, in three forms: local
//! (the subject's groomed frame), raw world (as the optimizer or a world particle file
//! gave them) and transformed world (derived from the other two by the alignment and
//! Procrustes transforms; what is shown and analysed). Every vector holds x, y, z of
//! particle 0, then of particle 1, and so on.
//!
//! A value type used by one thread at a time; other threads get copies.
class Particles {
 public:
  using PointType = itk::Point<double, 3>;
  using PointList = std::vector<PointType>;

  Particles();
  ~Particles();
  Particles(const Particles& other);
  Particles& operator=(const Particles& other);
  Particles(Particles&& other) noexcept;
  Particles& operator=(Particles&& other) noexcept;

  //! Store the domain's local (raw world) vector, growing the list with empty vectors
  //! up to the domain, and rebuild the transformed world particles.
  void set_local_particles(int domain, const PointList& particles);
  void set_local_particles(int domain, const Eigen::VectorXd& particles);
  void set_world_particles(int domain, const PointList& particles);
  void set_world_particles(int domain, const Eigen::VectorXd& particles);
  //! local true: set_local_particles, else set_world_particles.
  void set_particles(int domain, PointList particles, bool local);

  std::vector<Eigen::VectorXd> get_local_particles() const { return local_particles_; }
  Eigen::VectorXd get_local_particles(int domain) const { return local_particles_[domain]; }
  //! Transformed world particles.
  std::vector<Eigen::VectorXd> get_world_particles() const { return transformed_world_particles_; }
  Eigen::VectorXd get_world_particles(int domain) const { return transformed_world_particles_[domain]; }
  Eigen::VectorXd get_raw_world_particles(int domain) const { return world_particles_[domain]; }
  //! The number of values (three per particle) of each domain's transformed world particles.
  std::vector<Eigen::Index> get_world_domain_sizes() const;

  PointList get_local_points(int domain) const;
  PointList get_world_points(int domain) const;

  //! One point per three values, in order.
  static PointList eigen_to_point_vector(const Eigen::VectorXd& values);

  Eigen::VectorXd get_combined_local_particles() const;
  Eigen::VectorXd get_combined_global_particles() const;
  //! The vectors concatenated in order; empty for an empty list.
  static Eigen::VectorXd combine(const std::vector<Eigen::VectorXd>& particles);

  //! Splits a concatenated world vector back into the raw world domains, keeping their
  //! sizes, and makes the transformed world particles a copy of them (no transform
  //! applied). Without raw world domains the vector becomes domain 0 and the
  //! transformed particles stay as they were. Throws std::invalid_argument "Combined
  //! particle vector is too short" (changing nothing) when the vector holds fewer
  //! values than the raw world domains together.
  void set_combined_global_particles(const Eigen::VectorXd& particles);

  //! Domain of particle `id` of the concatenated particles (counted over the raw world
  //! domains); 0 for a negative id or one at or beyond the total.
  int get_domain_for_combined_id(int id) const;

  //! Stores the alignment transform (may be null) and rebuilds.
  void set_transform(vtkSmartPointer<vtkTransform> transform);
  //! Stored only; taken into account at the next rebuild.
  void set_procrustes_transforms(const std::vector<vtkSmartPointer<vtkTransform>>& transforms);
  //! -1: each domain uses its own Procrustes transform; k >= 0: all use domain k's;
  //! other values: none. Stored only; taken into account at the next rebuild.
  void set_alignment_type(int alignment_type);

  //! Rebuilds the transformed world particles. Without an alignment transform they are
  //! the raw world particles. Otherwise each local particle is moved by the alignment
  //! transform, scaled by its own domain's Procrustes scale factors and then moved by
  //! the Procrustes transform chosen by the alignment type with its scaling divided out.
  void transform_global_particles();

  //! other's combined transformed world particles minus ours; empty when the lengths differ.
  Eigen::VectorXd get_difference_vectors(const Particles& other) const;

  //! Writes one particle per line, "x    y    z" in six significant digits; a trailing
  //! partial particle ends with four blanks and no line end. The old file is kept when
  //! the save fails; returns false then.
  static bool save_particles_file(const std::string& filename, const Eigen::VectorXd& points);

 private:
  //! Stores `values` as the domain's entry of `list` (growing it) and brings the
  //! transformed world particles up to date.
  void set_vector(std::vector<Eigen::VectorXd>& list, int domain, Eigen::VectorXd values);

  std::vector<Eigen::VectorXd> local_particles_;
  std::vector<Eigen::VectorXd> world_particles_;
  std::vector<Eigen::VectorXd> transformed_world_particles_;
  vtkSmartPointer<vtkTransform> transform_;
  std::vector<vtkSmartPointer<vtkTransform>> procrustes_transforms_;
  int alignment_type_ = -3;
};

}  // namespace zorvane
