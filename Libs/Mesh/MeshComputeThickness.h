#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Mesh/Mesh.h"

namespace zorvane {
namespace mesh {

//! Guards the mesh's lazily built cell locator during the ray casts of the thickness
//! measurement: the locator is not safe for concurrent use. One lock for the program.
extern std::mutex cell_mutex;

//! Cortical thickness of the bright layer that the surface bounds in ct, stored as the
//! point field "thickness" (the mesh's normals are recomputed). Per vertex, the smaller
//! of: the band width read from the intensity profile through the vertex (the mean
//! outer profile of all vertices, then the vertex's own inner scan, sampled every tenth
//! of ct's smallest spacing), half the distance to the opposite wall along the inward
//! normal, and maxDist. The values are then median-filtered over the vertices within
//! medianRadius times the average edge length. With dt the scans follow the gradient of
//! that distance image instead of the normal. A non-empty distanceMesh is written with
//! every vertex moved inward by its thickness.
//! Throws std::invalid_argument "Spacing cannot b <= 0" (mesh unchanged) when ct's
//! smallest spacing is not positive.
void compute_thickness(Mesh& mesh, Image& ct, Image* dt, double maxDist, double medianRadius,
                       std::string distanceMesh);

//! Width of the band in one intensity profile sampled every delta: the profile is median
//! smoothed, the band starts where the gradient first exceeds the baseline (the first
//! 2/delta gradient samples) by 4.27 standard deviations at or after sample 3/delta, and
//! spans the samples above 60.5 % of the way from that onset value to the peak. 0 when
//! there is no onset or no closing edge, and for a profile shorter than 2/delta + 1
//! samples. Throws std::invalid_argument "Spacing cannot b <= 0" for delta <= 0.
double compute_thickness_from_signal(const std::vector<double>& signal, double delta);

}  // namespace mesh
}  // namespace zorvane
