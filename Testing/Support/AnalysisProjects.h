#pragma once

// Small optimized projects for the offline analysis, written as files: groomed sphere
// meshes scaled per subject, particle files on fixed vertices, and optional groups,
// landmarks and constraints. Header-only: users link the project library themselves
// (Support stays below our libraries).

#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataWriter.h>
#include <vtkSmartPointer.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/ShapeMakers.h"

namespace zorvane {
namespace test {

struct AnalysisStudy {
  int subjects = 4;
  int domains = 1;
  //! vtkSphereSource resolution of the groomed meshes (24: 530 vertices).
  int resolution = 24;
  int particles = 64;
  //! One value per subject in the column `group_column`; empty: no group column.
  std::vector<std::string> groups;
  std::string group_column = "group";
  //! Without particle files the project has never been optimized.
  bool particle_files = true;
  //! This subject's particle files hold one particle fewer (-1: none).
  int short_subject = -1;
  //! This subject's constraints file is not JSON (-1: none).
  int bad_constraints_subject = -1;
  //! Landmark points of every subject in domain 0 (0: no landmark files), and the
  //! project's landmark definitions of domain 0.
  int landmarks = 0;
  int landmark_definitions = 0;
  //! Each domain's mesh also as the subject's original file "<stem>_d<d>.vtk".
  bool original_files = false;
  //! Every mesh a sphere of radius 10 (no per-subject or per-domain scaling).
  bool plain_spheres = false;
  //! Subject s's meshes (and particles) lie moved by (spacing * s, 0, 0).
  double spacing = 0.0;
  //! Each subject's groomed transform of every domain is the translation that brings
  //! its meshes back to the origin.
  bool groomed_transforms = false;
};

//! Domain d of subject s: a sphere of radius 10 (resolution as given) scaled to the
//! radii (10 + s, 10, 10 - 0.5 s), domain 1 and later shrunk by 0.6 and stretched
//! along y instead. Particle p sits on vertex p * (vertices / particles).
inline vtkSmartPointer<vtkPolyData> analysisMesh(int subject, int domain, int resolution) {
  auto mesh = makeUVSphere(10.0, resolution);
  const double s = subject;
  const double rx = domain == 0 ? 10.0 + s : 6.0;
  const double ry = domain == 0 ? 10.0 : 6.0 + 0.5 * s;
  const double rz = domain == 0 ? 10.0 - 0.5 * s : 6.0;
  vtkPoints* points = mesh->GetPoints();
  for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
    double p[3];
    points->GetPoint(i, p);
    points->SetPoint(i, p[0] * rx / 10.0, p[1] * ry / 10.0, p[2] * rz / 10.0);
  }
  return mesh;
}

//! Writes the files of the study into `folder` and returns the project, its file
//! names relative to `folder` (save it there, or make `folder` current before use).
//! Local particles lie on the groomed mesh; world particles are moved by (s, 0, 0).
inline std::shared_ptr<Project> makeAnalysisProject(const std::string& folder, const AnalysisStudy& study) {
  std::vector<std::shared_ptr<Subject>> subjects;
  for (int s = 0; s < study.subjects; s++) {
    const std::string stem = "s" + std::to_string(s);
    std::vector<std::string> originals, groomed, local, world, landmarks, constraints;
    for (int d = 0; d < study.domains; d++) {
      const std::string name = stem + "_d" + std::to_string(d);
      auto mesh = study.plain_spheres ? makeUVSphere(10.0, study.resolution) : analysisMesh(s, d, study.resolution);
      if (study.spacing != 0.0) {
        vtkPoints* points = mesh->GetPoints();
        for (vtkIdType i = 0; i < points->GetNumberOfPoints(); i++) {
          double p[3];
          points->GetPoint(i, p);
          points->SetPoint(i, p[0] + study.spacing * s, p[1], p[2]);
        }
      }
      auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
      writer->SetInputData(mesh);
      writer->SetFileName((folder + "/" + name + "_groomed.vtk").c_str());
      writer->Write();
      groomed.push_back(name + "_groomed.vtk");
      if (study.original_files) {
        writer->SetFileName((folder + "/" + name + ".vtk").c_str());
        writer->Write();
        originals.push_back(name + ".vtk");
      }

      if (study.particle_files) {
        const int count = study.particles - (s == study.short_subject ? 1 : 0);
        const vtkIdType stride = mesh->GetNumberOfPoints() / study.particles;
        std::ofstream local_file(folder + "/" + name + "_local.particles");
        std::ofstream world_file(folder + "/" + name + "_world.particles");
        local_file.precision(17);
        world_file.precision(17);
        for (int p = 0; p < count; p++) {
          double x[3];
          mesh->GetPoint(p * stride, x);
          local_file << x[0] << " " << x[1] << " " << x[2] << "\n";
          world_file << x[0] + s << " " << x[1] << " " << x[2] << "\n";
        }
        local.push_back(name + "_local.particles");
        world.push_back(name + "_world.particles");
      }

      if (study.landmarks > 0) {
        std::ofstream file(folder + "/" + name + "_landmarks.particles");
        for (int l = 0; d == 0 && l < study.landmarks; l++) {
          double x[3];
          mesh->GetPoint(l, x);
          file << x[0] << " " << x[1] << " " << x[2] << "\n";
        }
        landmarks.push_back(name + "_landmarks.particles");
      }

      if (s == study.bad_constraints_subject) {
        std::ofstream(folder + "/" + name + "_constraints.json") << "not json";
        constraints.push_back(name + "_constraints.json");
      }
    }

    auto subject = std::make_shared<Subject>();
    subject->set_display_name(stem);
    subject->set_number_of_domains(study.domains);
    subject->set_original_filenames(originals);
    subject->set_groomed_filenames(groomed);
    subject->set_local_particle_filenames(local);
    subject->set_world_particle_filenames(world);
    subject->set_landmarks_filenames(landmarks);
    subject->set_constraints_filenames(constraints);
    if (study.groomed_transforms) {
      const std::vector<double> back = {1, 0, 0, -study.spacing * s, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
      subject->set_groomed_transforms(std::vector<std::vector<double>>(static_cast<size_t>(study.domains), back));
    }
    if (!study.groups.empty()) {
      subject->set_group_values({{study.group_column, study.groups[static_cast<size_t>(s)]}});
    }
    subjects.push_back(subject);
  }

  auto project = std::make_shared<Project>();
  std::vector<std::string> names;
  for (int d = 0; d < study.domains; d++) {
    names.push_back("domain" + std::to_string(d));
  }
  project->set_domain_names(names);
  project->set_subjects(subjects);
  for (int l = 0; l < study.landmark_definitions; l++) {
    project->new_landmark(0);
  }
  return project;
}

//! A one-domain project of the given groomed surfaces ("s<i>_groomed.vtk") and particles
//! (one list per surface, local and world alike, 17 digits), written into `folder`; its
//! file names are relative to `folder`, as with makeAnalysisProject.
inline std::shared_ptr<Project> makeSurfaceProject(const std::string& folder,
                                                   const std::vector<vtkSmartPointer<vtkPolyData>>& surfaces,
                                                   const std::vector<std::vector<std::array<double, 3>>>& particles) {
  std::vector<std::shared_ptr<Subject>> subjects;
  for (size_t s = 0; s < surfaces.size(); s++) {
    const std::string stem = "s" + std::to_string(s);
    auto writer = vtkSmartPointer<vtkPolyDataWriter>::New();
    writer->SetInputData(surfaces[s]);
    writer->SetFileName((folder + "/" + stem + "_groomed.vtk").c_str());
    writer->Write();
    for (const char* kind : {"_local.particles", "_world.particles"}) {
      std::ofstream file(folder + "/" + stem + kind);
      file.precision(17);
      for (const auto& p : particles[s]) file << p[0] << " " << p[1] << " " << p[2] << "\n";
    }
    auto subject = std::make_shared<Subject>();
    subject->set_display_name(stem);
    subject->set_number_of_domains(1);
    subject->set_groomed_filenames({stem + "_groomed.vtk"});
    subject->set_local_particle_filenames({stem + "_local.particles"});
    subject->set_world_particle_filenames({stem + "_world.particles"});
    subjects.push_back(subject);
  }
  auto project = std::make_shared<Project>();
  project->set_domain_names({"domain0"});
  project->set_subjects(subjects);
  return project;
}

//! The radii of subject `s` of a mesh population: each within 10 +- 2 by a fixed rule,
//! whatever the number of subjects (the radii of `analysisMesh` grow with the subject).
inline std::array<double, 3> populationRadii(int s) {
  return {10.0 + 2.0 * std::sin(0.7 * s), 10.0 + 2.0 * std::sin(1.3 * s + 1.0), 10.0 + 2.0 * std::cos(0.45 * s)};
}

//! A one-domain population of `subjects` optimized mesh subjects written into `folder` and
//! saved as folder/"population.zvproj" (returned): ellipsoids of 162 vertices with the
//! radii of `populationRadii`, `particles` particles (at most 162) on evenly spaced
//! vertices, local and world alike.
inline std::string writeMeshPopulation(const std::string& folder, int subjects, int particles) {
  std::vector<vtkSmartPointer<vtkPolyData>> surfaces;
  std::vector<std::vector<std::array<double, 3>>> points;
  for (int s = 0; s < subjects; s++) {
    const auto r = populationRadii(s);
    auto mesh = makeEllipsoidMesh(r[0], r[1], r[2], 2);
    const vtkIdType stride = mesh->GetNumberOfPoints() / particles;
    std::vector<std::array<double, 3>> on_mesh(static_cast<size_t>(particles));
    for (int p = 0; p < particles; p++) {
      mesh->GetPoint(p * stride, on_mesh[static_cast<size_t>(p)].data());
    }
    surfaces.push_back(mesh);
    points.push_back(std::move(on_mesh));
  }
  const std::string file = folder + "/population.zvproj";
  makeSurfaceProject(folder, surfaces, points)->save(file);
  return file;
}

}  // namespace test
}  // namespace zorvane
