#pragma once

// Shared by the offline analysis tests: a temporary study folder made current, and the
// study's world particle matrix computed from the meshes, not read back.

#include <gtest/gtest.h>
#include <vtkPolyData.h>

#include <Eigen/Core>
#include <boost/filesystem.hpp>
#include <memory>
#include <string>

#include "Project/Project.h"
#include "Support/AnalysisProjects.h"
#include "Support/TestSupport.h"

namespace zorvane {
namespace test {

class AnalysisFixture : public ::testing::Test {
 protected:
  //! Writes the study into the temporary folder and makes it current (the project's
  //! file names are relative to it).
  std::shared_ptr<Project> study(const AnalysisStudy& study) {
    auto project = makeAnalysisProject(dir.path(), study);
    boost::filesystem::current_path(dir.path());
    return project;
  }

  TempDir dir;
  CurrentDirGuard guard;
};

//! Column s: subject s's world particles of all domains, as the study writes them.
inline Eigen::MatrixXd studyWorldMatrix(const AnalysisStudy& study) {
  const Eigen::Index rows = 3 * study.particles * study.domains;
  Eigen::MatrixXd matrix(rows, study.subjects);
  for (int s = 0; s < study.subjects; s++) {
    Eigen::Index row = 0;
    for (int d = 0; d < study.domains; d++) {
      auto mesh = analysisMesh(s, d, study.resolution);
      const vtkIdType stride = mesh->GetNumberOfPoints() / study.particles;
      for (int p = 0; p < study.particles; p++) {
        double x[3];
        mesh->GetPoint(p * stride, x);
        matrix(row++, s) = x[0] + s;
        matrix(row++, s) = x[1];
        matrix(row++, s) = x[2];
      }
    }
  }
  return matrix;
}

}  // namespace test
}  // namespace zorvane
