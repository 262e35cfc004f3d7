// The work between two optimizer iterations: user hook, counters, visualizer,
// bad-particle traces, energy records, periodic Procrustes alignment, checkpoints and
// the throttled progress report; and the run's exported results.

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "Common/Logging.h"
#include "Optimize/Domain/ParticleDomain.h"
#include "Optimize/Function/DualVectorFunction.h"
#include "Optimize/GradientDescentOptimizer.h"
#include "Optimize/Optimize.h"
#include "Optimize/ParticleGoodBadAssessment.h"
#include "Optimize/ProcrustesRegistration.h"
#include "Optimize/Sampler.h"
#include "Durable/PathJoin.h"

namespace zorvane {

namespace {

// Truncates toward zero to whole microseconds, the unit of the limits in UpdateProgress, where
// 100000 is a tenth of a second.
int64_t microseconds(Optimize::TimePoint::duration d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

// Pads on the left and never shortens: 7 at width 3 gives "007", while 1234 at width 3 stays
// "1234". With equal widths, checkpoint folders sorted by name also stand in numeric order.
std::string zeroPadded(int64_t value, size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) {
    text.insert(0, width - text.size(), '0');
  }
  return text;
}

}  // namespace

// Domains are numbered shape after shape, so the first m_domains_per_shape of them belong to the
// first shape. A negative setting counts as 0 and a setting above the number of domains is cut to
// it. Two domains of 128 and 64 particles give 192.
uint64_t Optimize::FirstShapeParticleCount() const {
  const auto* system = m_sampler->GetParticleSystem();
  const unsigned int domains =
      std::min(static_cast<unsigned int>(std::max(0, m_domains_per_shape)), system->GetNumberOfDomains());
  uint64_t count = 0;
  for (unsigned int d = 0; d < domains; d++) {
    count += system->GetNumberOfParticles(d);
  }
  return count;
}

void Optimize::IterateCallback(itk::Object*, const itk::EventObject&) {
  // The hook runs before the counters advance, so code it calls still sees the counts of the
  // previous iteration.
  if (m_iter_callback) {
    m_iter_callback();
  }
  m_iteration_count++;
  // Progress is weighed by particles, not iterations: a pass over 256 particles counts twice as
  // much as one over 128. Only the first shape is counted, so m_total_particle_iterations has to
  // be on the same basis for the percentage and the remaining work to be right.
  m_particle_iterations += static_cast<int64_t>(FirstShapeParticleCount());

  auto* system = m_sampler->GetParticleSystem();
  if (m_show_visualizer) {
    m_visualizer.IterationCallback(system);
  }

  if (m_perform_good_bad) {
    const std::vector<std::vector<int>> bad = m_good_bad->run_assessment(system, m_sampler->GetMeanCurvatureCache());
    if (!bad.empty()) {
      // m_bad_ids is a union over the run with one list per domain of a shape, sized at the first
      // finding. An index stays in it even if later assessments no longer name it, and
      // ReportBadParticles keeps tracing it.
      if (m_bad_ids.empty()) {
        m_bad_ids.resize(static_cast<size_t>(m_domains_per_shape));
      }
      for (size_t d = 0; d < bad.size() && d < m_bad_ids.size(); d++) {
        for (int index : bad[d]) {
          if (std::find(m_bad_ids[d].begin(), m_bad_ids[d].end(), index) == m_bad_ids[d].end()) {
            m_bad_ids[d].push_back(index);
          }
        }
      }
    }
    ReportBadParticles();
  }

  // Recorded before the registration and before the checkpoint below, because WriteEnergyFiles
  // appends the latest record and must find this iteration's.
  ComputeEnergyAfterIteration();

  // The counter advances only while optimizing, so initialization passes neither align nor count.
  // With an interval of 3 the registration runs on the third counted iteration, then on the sixth.
  if (m_optimizing && m_procrustes_interval != 0) {
    m_procrustes_counter++;
    if (m_procrustes_counter >= m_procrustes_interval) {
      m_procrustes_counter = 0;
      m_procrustes->RunRegistration();
      if (m_use_cutting_planes && m_distribution_domain_id > -1) {
        m_sampler->TransformCuttingPlanes(static_cast<unsigned int>(m_distribution_domain_id));
      }
    }
  }

  // Placed after the registration, so that a checkpoint falling on the same iteration is written
  // from the newly aligned state.
  if (m_checkpointing_interval != 0) {
    m_checkpoint_counter++;
    if (m_checkpoint_counter == m_checkpointing_interval) {
      m_checkpoint_counter = 0;
      WritePointFiles();
      WriteTransformFile();
      WriteTransformFiles();
      WritePointFilesWithFeatures();
      WriteModes();
      WriteParameters();
      WriteEnergyFiles();
      // The calls above refresh the files in the output folder; these add a copy under a name of
      // its own. WritePointFiles has to come first because it creates the folder the next writers
      // use. GetCheckpointDir gives the same path each time, as no counter changes in between.
      if (m_keep_checkpoints != 0 && m_file_output_enabled) {
        WritePointFiles(GetCheckpointDir());
        WritePointFilesWithFeatures(GetCheckpointDir());
        WriteTransformFile(GetCheckpointDir() + "/transform");
        WriteTransformFiles(GetCheckpointDir());
        WriteParameters(GetCheckpointDir());
      }
    }
  }

  UpdateProgress();
}

void Optimize::UpdateProgress() {
  const TimePoint time = now();
  const int64_t remaining = m_total_particle_iterations - m_particle_iterations;
  // At most one report per tenth of a second, except when exactly nothing remains: that one is let
  // through, so the closing 100 percent is not lost to the throttle.
  if (remaining != 0 && microseconds(time - m_last_update_time) <= 100000) {
    return;
  }
  m_last_update_time = time;
  const int64_t elapsed = microseconds(time - m_start_time);

  const auto* system = m_sampler->GetParticleSystem();
  const auto* optimizer = m_sampler->GetOptimizer();
  const uint64_t particles = system->GetNumberOfDomains() > 0 ? system->GetNumberOfParticles(0) : 0;
  std::string message =
      fmt::format("{} : Particles: {}, Iteration: {} / {}", m_optimizing ? "Optimizing" : "Initializing", particles,
                  optimizer->GetNumberOfIterations(), optimizer->GetMaximumNumberOfIterations());

  // The totals are estimates (multiscale rounds and adaptivity run past them): no
  // estimate before any work, and never a negative one. The time of an iteration is fitted as
  // a fixed part and a part per particle (RemainingTimeEstimate): per particle alone, the
  // first passes' few particles made the estimate twice the time the run still took.
  m_remaining_time.record(static_cast<double>(elapsed) / 1e6, m_iteration_count, m_particle_iterations);
  const double estimate =
      m_remaining_time.remaining(static_cast<int64_t>(m_total_iterations) - m_iteration_count, remaining);
  // The text is renewed at most once a second and reused in between. An estimate of 3725.8 seconds
  // gives 1 hour, a rest of 125.8, then 2 minutes and 5 seconds: "(01:02:05 remaining)". Fractions
  // are cut, not rounded.
  if (microseconds(time - m_last_remaining_update_time) > 1000000 && m_particle_iterations > 0 && estimate >= 0.0) {
    const int64_t hours = static_cast<int64_t>(estimate / 3600);
    const double rest = estimate - static_cast<double>(hours) * 3600;
    const int64_t minutes = static_cast<int64_t>(rest / 60);
    const int64_t seconds = static_cast<int64_t>(rest - static_cast<double>(minutes) * 60);
    m_remaining_time_message = fmt::format("({:02d}:{:02d}:{:02d} remaining)", hours, minutes, seconds);
    m_last_remaining_update_time = time;
  }
  // The remaining time stays hidden for the first four seconds of the run, even if a text already
  // exists.
  if (elapsed >= 4000000 && !m_remaining_time_message.empty()) {
    message = fmt::format("{} {}", message, m_remaining_time_message);
  }

  // Without a positive total there is nothing to divide by and 100 is shown. The clamp matters
  // because the total is an estimate: 1100 of 1000 shows 100, not 110.
  double percentage = 100.0;
  if (m_total_particle_iterations > 0) {
    percentage = std::clamp(static_cast<double>(m_particle_iterations) * 100.0 /
                                static_cast<double>(m_total_particle_iterations),
                            0.0, 100.0);
  }
  Logging::Instance().show_progress(percentage, message);
}

// Builds a trace of each bad particle: a folder per domain, in it a folder per particle, in that a
// file per shape. Each call appends one line with the current local position, so a file shows the
// particle's path over the iterations.
void Optimize::ReportBadParticles() {
  if (!m_file_output_enabled) {
    return;
  }
  const bool verbose = static_cast<unsigned int>(m_verbosity_level) >= 3;
  if (verbose) {
    std::cout << "Reporting bad particles...";
    std::cout.flush();
  }
  auto* system = m_sampler->GetParticleSystem();
  const unsigned int dps = static_cast<unsigned int>(m_domains_per_shape);
  const unsigned int shapes = system->GetNumberOfDomains() / dps;
  if (m_bad_ids.empty()) {
    return;
  }
  for (unsigned int d = 0; d < dps && d < m_bad_ids.size(); d++) {
    if (m_bad_ids[d].empty()) {
      continue;
    }
    CheckFilenameCount();
    const std::string folder = joinPath(m_output_dir, m_str_energy + "_BadParticles_domain" + std::to_string(d));
    ::mkdir(folder.c_str(), 0775);
    for (int p : m_bad_ids[d]) {
      const std::string particle_folder = folder + "/particle" + std::to_string(p);
      ::mkdir(particle_folder.c_str(), 0775);
      for (unsigned int s = 0; s < shapes; s++) {
        // Domain d of shape s in the shape-after-shape numbering: with 2 domains per shape, d = 1
        // and s = 3 give 7.
        const unsigned int i = d + s * dps;
        // The index was found for the domain as a whole, and a shape may hold fewer particles than
        // that; such a shape is passed over instead of being read out of range.
        if (p < 0 || static_cast<uint64_t>(p) >= system->GetNumberOfParticles(i)) {
          continue;
        }
        std::ofstream out(particle_folder + "/" + m_filenames[i] + ".particles", std::ios::app);
        if (!out.is_open()) {
          continue;
        }
        const PointType& position = system->GetPosition(static_cast<uint64_t>(p), i);
        out << position[0] << " " << position[1] << " " << position[2] << " " << std::endl;
      }
    }
  }
  if (verbose) {
    std::cout << "Done." << std::endl;
  }
}

// Sums the energies over the particles and adds one entry to each of the three records. They must
// grow together, since WriteEnergyFiles indexes all three with the size of the first.
void Optimize::ComputeEnergyAfterIteration() {
  if (!m_file_output_enabled || !m_log_energy) {
    return;
  }
  auto* system = m_sampler->GetParticleSystem();
  auto* linking = m_sampler->GetLinkingFunction();
  const int mode = m_sampler->GetCorrespondenceMode();
  double sampling = 0.0;
  double correspondence = 0.0;
  for (unsigned int d = 0; d < system->GetNumberOfDomains(); d++) {
    // The linking function is told the domain before its energies are asked for, so this has to
    // precede the particle loop.
    linking->SetDomainNumber(d);
    for (uint64_t p = 0; p < system->GetNumberOfParticles(d); p++) {
      const auto idx = static_cast<unsigned int>(p);
      // A flagged domain adds no sampling energy, but in mode 0 its particles still count toward
      // the correspondence energy.
      if (!system->GetDomainFlag(d)) {
        sampling += linking->EnergyA(idx, d, system);
      }
      if (mode == 0) {
        correspondence += linking->EnergyB(idx, d, system);
      }
    }
  }
  // The other correspondence modes define one energy for the whole ensemble.
  if (mode != 0 && system->GetNumberOfDomains() > 0 && system->GetNumberOfParticles(0) > 0) {
    linking->SetDomainNumber(0);
    correspondence = linking->EnergyB(0, 0, system);
  }
  m_energy_a.push_back(sampling);
  m_energy_b.push_back(correspondence);
  m_total_energy.push_back(sampling + correspondence);
  if (static_cast<unsigned int>(m_verbosity_level) >= 3) {
    std::cout << "Energy: " << m_total_energy.back() << std::endl;
  }
}

// Builds the path of a checkpoint folder but creates only its parent; WritePointFiles makes the
// folder itself. With 128 of 1024 particles present, 50 iterations done and a total of 1000, an
// optimization checkpoint ends in "p0128_opt_iter0050".
std::string Optimize::GetCheckpointDir() {
  const int64_t total = std::llabs(static_cast<int64_t>(m_total_iterations));
  const std::string iteration = zeroPadded(static_cast<int64_t>(m_optimization_iterations_completed) + m_iteration_count,
                                           std::to_string(total).size());
  const size_t particle_digits = m_number_of_particles.empty() ? 0 : std::to_string(m_number_of_particles[0]).size();
  const auto* system = m_sampler->GetParticleSystem();
  const uint64_t present = system->GetNumberOfDomains() > 0 ? system->GetNumberOfParticles(0) : 0;
  const std::string particles = zeroPadded(static_cast<int64_t>(present), particle_digits);
  const std::string phase = m_optimizing ? "_opt" : "_init";

  const std::string checkpoints = joinPath(m_output_dir, "checkpoints");
  // No folder is created while file output is off.
  if (m_file_output_enabled) {
    ::mkdir(checkpoints.c_str(), 0775);
  }
  return checkpoints + "/p" + particles + phase + "_iter" + iteration;
}

void Optimize::AbortOptimization() {
  // Set before the optimizer is told to stop, so that code running once it has stopped already
  // finds the flag.
  m_aborted.store(true);
  m_sampler->GetOptimizer()->AbortProcessing();
}

void Optimize::OptimizerStop() { m_sampler->GetOptimizer()->StopOptimization(); }

// Takes a snapshot of local and transformed positions, one list per domain. GetLocalPoints and
// GetGlobalPoints return copies of this snapshot, not the live particles, so it must be renewed
// after particles have moved.
void Optimize::UpdateExportablePoints() {
  m_local_points.clear();
  m_global_points.clear();
  auto* system = m_sampler->GetParticleSystem();
  for (unsigned int d = 0; d < system->GetNumberOfDomains(); d++) {
    m_local_points.emplace_back();
    m_global_points.emplace_back();
    const uint64_t n = system->GetNumberOfParticles(d);
    m_local_points.back().reserve(n);
    m_global_points.back().reserve(n);
    for (uint64_t k = 0; k < n; k++) {
      m_local_points.back().push_back(system->GetPosition(k, d));
      m_global_points.back().push_back(system->GetTransformedPosition(k, d));
    }
  }
}

std::vector<Optimize::PointList> Optimize::GetLocalPoints() { return m_local_points; }

std::vector<Optimize::PointList> Optimize::GetGlobalPoints() { return m_global_points; }

// Groups the domain transforms by shape. The loop runs over the snapshot of
// UpdateExportablePoints, so without one every shape's entry is empty; the matrices themselves are
// read live from the particle system.
std::vector<std::vector<std::vector<double>>> Optimize::GetProcrustesTransforms() {
  const int shapes = m_domains_per_shape > 0 ? m_num_shapes / m_domains_per_shape : 0;
  std::vector<std::vector<std::vector<double>>> transforms(static_cast<size_t>(std::max(0, shapes)));
  auto* system = m_sampler->GetParticleSystem();
  std::vector<std::vector<double>> group;
  size_t shape = 0;
  for (size_t j = 0; j < m_local_points.size(); j++) {
    const auto& matrix = system->GetTransform(static_cast<unsigned int>(j));
    std::vector<double> values(16);
    for (unsigned int r = 0; r < 4; r++) {
      for (unsigned int c = 0; c < 4; c++) {
        // Row by row: the element in row 1, column 3 lands at index 7.
        values[4 * r + c] = matrix(r, c);
      }
    }
    group.push_back(std::move(values));
    if (group.size() == static_cast<size_t>(m_domains_per_shape)) {
      if (shape < transforms.size()) {
        transforms[shape] = std::move(group);
      }
      shape++;
      // After the move the vector's content is unspecified; clearing it makes it a definite empty
      // group for the next shape.
      group.clear();
    }
  }
  return transforms;
}

}  // namespace zorvane
