#pragma once

// The network panel's test data: a small optimized project with a feature image per
// subject, saved as a project file, and a HOME whose set-up files point the embedded
// interpreter at the given package folders.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Image/Image.h"
#include "Project/Project.h"
#include "Project/Subject.h"
#include "Support/AnalysisProjects.h"
#include "Support/ImageMakers.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace test {

struct QuillnetStudy {
  int subjects = 10;
  //! Write the 16 x 16 x 16 feature images (names are recorded either way).
  bool images = true;
  //! This subject has no feature file (-1: none).
  int without_image = -1;
  //! Each subject's meshes also as its original files (the groom and optimize panels open).
  bool original_files = false;
  //! One value per subject in the column "group"; empty: no group column.
  std::vector<std::string> groups;
};

//! Writes the study into `folder` (groomed spheres, particle files, images) and saves it
//! as "<folder>/net.zvproj"; returns that file name.
inline std::string makeQuillnetProject(const std::string& folder, const QuillnetStudy& study = {}) {
  AnalysisStudy analysis;
  analysis.subjects = study.subjects;
  analysis.resolution = 12;
  analysis.particles = 32;
  analysis.original_files = study.original_files;
  analysis.groups = study.groups;
  auto project = makeAnalysisProject(folder, analysis);
  auto& subjects = project->get_subjects();
  for (int s = 0; s < study.subjects; s++) {
    if (s == study.without_image) {
      continue;
    }
    const std::string name = "s" + std::to_string(s) + "_image.nrrd";
    if (study.images) {
      const double r = 4.0 + 0.3 * s;
      Image(makeEllipsoidSegmentation({16, 16, 16}, {1.0, 1.0, 1.0}, {r, 5.0, 6.0 - 0.2 * s})).write(folder + "/" + name);
    }
    StringMap features;
    features["image"] = name;
    subjects[s]->set_feature_filenames(features);
  }
  project->update_subjects();
  const std::string file = folder + "/net.zvproj";
  CurrentDirGuard guard;
  std::filesystem::current_path(folder);
  project->save("net.zvproj");
  return file;
}

//! The folder of the test data (as ctest gives it, else relative to the build folder).
inline std::string quillnetTestData() {
  const char* data = std::getenv("ZORVANE_TEST_DATA");
  return data ? std::string(data) : std::string("Testing/data");
}

//! A HOME holding the interpreter's set-up files: home "/usr" and the given package
//! folders before Debian's standard library and packages.
class QuillnetPythonHome {
 public:
  explicit QuillnetPythonHome(const std::vector<std::string>& packages) {
    const std::string folder = dir_.path() + "/.zorvane";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/python_home_6.5.txt") << "/usr\n";
    std::ofstream path(folder + "/python_path_6.5.txt");
    for (const auto& line : packages) {
      path << std::filesystem::absolute(line).string() << "\n";
    }
    path << "/usr/lib/python3.11\n/usr/lib/python3.11/lib-dynload\n/usr/lib/python3/dist-packages\n";
  }

 private:
  TempDir dir_;
  ScopedEnv env_{"HOME", dir_.path().c_str()};
};

//! The calls the fake packages recorded in `folder`, in order.
inline QJsonArray recordedQuillnetCalls(const std::string& folder) {
  QFile file(QString::fromStdString(folder + "/quillnet_calls.json"));
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return QJsonDocument::fromJson(file.readAll()).array();
}

}  // namespace test
}  // namespace zorvane
