/*
 * Supplies the grooming tests with input and with the means to judge the result. Segmentations,
 * meshes and landmarks are written to disk, and a project is built in memory that refers to such
 * files by name. Parameter edits are saved back into that project, from which a later groom run
 * reads them. The transform helpers share one layout of 16 row-major values, and progress reports
 * are gathered through the process-wide logger.
 */
#include "GroomFixtures.h"

#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Project/ProjectUtils.h"
#include "Support/ImageMakers.h"
#include "Utils/EigenUtils.h"
#include <vtkDataArray.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <cstdio>
#include <fstream>

#include "Common/Logging.h"

namespace zorvane {
namespace test {

ProgressCapture::ProgressCapture(std::function<void(const Report&)> hook) : hook_(std::move(hook)) {
  // The logger keeps a callback that points to this object, so the object must not move, and the
  // destructor has to clear the callback.
  Logging::Instance().set_progress_callback([this](double percent, std::string message) {
    Report report{percent, message, -1, -1};
    // Reads "Grooming (3/8 ops)" as 3 and 8. With a message of another form the fields keep their
    // -1.
    std::sscanf(message.c_str(), "Grooming (%d/%d ops)", &report.done, &report.total);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reports_.push_back(report);
    }
    // Called after the lock is released, so a hook may call reports() without blocking on the
    // mutex that its own thread holds. Hooks of several threads can overlap.
    if (hook_) hook_(report);
  });
}

ProgressCapture::~ProgressCapture() { Logging::Instance().set_progress_callback({}); }

// Returns a copy made under the lock, which stays valid while more reports arrive.
std::vector<ProgressCapture::Report> ProgressCapture::reports() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

void writeSegmentation(const std::string& path, std::array<double, 3> offset, bool withDefects) {
  // The maker's grid and geometry; the voxels are drawn here around the moved centre.
  auto image = makeEllipsoidSegmentation({40, 40, 40}, {1.0, 1.0, 1.0}, {12.0, 9.0, 7.0});
  for (long k = 0; k < 40; k++) {
    for (long j = 0; j < 40; j++) {
      for (long i = 0; i < 40; i++) {
        // 19.5 is the middle of the indices 0 to 39. Along x with no offset, voxel 31 is inside
        // (11.5 / 12) and voxel 32 outside (12.5 / 12).
        const double x = (i - 19.5 - offset[0]) / 12.0, y = (j - 19.5 - offset[1]) / 9.0,
                     z = (k - 19.5 - offset[2]) / 7.0;
        image->SetPixel({{i, j, k}}, x * x + y * y + z * z <= 1.0 ? 1.0f : 0.0f);
      }
    }
  }
  if (withDefects) {
    for (long k = 0; k < 2; k++)
      for (long j = 0; j < 2; j++)
        for (long i = 0; i < 2; i++) image->SetPixel({{i + 1, j + 1, k + 1}}, 1.0f);
    // The cast drops the fraction, so the hole moves in whole voxels: it covers 19 to 21 for an
    // offset of 0 as well as of 0.6. SetPixel does not check bounds, so each start must stay
    // between 0 and 37.
    const long c[3] = {static_cast<long>(19 + offset[0]), static_cast<long>(19 + offset[1]),
                       static_cast<long>(19 + offset[2])};
    for (long k = 0; k < 3; k++)
      for (long j = 0; j < 3; j++)
        for (long i = 0; i < 3; i++) image->SetPixel({{c[0] + i, c[1] + j, c[2] + k}}, 0.0f);
  }
  Image(image).write(path, true);
}

void writeMesh(const std::string& path, vtkSmartPointer<vtkPolyData> mesh) { Mesh(mesh).write(path); }

void writeLandmarks(const std::string& path, const std::vector<std::array<double, 3>>& points) {
  std::ofstream file(path);
  // 17 significant digits bring a double back unchanged when it is read.
  file.precision(17);
  for (const auto& p : points) file << p[0] << " " << p[1] << " " << p[2] << "\n";
}

std::shared_ptr<Project> makeProject(const std::string& folder, const std::vector<std::vector<std::string>>& inputs,
                                     const std::vector<std::string>& domainNames) {
  auto project = std::make_shared<Project>();
  project->set_domain_names(domainNames);
  std::vector<std::shared_ptr<Subject>> subjects;
  for (size_t i = 0; i < inputs.size(); i++) {
    auto subject = std::make_shared<Subject>();
    subject->set_display_name("subject" + std::to_string(i));
    subject->set_number_of_domains(static_cast<int>(domainNames.size()));
    subject->set_original_filenames(inputs[i]);
    subjects.push_back(subject);
  }
  project->set_subjects(subjects);
  // Sets the path without a save call, and the input files need not exist.
  project->set_filename(folder + "/study.zvproj");
  return project;
}

void setGroomParameters(Project& project, const std::function<void(GroomParameters&)>& edit) {
  // A non-owning pointer: the views only live inside this call.
  std::shared_ptr<Project> shared(&project, [](Project*) {});
  std::vector<std::string> names = project.get_domain_names();
  // The edit therefore runs once more than there are domains.
  names.push_back("");
  for (const auto& name : names) {
    GroomParameters params(shared, name);
    edit(params);
    params.save_to_project();
  }
}

void disableImageSteps(GroomParameters& params) {
  params.set_isolate_tool(false);
  params.set_fill_holes_tool(false);
  params.set_crop(false);
  params.set_auto_pad_tool(false);
  params.set_antialias_tool(false);
  params.set_resample(false);
  params.set_fast_marching(false);
  params.set_blur_tool(false);
}

vtkSmartPointer<vtkTransform> toTransform(const std::vector<double>& values) {
  return ProjectUtils::convert_transform(values);
}

std::vector<double> toValues(vtkSmartPointer<vtkTransform> transform) {
  return ProjectUtils::convert_transform(transform);
}

std::array<double, 3> applyValues(const std::vector<double>& m, std::array<double, 3> p) {
  std::array<double, 3> out{};
  for (int r = 0; r < 3; r++) {
    // The bottom row is ignored, so the values must describe an affine transform.
    out[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
  }
  return out;
}

double meanSurfaceDistance(vtkSmartPointer<vtkPolyData> a, vtkSmartPointer<vtkPolyData> b) {
  Mesh source(a), target(b);
  // One-sided: if a is only a patch of b the result is 0, while swapping the arguments gives more.
  return mean(source.distance(target, Mesh::PointToCell)[0]);
}

}  // namespace test
}  // namespace zorvane
