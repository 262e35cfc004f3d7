// Particles that the shapes show without them being the project's to save: a running
// run's state, and the particles given back when a run ended without a result.
#include <utility>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Model/Session.h"

namespace zorvane {

namespace {

void give_particles(const std::vector<std::shared_ptr<Shape>>& shapes, std::vector<Particles>& particles) {
  for (size_t i = 0; i < particles.size() && i < shapes.size(); i++) {
    shapes[i]->set_particles(std::move(particles[i]));
  }
}

}  // namespace

void Session::show_run_particles(std::vector<Particles> particles) {
  give_particles(shapes_, particles);
  run_particles_shown_ = true;
  announce(SessionChange::particles);
}

void Session::restore_particles(std::vector<Particles> particles) {
  give_particles(shapes_, particles);
  run_particles_shown_ = false;
  announce(SessionChange::particles);
}

}  // namespace zorvane
