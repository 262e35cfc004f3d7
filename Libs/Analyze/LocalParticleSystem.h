#pragma once

#include <memory>
#include <vector>

namespace zorvane {

class ParticleSystemEvaluation;
class Shape;

//! The local particles of one domain as a matrix: one column per shape, in list order,
//! holding x, y, z of each particle in turn; the first shape decides the particle count
//! (its domain's values divided by 3). An empty list, or a first shape without that
//! domain, gives an empty matrix. Throws std::invalid_argument "Inconsistency in data,
//! particle files must contain the same number of points" when a later shape lacks the
//! domain or holds fewer particles in it.
ParticleSystemEvaluation local_particle_system(const std::vector<std::shared_ptr<Shape>>& shapes, int domain);

}  // namespace zorvane
