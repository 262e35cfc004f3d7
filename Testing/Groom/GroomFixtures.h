#pragma once

// Small projects on disk for the grooming tests: segmentations, meshes, contours and
// landmark files written into a temporary folder, and a capture of progress reports.

#include <vtkSmartPointer.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Groom/Groom.h"
#include "Project/Project.h"

class vtkPolyData;
class vtkTransform;

namespace zorvane {
namespace test {

//! Collects progress reports while it lives (reports come from worker threads).
//! An optional hook runs inside the report, as the front ends' callbacks do.
class ProgressCapture {
 public:
  struct Report {
    double percent;
    std::string message;
    int done;
    int total;
  };
  explicit ProgressCapture(std::function<void(const Report&)> hook = {});
  ~ProgressCapture();
  std::vector<Report> reports() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Report> reports_;
  std::function<void(const Report&)> hook_;
};

//! 40^3 binary segmentation at unit spacing: an ellipsoid (12, 9, 7) centred at the
//! grid centre plus offset, a stray 2^3 blob in a corner and a 3^3 hole at its centre.
void writeSegmentation(const std::string& path, std::array<double, 3> offset = {0.0, 0.0, 0.0},
                       bool withDefects = true);

void writeMesh(const std::string& path, vtkSmartPointer<vtkPolyData> mesh);
void writeLandmarks(const std::string& path, const std::vector<std::array<double, 3>>& points);

//! A project saved as folder/study.zvproj with one subject per entry of `inputs`
//! (each entry: one input file per domain) and the given domain names.
std::shared_ptr<Project> makeProject(const std::string& folder, const std::vector<std::vector<std::string>>& inputs,
                                     const std::vector<std::string>& domainNames = {"shape"});

//! Sets the "groom" parameters of every domain (and of the empty domain name).
void setGroomParameters(Project& project, const std::function<void(GroomParameters&)>& edit);
//! Turns every image step off (the image is written as read).
void disableImageSteps(GroomParameters& params);

//! 16 row-major values as a transform, and back.
vtkSmartPointer<vtkTransform> toTransform(const std::vector<double>& values);
std::vector<double> toValues(vtkSmartPointer<vtkTransform> transform);
//! The point moved by the 16 row-major values.
std::array<double, 3> applyValues(const std::vector<double>& values, std::array<double, 3> p);

//! Mean distance from each point of a to its closest point on the surface of b.
double meanSurfaceDistance(vtkSmartPointer<vtkPolyData> a, vtkSmartPointer<vtkPolyData> b);

}  // namespace test
}  // namespace zorvane
