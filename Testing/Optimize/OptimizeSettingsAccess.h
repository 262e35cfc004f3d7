/*
 * Gives tests read access to settings held in members that the run object inherits. The class adds
 * no state and no setters: a test lets a parameter reader or the normal setters change the object,
 * then compares what the getters return. A getter hands back the stored member as it stands, with
 * no conversion or default of its own, so a value no one has set reads as whatever the base class
 * left there.
 */
#pragma once

#include <string>
#include <vector>

#include "Optimize/Optimize.h"

namespace zorvane {
namespace test {

//! An Optimize whose run settings without a public getter can be read by the tests of
//! the two parameter readers.
class InspectOptimize : public Optimize {
 public:
  int verbosity() const { return m_verbosity_level; }
  std::string output_dir() const { return m_output_dir; }
  std::string output_transform_file() const { return m_output_transform_file; }
  int procrustes_interval() const { return m_procrustes_interval; }
  bool procrustes_scaling() const { return m_procrustes_scaling; }
  bool procrustes_rotation_translation() const { return m_procrustes_rotation_translation; }
  bool mesh_ffc_mode() const { return m_mesh_ffc_mode; }
  std::string particle_format() const { return m_particle_format; }
  // The strings and vectors come back as copies, so a list a test has saved does not follow later
  // changes to the object.
  std::vector<std::string> filenames() const { return m_filenames; }
  double relative_weighting() const { return m_relative_weighting; }
  double initial_relative_weighting() const { return m_initial_relative_weighting; }
  int iterations_per_split() const { return m_iterations_per_split; }
  int optimization_iterations() const { return m_optimization_iterations; }
  bool geodesics_enabled() const { return m_geodesics_enabled; }
  size_t geodesic_cache_multiplier() const { return m_geodesic_cache_size_multiplier; }
  int checkpointing_interval() const { return m_checkpointing_interval; }
  int keep_checkpoints() const { return m_keep_checkpoints; }
  bool save_init_splits() const { return m_save_init_splits; }
  bool use_cutting_planes() const { return m_use_cutting_planes; }
  double normal_angle() const { return m_normal_angle; }
  bool use_regression() const { return m_use_regression; }
  bool use_mixed_effects() const { return m_use_mixed_effects; }
  std::vector<int> particle_flags() const { return m_particle_flags; }
};

}  // namespace test
}  // namespace zorvane
