#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <string>

namespace zorvane {

//! One mesh request: a file to read or contour, or the particles of one domain to
//! surface. Travels through queued signals under the meta-type name "MeshWorkItem".
class MeshWorkItem {
 public:
  //! Mesh or image file; empty for a request built from particles.
  std::string filename;
  //! x, y, z per particle of one domain; empty for a file request.
  Eigen::VectorXd points;
  int32_t domain = 0;
  //! Estimated size in bytes of the built mesh; 0 until it is built. Takes no part in
  //! the order.
  uint64_t memory_size = 0;

  //! Requests for one file are the same request whatever their domain and points. Two
  //! particle requests are ordered by domain, then by the number of values, then by the
  //! first value that differs, in a total order in which NaN equals NaN and lies above
  //! every number (so a NaN request can be a map key).
  bool operator<(const MeshWorkItem& other) const;
  //! Neither is before the other.
  bool operator==(const MeshWorkItem& other) const;
};

}  // namespace zorvane
