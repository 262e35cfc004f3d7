#pragma once

// Sessions for the analysis panel's tests: shapes given as combined particle vectors,
// with groups, groomed file names and groomed transforms as a test needs them. No file
// is written; the project only records the names.

#include <Eigen/Core>

#include <QSharedPointer>

#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/StringMap.h"
#include "Project/Subject.h"
#include "Support/EllipsoidPopulation.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace test {

struct AnalysisSessionSpec {
  //! One combined vector per shape, its domains of equal length (empty: no particles).
  std::vector<Eigen::VectorXd> shapes;
  int domains = 1;
  //! One value per shape in the column "group"; empty: no group column.
  std::vector<std::string> groups;
  //! Extension of the groomed file names ("nrrd" an image, "vtk" a mesh); empty: none.
  std::string groomed_extension;
  //! Per shape: domains + 1 groomed transforms (the last the global one), 16 values each.
  std::vector<std::vector<std::vector<double>>> groomed_transforms;
  //! Feature names every subject records a (not written) feature file for.
  std::vector<std::string> features;
};

//! A 4 x 4 translation as 16 row-major values.
inline std::vector<double> translation(double x, double y, double z) {
  return {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1};
}

//! Fills an empty session (a new one, or the main window's) as the spec says.
inline void fillAnalysisSession(Session& session, const AnalysisSessionSpec& spec) {
  auto project = session.get_project();
  std::vector<std::string> names;
  for (int d = 0; d < spec.domains; d++) {
    names.push_back("domain" + std::to_string(d));
  }
  project->set_domain_names(names);

  std::vector<Particles> particles;
  for (const auto& shape : spec.shapes) {
    Particles p;
    const Eigen::Index length = shape.size() / spec.domains;
    for (int d = 0; d < spec.domains; d++) {
      p.set_local_particles(d, Eigen::VectorXd(shape.segment(d * length, length)));
      p.set_world_particles(d, Eigen::VectorXd(shape.segment(d * length, length)));
    }
    particles.push_back(p);
  }
  session.update_particles(particles);

  const auto subjects = project->get_subjects();
  for (size_t s = 0; s < subjects.size(); s++) {
    std::vector<std::string> world, local, groomed;
    for (int d = 0; d < spec.domains; d++) {
      const std::string stem = "s" + std::to_string(s) + "_d" + std::to_string(d);
      world.push_back(stem + "_world.particles");
      local.push_back(stem + "_local.particles");
      if (!spec.groomed_extension.empty()) {
        groomed.push_back(stem + "_groomed." + spec.groomed_extension);
      }
    }
    subjects[s]->set_number_of_domains(spec.domains);
    subjects[s]->set_world_particle_filenames(world);
    subjects[s]->set_local_particle_filenames(local);
    subjects[s]->set_groomed_filenames(groomed);
    if (!spec.groups.empty()) {
      subjects[s]->set_group_values({{"group", spec.groups[s]}});
    }
    if (s < spec.groomed_transforms.size()) {
      subjects[s]->set_groomed_transforms(spec.groomed_transforms[s]);
    }
    if (!spec.features.empty()) {
      StringMap files;
      for (const auto& feature : spec.features) {
        files[feature] = "s" + std::to_string(s) + "_" + feature + ".nrrd";
      }
      subjects[s]->set_feature_filenames(files);
    }
  }
  project->update_subjects();
  // The particles once more, now that the subjects name their files: the session announces
  // them as a run's result, and its rules (reconstruction method, alignment) follow the data.
  session.update_particles(particles);
}

inline QSharedPointer<Session> makeAnalysisSession(Preferences& prefs, const AnalysisSessionSpec& spec) {
  auto session = QSharedPointer<Session>::create(prefs);
  fillAnalysisSession(*session, spec);
  return session;
}

//! A session of three ellipsoids with two domains each (both domains the same shape),
//! loaded from a light project with distance transforms; null when it cannot be loaded.
//! With `centred` the world particles lie around the origin, as the groom's centring
//! leaves them, away from the distance transforms' grids.
inline QSharedPointer<Session> ellipsoidSession(Preferences& prefs, const std::string& folder, int particles = 32,
                                                bool centred = false) {
  const auto population = makeEllipsoidPopulation(folder, 3, particles, 32, centred);
  std::string local, world, dts;
  for (size_t s = 0; s < population.files.size(); s++) {
    const std::string local_file = folder + "/p" + std::to_string(s) + ".particles";
    const std::string world_file = folder + "/p" + std::to_string(s) + "_world.particles";
    writeParticleFile(local_file, population.local[s]);
    writeParticleFile(world_file, population.world[s]);
    local += local_file + " " + local_file + " ";
    world += world_file + " " + world_file + " ";
    dts += population.files[s] + " " + population.files[s] + " ";
  }
  writeFile(folder + "/light.xml", "<domains_per_shape>2</domains_per_shape><local_point_files>" + local +
                                       "</local_point_files><world_point_files>" + world +
                                       "</world_point_files><distance_transform_files>" + dts +
                                       "</distance_transform_files>");
  auto session = QSharedPointer<Session>::create(prefs);
  if (!session->load_light_project(QString::fromStdString(folder + "/light.xml"))) {
    return nullptr;
  }
  return session;
}

}  // namespace test
}  // namespace zorvane
