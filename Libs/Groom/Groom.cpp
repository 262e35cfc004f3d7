#include "Groom/Groom.h"

#include "Common/Logging.h"
#include "Common/ParallelFor.h"
#include "Common/Region.h"
#include "Image/Image.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Particles/ParticleFile.h"
#include "Project/Project.h"
#include "Project/ProjectUtils.h"
#include "Project/Subject.h"
#include "Utils/EigenUtils.h"
#include "Utils/StringUtils.h"
#include <fmt/format.h>
#include <itkMacro.h>
#include <itkRegionOfInterestImageFilter.h>
#include <tbb/blocked_range.h>
#include <vtkIdList.h>
#include <vtkLandmarkTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>

#include <algorithm>
#include <boost/filesystem.hpp>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace zorvane {

namespace {

//! Serialises progress reports of every engine of the process, so that reports never
//! interleave and their counters rise strictly.
std::mutex progress_mutex;

//! The antialias filter's maximum RMS error: the single-precision 0.01 widened to double.
constexpr double antialias_max_rms_error = static_cast<double>(0.01f);

//! Whether the image holds exactly two distinct voxel values: a binary segmentation.
bool holds_two_values(const Image& image) {
  const auto itk_image = image.getITKImage();
  const float* voxels = itk_image->GetBufferPointer();
  const float* end = voxels + itk_image->GetBufferedRegion().GetNumberOfPixels();
  if (voxels == end) {
    return false;
  }
  const float first = *voxels;
  const float* other = std::find_if(voxels, end, [first](float v) { return v != first; });
  if (other == end) {
    return false;
  }
  const float second = *other;
  return std::all_of(other, end, [first, second](float v) { return v == first || v == second; });
}

//! Halfway between the image's lowest and highest voxel values.
float middle_value(const Image& image) {
  const auto itk_image = image.getITKImage();
  const float* voxels = itk_image->GetBufferPointer();
  const auto range = std::minmax_element(voxels, voxels + itk_image->GetBufferedRegion().GetNumberOfPixels());
  return static_cast<float>(0.5 * (static_cast<double>(*range.first) + static_cast<double>(*range.second)));
}

vtkSmartPointer<vtkTransform> new_identity_transform() {
  auto transform = vtkSmartPointer<vtkTransform>::New();
  transform->Identity();
  return transform;
}

//! Mean of the points; (0, 0, 0) for an empty set.
std::array<double, 3> mean_of_points(vtkPoints* points) {
  std::array<double, 3> mean{0.0, 0.0, 0.0};
  const vtkIdType count = points->GetNumberOfPoints();
  for (vtkIdType i = 0; i < count; i++) {
    double p[3];
    points->GetPoint(i, p);
    for (int k = 0; k < 3; k++) mean[k] += p[k];
  }
  if (count > 0) {
    for (int k = 0; k < 3; k++) mean[k] /= static_cast<double>(count);
  }
  return mean;
}

vtkSmartPointer<vtkPoints> transform_points(vtkPoints* points, vtkTransform* transform) {
  auto moved = vtkSmartPointer<vtkPoints>::New();
  transform->TransformPoints(points, moved);
  return moved;
}

//! Per item i: matrix_i (the identity for the reference) followed by a translation by
//! minus `center`. Each task writes only its own entry.
template <typename MatrixOf>
Groom::TransformList reference_transforms(size_t count, size_t reference, const std::array<double, 3>& center,
                                          MatrixOf matrix_of) {
  Groom::TransformList transforms(count);
  zorvane::parallelFor(tbb::blocked_range<size_t>(0, count, 1), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t i = range.begin(); i != range.end(); ++i) {
      auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
      matrix->Identity();
      if (i != reference) {
        matrix = matrix_of(i);
      }
      auto transform = createMeshTransform(matrix);
      // Post-multiplied: the centring acts after the registration.
      transform->PostMultiply();
      transform->Translate(-center[0], -center[1], -center[2]);
      transforms[i] = ProjectUtils::convert_transform(transform);
    }
  });
  return transforms;
}

//! make(i) for every subject position i, one task each (reading an input and extracting
//! its surface is a subject's own work); a failure is reported as a loop in subject order
//! would have met it first.
template <typename Make>
std::vector<Mesh> make_meshes(size_t count, Make make) {
  std::vector<Mesh> meshes(count, Mesh(vtkSmartPointer<vtkPolyData>::New()));
  rethrowFirstFailure(parallelForEachIndex(count, [&](size_t i) { meshes[i] = make(i); }));
  return meshes;
}

//! The text that names a subject in errors: its position and the input of the domain.
std::string subject_text(int index, const std::string& input) {
  return "Subject " + std::to_string(index) + " (" + input + ")";
}

//! Refuses an image holding NaN or infinite voxels: ITK's filters are undefined on
//! them (the conversion to bytes of `isolate`), and a groomed file holding them would
//! poison every later step.
void require_finite(const Image& image, const std::string& what) {
  const auto itk_image = image.getITKImage();
  const float* voxels = itk_image->GetBufferPointer();
  const size_t count = itk_image->GetBufferedRegion().GetNumberOfPixels();
  if (!std::all_of(voxels, voxels + count, [](float v) { return std::isfinite(v); })) {
    throw std::runtime_error(what + " voxels that are not finite numbers");
  }
}

void require_finite(const Mesh& mesh, const std::string& what) {
  if (!mesh.points().allFinite()) {
    throw std::runtime_error(what + " points that are not finite numbers");
  }
}

//! Runs a step of a subject's grooming; its failure names the subject. A step that fails
//! mostly fails on what the segmentation holds (nothing, one voxel, only background),
//! and the step's own text says nothing of whose segmentation that is.
template <typename Step>
auto for_subject(const std::string& subject, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const itk::ExceptionObject& e) {
    throw std::runtime_error(subject + ": " + e.GetDescription());
  } catch (const std::exception& e) {
    throw std::runtime_error(subject + ": " + e.what());
  }
}

//! The box of the voxels of 0.5 or more, refused when the crop could not cut it out.
PhysicalRegion foreground_box(const Image& image) {
  const PhysicalRegion box = image.physicalBoundingBox(0.5);
  if (!(box.min[0] <= box.max[0])) {
    throw std::invalid_argument("the segmentation holds no foreground (no voxel of 0.5 or more) to crop to");
  }
  if (!box.valid()) {
    throw std::invalid_argument("the segmentation's foreground is a single voxel thick, too thin to crop to");
  }
  return box;
}

}  // namespace

Groom::Groom(std::shared_ptr<Project> project) : project_(std::move(project)) {}

//---------------------------------------------------------------------------
// Run, progress and output names

bool Groom::run() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    used_names_.clear();
    planned_names_.clear();
  }
  progress_ = 0.0f;
  progress_counter_ = 0;
  // Whatever is not committed by the end of the run is removed, also on an exception.
  outputs_.discard();
  outputs_.set_anchor(project_->get_filename());
  struct Staging {
    Groom& groom;
    explicit Staging(Groom& g) : groom(g) { groom.staging_ = g.output_commit_ ? g.output_commit_ : &g.outputs_; }
    ~Staging() {
      groom.staging_ = nullptr;
      groom.outputs_.discard();
    }
  } staging(*this);

  // Every subject must name an input per domain: checked before any work, so that a
  // short list fails with its own message instead of half-way through the run.
  const int domains = project_->get_number_of_domains_per_subject();
  {
    const auto& subjects = project_->get_subjects();
    for (size_t s = 0; s < subjects.size(); s++) {
      for (int d = 0; d < domains; d++) {
        get_input_filename(*subjects[s], static_cast<int>(s), static_cast<size_t>(d));
      }
    }
  }

  total_ops_ = get_total_ops();

  const std::vector<std::shared_ptr<Subject>> subjects = project_->get_subjects();
  if (subjects.empty()) {
    throw std::invalid_argument("No subjects to groom");
  }
  const std::vector<DomainType> types = project_->get_original_domain_types();

  plan_output_names(subjects, domains);

  std::atomic<bool> success{true};
  zorvane::parallelFor(tbb::blocked_range<size_t>(0, subjects.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t s = range.begin(); s != range.end(); ++s) {
      const auto& subject = subjects[s];
      // A subject whose domains do not all finish (abort or failure) gets back the
      // groomed files and transforms it had: a subject listing fewer groomed files
      // than the project has domains is refused when the project is loaded.
      const auto previous_files = subject->get_groomed_filenames();
      const auto previous_transforms = subject->get_groomed_transforms();
      auto restore = [&]() {
        std::lock_guard<std::mutex> lock(mutex_);
        subject->set_groomed_filenames(previous_files);
        subject->set_groomed_transforms(previous_transforms);
      };
      bool complete = true;
      try {
        for (int d = 0; d < domains; d++) {
          if (abort_) {
            success = false;
            complete = false;
            continue;
          }
          if (subject->is_fixed()) {
            continue;
          }
          if (static_cast<size_t>(d) >= types.size()) {
            continue;
          }
          switch (types[d]) {
            case DomainType::Image:
              if (!image_pipeline(subject, static_cast<size_t>(d))) {
                success = false;
                complete = false;
              }
              break;
            case DomainType::Mesh:
              mesh_pipeline(subject, static_cast<size_t>(d));
              break;
            case DomainType::Contour:
              contour_pipeline(subject, static_cast<size_t>(d));
              break;
          }
        }
      } catch (...) {
        restore();
        throw;
      }
      if (!complete) {
        restore();
      }
    }
  });

  if (!run_alignment()) {
    success = false;
  }
  if (success && !output_commit_ && !abort_) {
    outputs_.commit();
  }
  increment_progress(10);
  project_->update_subjects();
  return success;
}

void Groom::write_output(const std::string& output, const std::function<void(const std::string&)>& write) {
  if (staging_) {
    staging_->write(output, write);
  } else {
    write(output);
  }
}

void Groom::abort() { abort_ = true; }

bool Groom::get_aborted() const { return abort_; }

int Groom::get_total_ops() {
  const int subjects = project_->get_number_of_subjects();
  project_->update_subjects();

  const auto types = project_->get_original_domain_types();
  const auto names = project_->get_domain_names();
  int sum = 0;
  for (size_t d = 0; d < names.size(); d++) {
    GroomParameters params(project_, names[d]);
    const bool image = d < types.size() && types[d] == DomainType::Image;
    const bool mesh = d < types.size() && types[d] == DomainType::Mesh;
    if (image) {
      sum += params.get_isolate_tool() + params.get_fill_holes_tool() + params.get_crop() +
             params.get_auto_pad_tool() + params.get_antialias_tool() + params.get_resample() +
             params.get_blur_tool() + (params.get_fast_marching() ? 10 : 0);
    }
    if (mesh || (image && params.get_convert_to_mesh())) {
      sum += params.get_fill_mesh_holes_tool() + params.get_mesh_smooth() + params.get_remesh();
    }
  }
  return sum * subjects + 10;
}

void Groom::increment_progress(int amount) {
  std::lock_guard<std::mutex> lock(progress_mutex);
  progress_counter_ += amount;
  const int counter = progress_counter_;
  const int total = total_ops_;
  progress_ = static_cast<float>(counter) / static_cast<float>(total) * 100.0f;
  Logging::Instance().show_progress(progress_, fmt::format("Grooming ({}/{} ops)", counter, total));
}

std::string Groom::get_output_filename(std::string input, DomainType domain_type) {
  std::lock_guard<std::mutex> lock(mutex_);
  GroomParameters params(project_, "");
  const std::string prefix = params.get_groom_output_prefix();
  const std::string folder = output_folder(input, prefix);
  if (!prefix.empty()) {
    create_output_folder(folder);
  }
  const std::string suffix = domain_type == DomainType::Mesh ? "_groomed.vtk" : "_DT.nrrd";
  return used_names_.claim(folder + "/" + StringUtils::getBaseFilenameWithoutExtension(input)) + suffix;
}

std::string Groom::output_folder(const std::string& input, const std::string& prefix) const {
  // The project's folder; a project never saved writes beside its input files.
  std::string location = project_->get_filename();
  if (location.empty()) {
    location = input;
  }
  std::string folder = ".";
  const auto slash = location.find_last_of('/');
  if (slash != std::string::npos) {
    folder = location.substr(0, slash);
  }
  return prefix.empty() ? folder : folder + "/" + prefix;
}

void Groom::create_output_folder(const std::string& folder) {
  boost::system::error_code error;
  boost::filesystem::create_directories(folder, error);
  if (error || !boost::filesystem::is_directory(folder)) {
    throw std::runtime_error("Unable to create groom output directory: \"" + folder + "\"");
  }
}

void Groom::plan_output_names(const std::vector<std::shared_ptr<Subject>>& subjects, int domains) {
  const auto types = project_->get_original_domain_types();
  const auto names = project_->get_domain_names();
  std::vector<GroomParameters> params;
  for (int d = 0; d < domains; d++) {
    params.emplace_back(project_, static_cast<size_t>(d) < names.size() ? names[static_cast<size_t>(d)] : "");
  }
  const std::string prefix = GroomParameters(project_, "").get_groom_output_prefix();

  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t s = 0; s < subjects.size(); s++) {
    const Subject& subject = *subjects[s];
    // A fixed subject is not groomed, but it claims the names a groom gives it all the
    // same: its groomed files keep them, and no other subject's output may replace them.
    std::map<DomainType, PlannedName> unused;
    for (int d = 0; d < domains && static_cast<size_t>(d) < types.size(); d++) {
      const std::string input = get_input_filename(subject, static_cast<int>(s), static_cast<size_t>(d));
      const std::string folder = output_folder(input, prefix);
      const std::string stem = folder + "/" + StringUtils::getBaseFilenameWithoutExtension(input);
      const std::string create = prefix.empty() ? "" : folder;
      auto& planned = subject.is_fixed() ? unused : planned_names_[{&subject, static_cast<size_t>(d)}];
      // The same claims, in the same order, as the pipelines make: an image domain
      // claims its distance transform's name (also when it is converted into a mesh,
      // which then claims the next one); a skipped image domain claims nothing; a mesh
      // or contour domain claims its mesh name even when skipped.
      switch (types[static_cast<size_t>(d)]) {
        case DomainType::Image:
          if (params[static_cast<size_t>(d)].get_skip_grooming()) {
            break;
          }
          planned[DomainType::Image] = {used_names_.claim(stem) + "_DT.nrrd", create};
          if (params[static_cast<size_t>(d)].get_convert_to_mesh()) {
            planned[DomainType::Mesh] = {used_names_.claim(stem) + "_groomed.vtk", create};
          }
          break;
        case DomainType::Mesh:
        case DomainType::Contour:
          planned[DomainType::Mesh] = {used_names_.claim(stem) + "_groomed.vtk", create};
          break;
      }
    }
  }
}

std::string Groom::output_filename_for(const Subject& subject, size_t domain, const std::string& input,
                                       DomainType domain_type) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = planned_names_.find({&subject, domain});
    if (found != planned_names_.end()) {
      const auto name = found->second.find(domain_type);
      if (name != found->second.end()) {
        if (!name->second.folder.empty()) {
          create_output_folder(name->second.folder);
        }
        return name->second.path;
      }
    }
  }
  return get_output_filename(input, domain_type);
}

//---------------------------------------------------------------------------
// Shared pipeline pieces

std::string Groom::get_input_filename(const Subject& subject, int subject_index, size_t domain) const {
  const auto inputs = subject.get_original_filenames();
  if (domain >= inputs.size()) {
    const auto names = project_->get_domain_names();
    const std::string name = domain < names.size() ? names[domain] : std::to_string(domain + 1);
    throw std::invalid_argument("Subject " + std::to_string(subject_index) + " has no input file for domain " + name);
  }
  return inputs[domain];
}

int Groom::find_subject_index(const Subject& subject) const {
  const auto& subjects = project_->get_subjects();
  for (size_t i = 0; i < subjects.size(); i++) {
    if (subjects[i].get() == &subject) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void Groom::apply_reflection(vtkSmartPointer<vtkTransform> transform, const Subject& subject,
                             const GroomParameters& params) {
  if (!params.get_reflect()) {
    return;
  }
  const auto table = subject.get_table_values();
  const auto column = table.find(params.get_reflect_column());
  if (column != table.end() && column->second == params.get_reflect_choice()) {
    add_reflect_transform(transform, params.get_reflect_axis());
  }
}

void Groom::record_domain(Subject& subject, size_t domain, const std::string& filename,
                          const TransformValues& transform) {
  std::lock_guard<std::mutex> lock(mutex_);
  subject.set_groomed_transform(static_cast<int>(domain), transform);
  auto groomed = subject.get_groomed_filenames();
  if (groomed.size() < domain + 1) {
    groomed.resize(domain + 1);
  }
  groomed[domain] = filename;
  subject.set_groomed_filenames(groomed);
}

void Groom::add_reflect_transform(vtkSmartPointer<vtkTransform> transform, const std::string& reflect_axis) {
  double scale[3] = {1.0, 1.0, 1.0};
  if (reflect_axis == "X") {
    scale[0] = -1.0;
  } else if (reflect_axis == "Y") {
    scale[1] = -1.0;
  } else if (reflect_axis == "Z") {
    scale[2] = -1.0;
  }
  transform->Scale(scale);
}

void Groom::add_center_transform(vtkSmartPointer<vtkTransform> transform, const Image& image) {
  const auto center = image.centerOfMass(0.0, 1.0);
  transform->Translate(-center[0], -center[1], -center[2]);
}

void Groom::add_center_transform(vtkSmartPointer<vtkTransform> transform, const Mesh& mesh) {
  const auto center = mesh.centerOfMass();
  transform->Translate(-center[0], -center[1], -center[2]);
}

void Groom::add_center_transform(vtkSmartPointer<vtkTransform> transform, vtkSmartPointer<vtkPoints> points) {
  const auto center = mean_of_points(points);
  transform->Translate(-center[0], -center[1], -center[2]);
}

//---------------------------------------------------------------------------
// Image pipeline

bool Groom::image_pipeline(std::shared_ptr<Subject> subject, size_t domain) {
  const auto names = project_->get_domain_names();
  GroomParameters params(project_, domain < names.size() ? names[domain] : "");
  const int index = find_subject_index(*subject);
  const std::string input = get_input_filename(*subject, index, domain);

  const std::string name = subject_text(index, input);
  Image image = for_subject(name, [&] { return Image(input); });
  auto transform = new_identity_transform();

  if (params.get_skip_grooming()) {
    // Only entry `domain` becomes the identity: what earlier domains recorded stays.
    record_domain(*subject, domain, input, get_identity_transform());
    return true;
  }

  require_finite(image, name + ": the segmentation holds");
  for_subject(name, [&] { return run_image_pipeline(image, params); });
  // Parameters out of proportion (a blur far wider than the image) can turn every
  // voxel into NaN; such a result is never written or recorded.
  require_finite(image, name + ": grooming with these parameters gives");

  apply_reflection(transform, *subject, params);
  if (params.get_use_center()) {
    add_center_transform(transform, image);
  }

  if (abort_) {
    return false;
  }

  // Reserves the base name even when a mesh is written instead.
  std::string output = output_filename_for(*subject, domain, input, DomainType::Image);
  if (params.get_convert_to_mesh()) {
    Mesh mesh = for_subject(name, [&] {
      Mesh surface = image.toMesh(0.0);
      run_mesh_pipeline(surface, params);
      return surface;
    });
    require_finite(mesh, name + ": grooming with these parameters gives");
    output = output_filename_for(*subject, domain, input, DomainType::Mesh);
    write_output(output, [&](const std::string& name) { MeshUtils::threadSafeWriteMesh(name, mesh); });
  } else {
    write_output(output, [&](const std::string& name) { image.write(name, true); });
  }

  record_domain(*subject, domain, output, ProjectUtils::convert_transform(transform));
  return true;
}

bool Groom::run_image_pipeline(Image& image, GroomParameters params) {
  // The antialias step turns a segmentation into a level set whose surface is at 0.
  // Without it a binary segmentation reaches the distance transform as its two labels
  // (0 and 1 after isolating), and the level 0 would be the background itself: an image
  // with no inside. Its surface lies halfway between the labels.
  const bool binary_without_antialias = !params.get_antialias_tool() && holds_two_values(image);

  if (params.get_isolate_tool()) {
    image.isolate();
    increment_progress();
  }
  if (abort_) return false;

  if (params.get_fill_holes_tool()) {
    image.closeHoles(0.0);
    increment_progress();
  }
  if (abort_) return false;

  if (params.get_crop()) {
    image.crop(foreground_box(image), 0);
    increment_progress();
  }
  if (abort_) return false;

  if (params.get_auto_pad_tool()) {
    image.pad(params.get_padding_amount(), 0.0);
    fix_origin(image);
    increment_progress();
  }
  if (abort_) return false;

  if (params.get_antialias_tool()) {
    image.antialias(static_cast<unsigned>(params.get_antialias_iterations()), antialias_max_rms_error, 3);
    increment_progress();
  }
  if (abort_) return false;

  if (params.get_resample()) {
    std::vector<double> spacing = params.get_spacing();
    if (params.get_isotropic()) {
      const double iso = params.get_iso_spacing();
      spacing = {iso, iso, iso};
    }
    // A NaN counts as different from 0.
    const bool all_set = !(spacing[0] == 0.0) && !(spacing[1] == 0.0) && !(spacing[2] == 0.0);
    if (all_set) {
      image.resample(makeVector({spacing[0], spacing[1], spacing[2]}), Image::Linear);
    }
    increment_progress();
  }
  if (abort_) return false;

  if (params.get_fast_marching()) {
    image.computeDT(binary_without_antialias ? middle_value(image) : 0.0f);
    increment_progress(10);
  }
  if (abort_) return false;

  if (params.get_blur_tool()) {
    image.gaussianBlur(params.get_blur_amount());
    increment_progress();
  }
  return true;
}

void Groom::fix_origin(Image& image) {
  using Filter = itk::RegionOfInterestImageFilter<Image::ImageType, Image::ImageType>;
  auto filter = Filter::New();
  filter->SetInput(image.getITKImage());
  filter->SetRegionOfInterest(image.getITKImage()->GetLargestPossibleRegion());
  filter->Update();
  image = Image(Image::ImageType::Pointer(filter->GetOutput()));
}

//---------------------------------------------------------------------------
// Mesh and contour pipelines

bool Groom::mesh_pipeline(std::shared_ptr<Subject> subject, size_t domain) {
  return mesh_or_contour_pipeline(std::move(subject), domain, true);
}

bool Groom::contour_pipeline(std::shared_ptr<Subject> subject, size_t domain) {
  return mesh_or_contour_pipeline(std::move(subject), domain, false);
}

bool Groom::mesh_or_contour_pipeline(std::shared_ptr<Subject> subject, size_t domain, bool groom_mesh) {
  const auto names = project_->get_domain_names();
  GroomParameters params(project_, domain < names.size() ? names[domain] : "");
  const int index = find_subject_index(*subject);
  const std::string input = get_input_filename(*subject, index, domain);

  // Asked for before the skip test: a skipped domain still reserves its name.
  std::string output = output_filename_for(*subject, domain, input, DomainType::Mesh);
  Mesh mesh = MeshUtils::threadSafeReadMesh(input);
  auto transform = new_identity_transform();

  if (params.get_skip_grooming()) {
    output = input;
  } else {
    require_finite(mesh, subject_text(index, input) + ": the mesh holds");
    if (groom_mesh) {
      run_mesh_pipeline(mesh, params);
      require_finite(mesh, subject_text(index, input) + ": grooming with these parameters gives");
    }
    apply_reflection(transform, *subject, params);
    if (params.get_use_center()) {
      add_center_transform(transform, mesh);
    }
    write_output(output, [&](const std::string& name) { MeshUtils::threadSafeWriteMesh(name, mesh); });
  }

  record_domain(*subject, domain, output, ProjectUtils::convert_transform(transform));
  return true;
}

Groom::RemeshTarget Groom::get_remesh_target(const GroomParameters& params, int number_of_points) {
  RemeshTarget target;
  target.vertices = params.get_remesh_num_vertices();
  if (params.get_remesh_percent_mode()) {
    target.vertices = static_cast<int>(params.get_remesh_percent() * static_cast<double>(number_of_points) / 100.0);
  }
  target.vertices = std::max(target.vertices, 25);
  target.gradation = std::clamp(params.get_remesh_gradation(), 0.0, 2.0);
  return target;
}

bool Groom::run_mesh_pipeline(Mesh& mesh, GroomParameters params) {
  if (params.get_fill_mesh_holes_tool()) {
    mesh.fillHoles(1000.0);
    increment_progress();
  }

  if (params.get_remesh()) {
    vtkPolyData* poly_data = mesh.polyData();
    bool triangular = poly_data->GetNumberOfCells() > 0;
    if (triangular) {
      auto ids = vtkSmartPointer<vtkIdList>::New();
      poly_data->GetCellPoints(0, ids);
      triangular = ids->GetNumberOfIds() != 2;
    }
    if (!triangular) {
      throw std::runtime_error("malformed mesh, mesh should be triangular");
    }
    const RemeshTarget target = get_remesh_target(params, mesh.numPoints());
    mesh.remesh(target.vertices, target.gradation);
    increment_progress();
  }

  if (params.get_mesh_smooth()) {
    const std::string method = params.get_mesh_smoothing_method();
    if (method == GroomParameters::GROOM_SMOOTH_VTK_LAPLACIAN_C) {
      mesh.smooth(params.get_mesh_vtk_laplacian_iterations(), params.get_mesh_vtk_laplacian_relaxation());
    } else if (method == GroomParameters::GROOM_SMOOTH_VTK_WINDOWED_SINC_C || method == "WindowedSinc") {
      // The application's groom panel stores "WindowedSinc": both spellings smooth.
      mesh.smoothSinc(params.get_mesh_vtk_windowed_sinc_iterations(),
                      params.get_mesh_vtk_windowed_sinc_passband());
    }
    increment_progress();
  }
  return true;
}

//---------------------------------------------------------------------------
// Alignment

vtkSmartPointer<vtkTransform> Groom::get_base_transform(const Subject& subject, size_t index) {
  const auto transforms = subject.get_groomed_transforms();
  if (index >= transforms.size()) {
    return new_identity_transform();
  }
  return ProjectUtils::convert_transform(transforms[index]);
}

bool Groom::run_alignment() {
  const int domains = project_->get_number_of_domains_per_subject();
  const auto subjects = project_->get_subjects();
  if (domains == 0) {
    return true;
  }
  if (abort_) {
    return false;
  }

  const auto names = project_->get_domain_names();
  const bool fixed_present = project_->get_fixed_subjects_present();
  bool any_icp = false;
  bool any_landmarks = false;

  // The reference mesh is picked among the candidates; R is its subject position.
  auto find_reference = [&](const std::vector<Mesh>& meshes) -> size_t {
    std::vector<Mesh> candidates;
    std::vector<size_t> positions;
    for (size_t i = 0; i < meshes.size(); i++) {
      if (!fixed_present || subjects[i]->is_fixed()) {
        candidates.push_back(meshes[i]);
        positions.push_back(i);
      }
    }
    if (candidates.empty()) {
      return 0;
    }
    return positions[static_cast<size_t>(MeshUtils::findReferenceMesh(candidates))];
  };

  for (int d = 0; d < domains; d++) {
    GroomParameters params(project_, names[static_cast<size_t>(d)]);
    if (params.get_use_icp()) {
      std::vector<Mesh> meshes = make_meshes(subjects.size(), [&](size_t i) {
        Mesh mesh = get_mesh(static_cast<int>(i), d);
        mesh.applyTransform(get_base_transform(*subjects[i], static_cast<size_t>(d)));
        return mesh;
      });
      const size_t reference = find_reference(meshes);
      assign_transforms(get_icp_transforms(std::move(meshes), reference), d, false);
      any_icp = true;
    } else if (params.get_use_landmarks()) {
      // Landmarks are taken in the frame that the transforms are composed onto, as
      // the meshes are.
      std::vector<vtkSmartPointer<vtkPoints>> landmarks;
      for (size_t i = 0; i < subjects.size(); i++) {
        auto points = get_landmarks(static_cast<int>(i), d);
        landmarks.push_back(transform_points(points, get_base_transform(*subjects[i], static_cast<size_t>(d))));
      }
      const int reference = find_reference_landmarks(landmarks);
      assign_transforms(get_landmark_transforms(landmarks, static_cast<size_t>(reference)), d, false);
      any_landmarks = true;
    }
    if (d + 1 < domains && abort_) {
      return false;
    }
  }

  if (domains < 2) {
    return true;
  }

  std::vector<Mesh> combined = make_meshes(subjects.size(), [&](size_t i) {
    Mesh mesh = get_mesh(static_cast<int>(i), 0);
    for (int e = 1; e < domains; e++) {
      mesh += get_mesh(static_cast<int>(i), e);
    }
    mesh.applyTransform(get_base_transform(*subjects[i], 0));
    return mesh;
  });

  TransformList transforms;
  if (any_icp) {
    const size_t reference = find_reference(combined);
    transforms = get_icp_transforms(std::move(combined), reference);
  } else if (any_landmarks) {
    auto points = get_combined_points();
    for (size_t i = 0; i < points.size(); i++) {
      points[i] = transform_points(points[i], get_base_transform(*subjects[i], 0));
    }
    const int reference = find_reference_landmarks(points);
    transforms = get_landmark_transforms(points, static_cast<size_t>(reference));
  } else {
    for (const auto& mesh : combined) {
      auto transform = new_identity_transform();
      add_center_transform(transform, mesh);
      transforms.push_back(ProjectUtils::convert_transform(transform));
    }
  }
  assign_transforms(transforms, domains, true);
  return true;
}

Mesh Groom::get_mesh(int subject, int domain) {
  const auto& subjects = project_->get_subjects();
  const std::string filename =
      get_input_filename(*subjects.at(static_cast<size_t>(subject)), subject, static_cast<size_t>(domain));
  const auto types = project_->get_original_domain_types();
  const DomainType type =
      static_cast<size_t>(domain) < types.size() ? types[static_cast<size_t>(domain)] : static_cast<DomainType>(0);
  switch (type) {
    case DomainType::Image:
      return Image(filename).toMesh(0.5);
    case DomainType::Mesh:
    case DomainType::Contour:
      return MeshUtils::threadSafeReadMesh(filename);
  }
  throw std::invalid_argument("invalid domain type");
}

Groom::TransformList Groom::get_icp_transforms(std::vector<Mesh> meshes, size_t reference) {
  if (meshes.empty()) {
    return {};
  }
  const auto com = meshes.at(reference).centerOfMass();
  const std::array<double, 3> center{com[0], com[1], com[2]};

  // Private deep copies, made before the loop: the registration builds locators on
  // its inputs, and VTK creates some members of a poly data lazily even on reading.
  std::vector<vtkSmartPointer<vtkPolyData>> sources(meshes.size()), targets(meshes.size());
  for (size_t i = 0; i < meshes.size(); i++) {
    if (i == reference) {
      continue;
    }
    sources[i] = vtkSmartPointer<vtkPolyData>::New();
    sources[i]->DeepCopy(meshes[i].polyData());
    targets[i] = vtkSmartPointer<vtkPolyData>::New();
    targets[i]->DeepCopy(meshes[reference].polyData());
  }
  return reference_transforms(meshes.size(), reference, center, [&](size_t i) {
    return MeshUtils::createICPTransform(Mesh(sources[i]), Mesh(targets[i]), Mesh::Rigid, 100, true);
  });
}

vtkSmartPointer<vtkPoints> Groom::get_landmarks(int subject, int domain) {
  auto points = vtkSmartPointer<vtkPoints>::New();
  const auto& subjects = project_->get_subjects();
  const auto filenames = subjects.at(static_cast<size_t>(subject))->get_landmarks_filenames();
  const std::string filename =
      static_cast<size_t>(domain) < filenames.size() ? filenames[static_cast<size_t>(domain)] : std::string();

  // The landmark files are read as the application and the optimizer read them: a file
  // that cannot be read completely (a line that is no numbers, a coordinate too large, no
  // regular file) is an error naming it, never fewer landmarks. Only a file that cannot
  // be opened at all leaves the subject without landmarks, with a warning.
  Eigen::VectorXd values;
  try {
    values = particles::read_particles(filename);
  } catch (const std::runtime_error& e) {
    if (e.what() != "Unable to read file: " + filename) {
      throw;
    }
    Logging::Instance().log_warning("Landmark file missing or unreadable: " + filename, __LINE__, __FILE__);
    return points;
  }
  for (Eigen::Index i = 0; i + 2 < values.size(); i += 3) {
    points->InsertNextPoint(values[i], values[i + 1], values[i + 2]);
  }
  return points;
}

std::vector<vtkSmartPointer<vtkPoints>> Groom::get_combined_points() {
  const int domains = project_->get_number_of_domains_per_subject();
  std::vector<vtkSmartPointer<vtkPoints>> combined;
  for (int i = 0; i < project_->get_number_of_subjects(); i++) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    for (int d = 0; d < domains; d++) {
      auto domain_points = get_landmarks(i, d);
      for (vtkIdType k = 0; k < domain_points->GetNumberOfPoints(); k++) {
        points->InsertNextPoint(domain_points->GetPoint(k));
      }
    }
    combined.push_back(points);
  }
  return combined;
}

int Groom::find_reference_landmarks(std::vector<vtkSmartPointer<vtkPoints>> landmarks) {
  const size_t n = landmarks.size();
  if (n < 2) {
    return 0;
  }
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t i = 0; i < n; i++) {
    for (size_t j = i + 1; j < n; j++) {
      pairs.emplace_back(i, j);
    }
  }

  std::mutex distances_mutex;
  std::map<size_t, double> distances;
  zorvane::parallelFor(tbb::blocked_range<size_t>(0, pairs.size(), 1), [&](const tbb::blocked_range<size_t>& range) {
    for (size_t p = range.begin(); p != range.end(); ++p) {
      const auto& source = landmarks[pairs[p].first];
      const auto& target = landmarks[pairs[p].second];
      auto transform = vtkSmartPointer<vtkTransform>::New();
      transform->SetMatrix(compute_landmark_transform(source, target));
      auto moved = transform_points(source, transform);
      const double distance = compute_landmark_distance(target, moved);
      std::lock_guard<std::mutex> lock(distances_mutex);
      distances[p] = distance;
    }
  });

  // Summed in pair order on this thread. Sets of different sizes cannot be compared:
  // such a pair counts as infinitely far, never as closer than a real fit.
  std::vector<double> scores(n, 0.0);
  for (size_t p = 0; p < pairs.size(); p++) {
    double share = distances[p] / static_cast<double>(n - 1);
    if (distances[p] < 0.0) {
      share = std::numeric_limits<double>::infinity();
    }
    scores[pairs[p].first] += share;
    scores[pairs[p].second] += share;
  }

  // A set without points cannot serve as the reference while another set has some.
  int best = -1;
  for (size_t i = 0; i < n; i++) {
    if (landmarks[i]->GetNumberOfPoints() == 0) {
      continue;
    }
    if (best < 0 || scores[i] < scores[static_cast<size_t>(best)]) {
      best = static_cast<int>(i);
    }
  }
  return best < 0 ? 0 : best;
}

Groom::TransformList Groom::get_landmark_transforms(std::vector<vtkSmartPointer<vtkPoints>> landmarks,
                                                    size_t reference) {
  if (landmarks.empty()) {
    return {};
  }
  const auto& target = landmarks.at(reference);
  if (target->GetNumberOfPoints() == 0) {
    throw std::runtime_error("Landmark alignment failed: the reference subject has no landmarks");
  }
  const auto center = mean_of_points(target);
  return reference_transforms(landmarks.size(), reference, center,
                              [&](size_t i) { return compute_landmark_transform(landmarks[i], target); });
}

void Groom::assign_transforms(TransformList transforms, int index, bool global) {
  const auto& subjects = project_->get_subjects();
  for (size_t i = 0; i < subjects.size() && i < transforms.size(); i++) {
    auto& subject = subjects[i];
    if (subject->is_fixed()) {
      continue;
    }
    auto composite = get_base_transform(*subject, global ? 0 : static_cast<size_t>(index));
    composite->PostMultiply();
    composite->Concatenate(ProjectUtils::convert_transform(transforms[i]));
    subject->set_groomed_transform(index, ProjectUtils::convert_transform(composite));
  }
}

vtkSmartPointer<vtkMatrix4x4> Groom::compute_landmark_transform(vtkSmartPointer<vtkPoints> source,
                                                                vtkSmartPointer<vtkPoints> target) {
  auto matrix = vtkSmartPointer<vtkMatrix4x4>::New();
  matrix->Identity();
  // Sets of different sizes have no fit: the identity, as the landmark transform
  // itself leaves it, without its error report on the console.
  if (source->GetNumberOfPoints() != target->GetNumberOfPoints()) {
    return matrix;
  }
  auto landmark = vtkSmartPointer<vtkLandmarkTransform>::New();
  landmark->SetSourceLandmarks(source);
  landmark->SetTargetLandmarks(target);
  landmark->Update();
  matrix->DeepCopy(landmark->GetMatrix());
  return matrix;
}

double Groom::compute_landmark_distance(vtkSmartPointer<vtkPoints> a, vtkSmartPointer<vtkPoints> b) {
  if (a->GetNumberOfPoints() != b->GetNumberOfPoints()) {
    return -1.0;
  }
  double sum = 0.0;
  for (vtkIdType k = 0; k < a->GetNumberOfPoints(); k++) {
    double p[3], q[3];
    a->GetPoint(k, p);
    b->GetPoint(k, q);
    for (int c = 0; c < 3; c++) sum += (p[c] - q[c]) * (p[c] - q[c]);
  }
  return sum;
}

Groom::TransformValues Groom::get_identity_transform() {
  return ProjectUtils::convert_transform(new_identity_transform());
}

}  // namespace zorvane
