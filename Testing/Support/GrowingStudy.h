#pragma once

// A model that grows: a study of ellipsoid segmentations that is groomed and optimized,
// then given new subjects while the optimized ones are marked fixed. Header-only: users
// link the image, project and particle libraries themselves (Support stays below our
// libraries).

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "Particles/ParticleFile.h"
#include "Project/Parameters.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ImageMakers.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace test {

//! Writes segmentation `name` (relative to `folder`) of shape i: 32^3 voxels of spacing 1
//! holding an ellipsoid of semi-axes (8 + 0.15 i, 7 - 0.1 i, 6) in the middle of the
//! grid, the grid placed at (i, -0.5 i, 0.7 i), so that every subject's centre, and
//! groomed transform, differs.
inline void writeGrowingStudySegmentation(const std::string& folder, const std::string& name, int i) {
  const double s = static_cast<double>(i);
  Image(makeEllipsoidSegmentation({32, 32, 32}, {1.0, 1.0, 1.0}, {8.0 + 0.15 * s, 7.0 - 0.1 * s, 6.0},
                                  {s, -0.5 * s, 0.7 * s}))
      .write(folder + "/" + name);
}

//! Subject "e<i>" of shape i, its segmentation written as `name`.
inline std::shared_ptr<Subject> growingStudySubject(const std::string& folder, int i, const std::string& name) {
  writeGrowingStudySegmentation(folder, name, i);
  auto subject = std::make_shared<Subject>();
  subject->set_display_name("e" + std::to_string(i));
  subject->set_number_of_domains(1);
  subject->set_original_filenames({name});
  return subject;
}

//! folder/study.zvproj over subjects e0 .. e<count - 1> (segmentations "e<i>.nrrd", one
//! domain "shape", default grooming) with a quick "optimize" group to `particles`
//! particles. Returns the project file's name.
inline std::string writeGrowingStudy(const std::string& folder, int count, int particles = 64) {
  std::vector<std::shared_ptr<Subject>> subjects;
  for (int i = 0; i < count; i++) {
    subjects.push_back(growingStudySubject(folder, i, "e" + std::to_string(i) + ".nrrd"));
  }
  Project project;
  project.set_domain_names({"shape"});
  project.set_subjects(subjects);
  Parameters optimize;
  optimize.set("number_of_particles", std::to_string(particles));
  optimize.set("iterations_per_split", "30");
  optimize.set("optimization_iterations", "30");
  optimize.set("procrustes", "true");
  optimize.set("procrustes_interval", "10");
  project.set_parameters("optimize", optimize);
  const std::string file = folder + "/study.zvproj";
  project.save(file);
  return file;
}

//! Marks every subject of the project fixed, appends the subjects e<first> ..
//! e<first + count - 1> and saves the project. Their segmentations are written to the
//! folder "new" beside the project as "e0.nrrd", "e1.nrrd", ...: the same file names
//! as the first subjects' inputs, whose groomed files they must not replace.
inline void addNewSubjectsToGrowingStudy(const std::string& project_file, int first, int count) {
  const std::string folder = project_file.substr(0, project_file.find_last_of('/'));
  Project project;
  project.load(project_file);
  auto subjects = project.get_subjects();
  for (auto& subject : subjects) {
    subject->set_fixed(true);
  }
  boost::filesystem::create_directories(folder + "/new");
  for (int i = first; i < first + count; i++) {
    subjects.push_back(growingStudySubject(folder, i, "new/e" + std::to_string(i - first) + ".nrrd"));
  }
  project.set_subjects(subjects);
  project.save(project_file);
}

//! A project's file name resolved against the project's folder.
inline std::string studyPath(const std::string& project_file, const std::string& name) {
  if (!name.empty() && name[0] == '/') {
    return name;
  }
  return project_file.substr(0, project_file.find_last_of('/')) + "/" + name;
}

//! Every file a fixed subject names (groomed, local and world particles; by its path)
//! with its bytes, and the fixed subjects' groomed and Procrustes transforms: what adding
//! subjects must leave as it is.
struct FixedSubjectsState {
  std::map<std::string, std::string> files;
  std::vector<std::vector<std::vector<double>>> transforms;  // groomed and Procrustes, subject by subject
  //! What differs in `later`: the names of files changed, gone or added, and
  //! "transforms" when they changed.
  std::vector<std::string> changesIn(const FixedSubjectsState& later) const {
    std::vector<std::string> changes;
    for (const auto& [name, bytes] : files) {
      const auto found = later.files.find(name);
      if (found == later.files.end() || found->second != bytes) changes.push_back(name);
    }
    for (const auto& entry : later.files) {
      if (!files.count(entry.first)) changes.push_back(entry.first);
    }
    if (transforms != later.transforms) changes.push_back("transforms");
    return changes;
  }
};

//! `fixed_count`: the first subjects, whether or not they are marked fixed yet.
inline FixedSubjectsState fixedSubjectsState(const std::string& project_file, int fixed_count) {
  Project project;
  project.load(project_file);
  FixedSubjectsState state;
  const auto subjects = project.get_subjects();
  for (int s = 0; s < fixed_count && s < static_cast<int>(subjects.size()); s++) {
    const auto& subject = subjects[static_cast<size_t>(s)];
    for (const auto& list : {subject->get_groomed_filenames(), subject->get_local_particle_filenames(),
                             subject->get_world_particle_filenames()}) {
      for (const auto& name : list) {
        const std::string path = studyPath(project_file, name);
        // By the file, not by how the project spells its name ("./a" or "a").
        state.files[boost::filesystem::path(path).lexically_normal().string()] = readFile(path);
      }
    }
    state.transforms.push_back(subject->get_groomed_transforms());
    state.transforms.push_back(subject->get_procrustes_transforms());
  }
  return state;
}

//! Mean distance from each point to its nearest other point of the same set.
inline double meanNeighbourSpacing(const std::vector<itk::Point<double, 3>>& points) {
  double sum = 0.0;
  for (size_t p = 0; p < points.size(); p++) {
    double best = std::numeric_limits<double>::max();
    for (size_t q = 0; q < points.size(); q++) {
      if (q != p) best = std::min(best, points[p].EuclideanDistanceTo(points[q]));
    }
    sum += best;
  }
  return sum / static_cast<double>(points.size());
}

//! The subjects after the first `fixed_count` must fit the model: their local particles
//! lie on their groomed surfaces, and their world particles correspond to the fixed
//! subjects' mean shape index by index: particle i lies on average less than one
//! particle spacing from mean particle i (particles that do not correspond lie a
//! shape's radius or more from their namesakes).
inline void expectNewSubjectsFitTheModel(const std::string& project_file, int fixed_count) {
  using Points = std::vector<itk::Point<double, 3>>;
  Project project;
  project.load(project_file);
  const auto subjects = project.get_subjects();
  ASSERT_GT(static_cast<int>(subjects.size()), fixed_count);
  Points mean;
  for (int s = 0; s < fixed_count; s++) {
    const Points world = particles::read_particles_as_vector(
        studyPath(project_file, subjects[static_cast<size_t>(s)]->get_world_particle_filenames().at(0)));
    if (mean.empty()) {
      mean.assign(world.size(), itk::Point<double, 3>(0.0));
    }
    ASSERT_EQ(world.size(), mean.size());
    for (size_t p = 0; p < world.size(); p++) {
      for (int k = 0; k < 3; k++) mean[p][k] += world[p][k] / fixed_count;
    }
  }
  const double spacing = meanNeighbourSpacing(mean);
  for (size_t s = static_cast<size_t>(fixed_count); s < subjects.size(); s++) {
    SCOPED_TRACE(subjects[s]->get_display_name());
    const auto& subject = subjects[s];
    ASSERT_EQ(subject->get_local_particle_filenames().size(), 1u);
    const Points local = particles::read_particles_as_vector(
        studyPath(project_file, subject->get_local_particle_filenames()[0]));
    const Points world = particles::read_particles_as_vector(
        studyPath(project_file, subject->get_world_particle_filenames().at(0)));
    ASSERT_EQ(local.size(), mean.size());
    ASSERT_EQ(world.size(), mean.size());
    Image groomed(studyPath(project_file, subject->get_groomed_filenames().at(0)));
    double error = 0.0;
    for (size_t p = 0; p < local.size(); p++) {
      EXPECT_LT(std::abs(groomed.evaluate(local[p])), 0.01) << "particle " << p << " " << local[p];
      error += world[p].EuclideanDistanceTo(mean[p]) / static_cast<double>(world.size());
    }
    EXPECT_LT(error, spacing);
  }
}

}  // namespace test
}  // namespace zorvane
