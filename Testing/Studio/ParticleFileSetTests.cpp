// A set of particle files is replaced only as a whole: a save of the application or an
// optimization of the command line that cannot write every file of the new set (a full
// disk) leaves every file of the last good set, and nothing half-written beside them.

#include <gtest/gtest.h>

#include <QString>

#include <Eigen/Core>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Durable/StagedFiles.h"
#include "Mesh/Mesh.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Studio/StudioHarness.h"
#include "Support/AnalysisProjects.h"
#include "Support/ShapeMakers.h"
#include "Support/LogCapture.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace {

namespace fs = std::filesystem;

//! Writes past this size fail, as on a full disk (also for root).
constexpr unsigned long long kFileCap = 4096;

//! The particle files below `folder` (hidden ones included) with their content.
std::map<std::string, std::string> particle_files(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && name.find(".particles") != std::string::npos) {
      files[fs::relative(entry.path(), folder).string()] = test::readFile(entry.path().string());
    }
  }
  return files;
}

//! `count` particles on a sphere of radius 10 around (shift, 0, 0).
Eigen::VectorXd points(int count, double shift) {
  Eigen::VectorXd values(3 * count);
  for (int i = 0; i < count; i++) {
    const double angle = 0.1 * i;
    values.segment<3>(3 * i) << shift + 10.0 * std::cos(angle), 10.0 * std::sin(angle), 0.01 * i;
  }
  return values;
}

//! A two-subject project with groomed ellipsoids, optimized to `particles` particles.
void write_optimize_study(const std::string& folder, int particles) {
  Mesh(test::makeEllipsoidMesh(10.0, 8.0, 6.0, 2)).write(folder + "/e0.vtk");
  Mesh(test::makeEllipsoidMesh(12.0, 8.0, 6.0, 2)).write(folder + "/e1.vtk");
  test::writeFile(folder + "/study.zvproj", R"({
  "data": [{"name": "s0", "groomed_k": "e0.vtk"}, {"name": "s1", "groomed_k": "e1.vtk"}],
  "optimize": {"number_of_particles": ")" + std::to_string(particles) +
                                                R"(", "iterations_per_split": "5", "optimization_iterations": "5"},
  "project": {"version": "2"}
}
)");
}

TEST(ParticleFileSets, AWriteThatFailsPartWayKeepsTheWholeLastSet) {
  struct Case {
    std::string name;
    //! Writes the good set into the folder.
    std::function<void(const std::string&)> first;
    //! Writes the next set while writes past the cap fail; true when it says it succeeded.
    std::function<bool(const std::string&)> second;
  };
  Preferences prefs;
  const std::vector<Case> cases = {
      {"the application's save",
       [](const std::string& folder) {
         test::AnalysisStudy study;
         study.subjects = 2;
         study.resolution = 8;
         study.particles = 8;
         ASSERT_TRUE(test::makeAnalysisProject(folder, study)->save(folder + "/study.zvproj"));
       },
       [&prefs](const std::string& folder) {
         Session session(prefs);
         EXPECT_TRUE(session.load_project(QString::fromStdString(folder + "/study.zvproj")));
         // The first subject's new files fit, the second's are too large to write.
         std::vector<Particles> next(2);
         for (int s = 0; s < 2; s++) {
           const int count = s == 0 ? 8 : 400;
           next[s].set_local_particles(0, points(count, 0.0));
           next[s].set_world_particles(0, points(count, 1.0 + s));
         }
         session.update_particles(next);
         test::FileSizeLimit cap(kFileCap);
         return session.save_project("");
       }},
      {"the command line's optimize",
       [](const std::string& folder) {
         write_optimize_study(folder, 16);
         const auto result = test::runZorvane({"optimize", "--name", "study.zvproj"}, folder);
         ASSERT_EQ(result.status, 0) << result.out << result.err;
       },
       [](const std::string& folder) {
         // Its splits write 64 particles (under the cap) before 256 (over it).
         write_optimize_study(folder, 512);
         test::FileSizeLimit cap(kFileCap);
         return test::runZorvane({"optimize", "--name", "study.zvproj"}, folder).status == 0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::CurrentDirGuard back;
    c.first(dir.path());
    const auto good = particle_files(dir.path());
    ASSERT_GE(good.size(), 4u);
    test::dialogs().reset();
    EXPECT_FALSE(c.second(dir.path()));
    const auto after = particle_files(dir.path());
    for (const auto& [name, content] : after) {
      EXPECT_TRUE(good.count(name) && good.at(name) == content) << name << " changed";
    }
    EXPECT_EQ(after.size(), good.size());
  }
}

//! Stands for the end of the process at a point of a commit.
struct ProcessEnded {};

TEST(ParticleFileSets, ASaveEndedInItsCommitIsFoundWholeAtTheNextOpen) {
  // Two subjects' local and world particle files and the project file: point 0 is
  // before the commit point, 1..5 before each rename, 6 after the last.
  Preferences prefs;
  for (size_t point = 0; point <= 6; ++point) {
    SCOPED_TRACE("ended at point " + std::to_string(point));
    test::TempDir dir;
    test::CurrentDirGuard back;
    test::AnalysisStudy study;
    study.subjects = 2;
    study.resolution = 8;
    study.particles = 8;
    const std::string project = dir.file("study.zvproj");
    ASSERT_TRUE(test::makeAnalysisProject(dir.path(), study)->save(project));
    test::dialogs().reset();
    {
      Session session(prefs);
      ASSERT_TRUE(session.load_project(QString::fromStdString(project)));
      std::vector<Particles> next(2);
      for (int s = 0; s < 2; s++) {
        next[s].set_local_particles(0, points(16, 0.0));
        next[s].set_world_particles(0, points(16, 1.0 + s));
      }
      session.update_particles(next);
      session.parameters().set("notes", "saved with 16 particles");
      StagedFiles::set_stop_hook([point](size_t at) {
        if (at == point) throw ProcessEnded{};
      });
      EXPECT_THROW(session.save_project(""), ProcessEnded);
      StagedFiles::set_stop_hook(nullptr);
    }

    // The next open of the application.
    test::LogCapture log;
    Session session(prefs);
    ASSERT_TRUE(session.load_project(QString::fromStdString(project)));
    const bool completed = point > 0;
    EXPECT_EQ(log.warnings(), std::vector<std::string>{
                                  "Recovered an interrupted save of " + project +
                                  (completed ? ": its new files are all in place"
                                             : ": it was undone, the earlier files are all kept")});
    for (const auto& shape : session.get_shapes()) {
      EXPECT_EQ(shape->get_particles().get_local_particles()[0].size(), completed ? 48 : 24);
    }
    EXPECT_EQ(test::readFile(project).find("saved with 16 particles") != std::string::npos, completed);
    for (const auto& [name, content] : particle_files(dir.path())) {
      EXPECT_EQ(name.find(".running."), std::string::npos) << name;
    }
  }
}

}  // namespace
}  // namespace zorvane
