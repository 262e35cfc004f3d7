#pragma once

namespace zorvane {

//! The settings of the distance-transform reconstruction's preparation run, as the analysis
//! panel's Surface Reconstruction section chooses them and the project's "analysis" group
//! stores them ("reconstruction_max_angle", "reconstruction_decimation",
//! "reconstruction_clusters").
struct ReconstructionSettings {
  //! The largest angle between the normals of corresponding particles, in degrees (0 .. 90).
  double max_angle = 60.0;
  //! The share of the dense mean's triangles kept (0.01 .. 1).
  double decimation = 0.3;
  //! The clusters of shapes the mean is made of (0: all shapes).
  int clusters = 3;

  //! The settings kept to the ranges the panel offers (as its boxes show them).
  ReconstructionSettings within_ranges() const {
    ReconstructionSettings kept = *this;
    kept.max_angle = max_angle < 0.0 ? 0.0 : (max_angle > 90.0 ? 90.0 : max_angle);
    kept.decimation = decimation < 0.01 ? 0.01 : (decimation > 1.0 ? 1.0 : decimation);
    kept.clusters = clusters < 0 ? 0 : (clusters > 99 ? 99 : clusters);
    return kept;
  }

  bool operator==(const ReconstructionSettings& other) const {
    return max_angle == other.max_angle && decimation == other.decimation && clusters == other.clusters;
  }
  bool operator!=(const ReconstructionSettings& other) const { return !(*this == other); }
};

}  // namespace zorvane
