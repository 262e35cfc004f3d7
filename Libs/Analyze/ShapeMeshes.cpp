// Shape: meshes of the three display modes, groomed mesh wrappers and feature values.

#include <vtkCenterOfMass.h>
#include <vtkKdTreePointLocator.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkTransform.h>
#include <vtkVariant.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "Analyze/FeatureImageSampler.h"
#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshManager.h"
#include "Analyze/MeshWorkItem.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeState.h"
#include "Common/Logging.h"
#include "Image/Image.h"
#include "Image/CheckedImageReader.h"
#include "MeshWrapper/VtkMeshWrapper.h"
#include "Project/Subject.h"
#include "Utils/ParticleCoordinates.h"
#include "Durable/RegularFile.h"

namespace zorvane {

namespace {

//! The first point coordinate the viewers cannot place, or false when there is none.
//! They square coordinates to place the camera and its clipping planes: from about 1e154
//! on the squares overflow, and every tile that shares the camera goes blank. Surfaces
//! are shown within the range particle coordinates are held to.
bool find_unshowable_coordinate(vtkPolyData* poly_data, double& value) {
  // A surface without a points object counts as having no points, so nothing is found. value is
  // set only when the result is true.
  vtkPoints* points = poly_data->GetPoints();
  const vtkIdType count = points ? points->GetNumberOfPoints() : 0;
  for (vtkIdType i = 0; i < count; i++) {
    double p[3];
    points->GetPoint(i, p);
    for (double c : p) {
      if (!isUsableParticleCoordinate(c)) {
        value = c;
        return true;
      }
    }
  }
  return false;
}

//! Interpolates per-particle values onto the shape's reconstructed meshes, when they are ready.
void map_onto_reconstructed_meshes(Shape& shape, const std::string& feature, const Eigen::VectorXf& values) {
  // Does not wait: if a surface is still being made, nothing is mapped now and load_feature maps
  // the stored values on a later call. It must be called without the shape's mutex_ held, since
  // the getters it uses lock that mutex themselves and it is not recursive.
  const MeshGroup reconstructed = shape.get_reconstructed_meshes(false);
  if (reconstructed.valid()) {
    const Eigen::VectorXd points = shape.get_local_correspondence_points();
    for (const auto& mesh : reconstructed.meshes()) {
      mesh->interpolate_scalars_to_mesh(feature, points, values);
    }
  }
}

}  // namespace

MeshGroup Shape::get_meshes(DisplayMode mode, bool wait) {
  switch (mode) {
    case DisplayMode::Groomed:
      return get_groomed_meshes(wait);
    case DisplayMode::Original:
      return get_original_meshes(wait);
    default:
      return get_reconstructed_meshes(wait);
  }
}

MeshGroup Shape::get_original_meshes(bool wait) {
  return file_meshes(state_->original_meshes_, false, wait, "Error: asked for original mesh when none is present!\n");
}

MeshGroup Shape::get_groomed_meshes(bool wait) {
  return file_meshes(state_->groomed_meshes_, true, wait, "Error: asked for groomed meshes when none are present!\n");
}

// Shared path of the original and groomed getters: returns the group if it is complete, else asks
// for its meshes and returns what is there. The group must be one that mutex_ guards. Without wait
// the result may be incomplete, so callers check valid() before they use it.
MeshGroup Shape::file_meshes(MeshGroup& group, bool groomed, bool wait, const char* missing) {
  if (!state_->subject_) {
    std::cerr << missing;
  } else {
    {
      // Held for the check alone, because generate_meshes locks the same mutex for each mesh it
      // stores.
      std::lock_guard<std::mutex> lock(state_->mutex_);
      if (group.valid()) {
        return group;
      }
    }
    // The true asks for centring, so loading either group sets transform_ from its first surface.
    generate_meshes(groomed ? state_->subject_->get_groomed_filenames() : state_->subject_->get_original_filenames(),
                    group, true, wait);
  }
  std::lock_guard<std::mutex> lock(state_->mutex_);
  return group;
}

// Makes the surfaces from the particles, one per domain. A surface that is not ready leaves its
// slot unset, and a later call asks for it again. Without a mesh manager the group comes back with
// empty slots.
MeshGroup Shape::get_reconstructed_meshes(bool wait) {
  std::vector<Eigen::VectorXd> local;
  {
    std::lock_guard<std::mutex> lock(state_->mutex_);
    if (state_->reconstructed_meshes_.valid()) {
      return state_->reconstructed_meshes_;
    }
    // The particles are copied under the lock, so the loop below works on one consistent set even
    // if another thread replaces them meanwhile.
    local = state_->particles_.get_local_particles();
    state_->reconstructed_meshes_.set_number_of_meshes(static_cast<int>(local.size()));
  }
  if (state_->mesh_manager_) {
    for (size_t d = 0; d < local.size(); d++) {
      // The mesh is built (or looked up) without the lock: other threads keep using the shape.
      MeshHandle mesh = state_->mesh_manager_->get_mesh(local[d], static_cast<int>(d), wait);
      if (mesh) {
        // Taken afresh for each mesh, so other threads see surfaces appear one by one.
        std::lock_guard<std::mutex> lock(state_->mutex_);
        state_->reconstructed_meshes_.set_mesh(static_cast<int>(d), mesh);
      }
    }
  }
  std::lock_guard<std::mutex> lock(state_->mutex_);
  return state_->reconstructed_meshes_;
}

// Builds the surfaces of many shapes in one generator call per domain, instead of one request per
// shape and domain as get_reconstructed_meshes does. It returns when they are stored. Null shapes,
// shapes without a manager and shapes whose surfaces are complete are passed over.
void Shape::reconstruct_together(const std::vector<std::shared_ptr<Shape>>& shapes) {
  // The shapes of one manager whose surfaces are still to be made, with their particles.
  std::shared_ptr<MeshManager> manager;
  std::vector<Shape*> missing;
  std::vector<std::vector<Eigen::VectorXd>> local;
  size_t domains = 0;
  for (const auto& shape : shapes) {
    if (!shape || !shape->state_->mesh_manager_) {
      continue;
    }
    std::lock_guard<std::mutex> lock(shape->state_->mutex_);
    if (shape->state_->reconstructed_meshes_.valid()) {
      continue;
    }
    // The first shape with surfaces to make decides the manager. Shapes of another manager are
    // left out, because the whole batch goes to a single generator.
    if (!manager) {
      manager = shape->state_->mesh_manager_;
    }
    if (shape->state_->mesh_manager_ != manager) {
      continue;
    }
    // The plain pointer is enough: the caller's list keeps each shape alive for the whole call.
    missing.push_back(shape.get());
    local.push_back(shape->state_->particles_.get_local_particles());
    // Shapes may differ in their number of domains, so the loop below runs to the largest.
    domains = std::max(domains, local.back().size());
  }
  if (missing.empty()) {
    return;
  }
  const auto generator = manager->get_mesh_generator();
  for (size_t d = 0; d < domains; d++) {
    // built maps a position in the batch back to its shape. If the first shape has one domain and
    // the second has two, then for d = 1 built is {1}, and meshes[0] belongs to missing[1].
    std::vector<size_t> built;
    std::vector<Eigen::VectorXd> points;
    for (size_t s = 0; s < missing.size(); s++) {
      if (d < local[s].size()) {
        built.push_back(s);
        points.push_back(local[s][d]);
      }
    }
    const std::vector<MeshHandle> meshes = generator->build_meshes_from_points(points, static_cast<int>(d));
    for (size_t b = 0; b < built.size(); b++) {
      const size_t s = built[b];
      std::lock_guard<std::mutex> lock(missing[s]->state_->mutex_);
      MeshGroup& group = missing[s]->state_->reconstructed_meshes_;
      // Grown here if it has too few slots, since these shapes may not have passed through
      // get_reconstructed_meshes, which sizes the group otherwise.
      if (group.meshes().size() < local[s].size()) {
        group.set_number_of_meshes(static_cast<int>(local[s].size()));
      }
      group.set_mesh(static_cast<int>(d), meshes[b]);
    }
  }
}

// Decides whether a surface may be put in a group. A refused file name is remembered, so later
// calls answer false without scanning the points or logging again.
bool Shape::showable_surface(vtkPolyData* poly_data, const std::string& filename) {
  {
    // Released before the scan, which goes through every point of an acceptable surface and needs
    // nothing of the shape.
    std::lock_guard<std::mutex> lock(state_->mutex_);
    if (state_->unshowable_surfaces_.count(filename) > 0) {
      return false;
    }
  }
  double value = 0.0;
  if (!find_unshowable_coordinate(poly_data, value)) {
    return true;
  }
  std::ostringstream text;
  text << value;
  // The message names the subject where it has a display name and falls back to the file name, as
  // it does for a shape without a subject.
  std::string name = state_->subject_ ? state_->subject_->get_display_name() : std::string();
  if (name.empty()) {
    name = filename;
  }
  // Reported once: the group stays incomplete, so the meshes are asked for again.
  ZV_LOG_ERROR("{}", "Unable to show the surface of " + name + ": " + filename + " holds the coordinate " +
                         text.str() + " (surfaces are shown with coordinates between -1e+30 and 1e+30)");
  std::lock_guard<std::mutex> lock(state_->mutex_);
  state_->unshowable_surfaces_.insert(filename);
  return false;
}

// Fills the slots of group from files, the position of a file being its domain. A mesh that is not
// ready, failed or cannot be shown is passed over and the rest go on. The caller must not hold
// mutex_, which is taken here for each store.
void Shape::generate_meshes(const std::vector<std::string>& filenames, MeshGroup& group, bool center, bool wait) {
  if (!state_->mesh_manager_) {
    return;
  }
  for (size_t i = 0; i < filenames.size(); i++) {
    MeshWorkItem item;
    item.filename = filenames[i];
    MeshHandle mesh = state_->mesh_manager_->get_mesh(item, wait);
    if (!mesh || !mesh->get_poly_data()) {
      // Not ready yet, or failed (the mesh manager reports the failure).
      continue;
    }
    vtkPolyData* poly_data = mesh->get_poly_data();
    if (!showable_surface(poly_data, filenames[i])) {
      continue;
    }
    {
      // This scope ends before the centring step, which locks the same mutex again; one lock over
      // both would deadlock.
      std::lock_guard<std::mutex> lock(state_->mutex_);
      group.set_mesh(static_cast<int>(i), mesh);
    }
    // The empty surface is already stored at this point. Skipping the rest keeps the centring
    // below from averaging no points.
    if (poly_data->GetNumberOfPoints() == 0) {
      ZV_LOG_ERROR("{}", "Generated mesh is empty, file: " + filenames[i]);
      continue;
    }
    // Only the first domain sets the transform, so all domains move together and keep their
    // relative places. With no weights given, the centre is the plain mean of the points: a mean
    // of (10, 20, 30) gives a translation of (-10, -20, -30).
    if (center && i == 0) {
      // The shared surface is only read: no filter is attached to it.
      double centre[3];
      vtkCenterOfMass::ComputeCenterOfMass(poly_data->GetPoints(), nullptr, centre);
      auto translation = vtkSmartPointer<vtkTransform>::New();
      translation->Translate(-centre[0], -centre[1], -centre[2]);
      std::lock_guard<std::mutex> lock(state_->mutex_);
      state_->transform_ = translation;
    }
  }
}

// Leaves one empty slot per domain, so that the next request loads the files again; a shape
// without a subject gets a group of none.
void Shape::reset_groomed_mesh() {
  const int domains = state_->subject_ ? state_->subject_->get_number_of_domains() : 0;
  std::lock_guard<std::mutex> lock(state_->mutex_);
  state_->groomed_meshes_ = MeshGroup(domains);
}

// Needed once the particles no longer match the surfaces: get_reconstructed_meshes returns a
// complete group without comparing it with the particles.
void Shape::clear_reconstructed_mesh() {
  const int domains = state_->subject_ ? state_->subject_->get_number_of_domains() : 0;
  std::lock_guard<std::mutex> lock(state_->mutex_);
  state_->reconstructed_meshes_ = MeshGroup(domains);
}

// Builds the wrappers at the first call and returns the same ones afterwards. An empty list stands
// for not built yet. The lock order is wrappers_build_mutex_ first and mutex_ inside it; taking
// them the other way round elsewhere could deadlock.
std::vector<std::shared_ptr<VtkMeshWrapper>> Shape::get_groomed_mesh_wrappers() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex_);
    if (!state_->groomed_mesh_wrappers_.empty()) {
      return state_->groomed_mesh_wrappers_;
    }
  }
  // One builder at a time, so that the wrappers are built once; the shape's own mutex
  // stays free meanwhile.
  std::lock_guard<std::mutex> build(state_->wrappers_build_mutex_);
  {
    // Second look: another thread may have finished the wrappers while this one waited for the
    // build mutex.
    std::lock_guard<std::mutex> lock(state_->mutex_);
    if (!state_->groomed_mesh_wrappers_.empty()) {
      return state_->groomed_mesh_wrappers_;
    }
  }
  // Waits for the files to load. mutex_ must be free here, because file_meshes locks it.
  const MeshGroup groomed = get_groomed_meshes(true);
  std::vector<std::shared_ptr<VtkMeshWrapper>> wrappers;
  for (size_t d = 0; d < groomed.meshes().size(); d++) {
    const MeshHandle& mesh = groomed.meshes()[d];
    // Throwing before anything is stored keeps a partial list from being cached, so the next call
    // starts again.
    if (!mesh || !mesh->get_poly_data()) {
      throw std::runtime_error("Groomed mesh unavailable for domain " + std::to_string(d));
    }
    wrappers.push_back(std::make_shared<VtkMeshWrapper>(mesh->get_poly_data(), false, 0));
  }
  std::lock_guard<std::mutex> lock(state_->mutex_);
  state_->groomed_mesh_wrappers_ = wrappers;
  return state_->groomed_mesh_wrappers_;
}

// ---- features ----------------------------------------------------------------

void Shape::load_feature(DisplayMode mode, const std::string& feature) {
  // Every analysis redraw asks each shape again: when the mode's meshes are complete, the
  // first one carries the feature and values are stored, there is nothing to load. This
  // is checked under one lock, without copying the mesh group or the values.
  if (state_->subject_) {
    std::lock_guard<std::mutex> lock(state_->mutex_);
    const MeshGroup& meshes = mode == DisplayMode::Groomed    ? state_->groomed_meshes_
                              : mode == DisplayMode::Original ? state_->original_meshes_
                                                              : state_->reconstructed_meshes_;
    // The test for a complete group comes first, so that meshes()[0] is not read while its slot
    // may be unset.
    if (meshes.valid()) {
      const auto found = state_->point_features_.find(feature);
      if (found != state_->point_features_.end() && found->second->size() > 0 &&
          meshes.meshes()[0]->has_point_array(feature)) {
        return;
      }
    }
  }

  // Asks without waiting, so a redraw is not held up; while surfaces are missing the call ends
  // here and a later one does the work.
  const MeshGroup group = get_meshes(mode, false);
  if (!group.valid() || group.meshes().empty()) {
    return;
  }
  if (!state_->subject_) {
    // A computed shape (the mean, a mode shape) is given its values directly, often before
    // its reconstructed surfaces exist: they take the values once they do.
    const auto stored = get_shared_point_features(feature);
    // Only reconstructed surfaces take these values, and only when there is one value per
    // particle: 384 coordinates need 128 values. The last test avoids mapping again what the first
    // mesh already has.
    if (mode != DisplayMode::Groomed && mode != DisplayMode::Original && stored && stored->size() > 0 &&
        stored->size() == get_local_correspondence_points().size() / 3 && !group.meshes()[0]->has_point_array(feature)) {
      map_onto_reconstructed_meshes(*this, feature, *stored);
    }
    return;
  }
  // Whether values are cached, without copying them.
  const auto stored_size = [this, &feature] {
    std::lock_guard<std::mutex> lock(state_->mutex_);
    const auto found = state_->point_features_.find(feature);
    return found == state_->point_features_.end() ? Eigen::Index(0) : found->second->size();
  };
  // For each mesh the sources are tried in order: an array the mesh already carries, stored values
  // (reconstructed mode only), the feature's image file, then an array on the original mesh.
  for (size_t i = 0; i < group.meshes().size(); i++) {
    const MeshHandle& mesh = group.meshes()[i];
    vtkPolyData* poly_data = mesh->get_poly_data();

    if (poly_data && poly_data->GetPointData()->HasArray(feature.c_str())) {
      // The mesh can be coloured already, but the particles have no values yet, so they are taken
      // from the original surface.
      if (stored_size() == 0) {
        const MeshGroup originals = get_original_meshes(true);
        if (originals.valid()) {
          load_feature_from_mesh(feature, originals.meshes()[i]);
        }
      }
      return;
    }

    if (stored_size() > 0 && mode == DisplayMode::Reconstructed) {
      // The stored values onto the meshes that lack them.
      const auto stored = get_shared_point_features(feature);
      if (stored) {
        map_onto_reconstructed_meshes(*this, feature, *stored);
      }
      // One call has mapped the values onto the meshes of all domains, so nothing is left to do
      // for this one.
      continue;
    }

    const auto features = state_->subject_->get_feature_filenames();
    const auto found = features.find(feature);
    if (found != features.end()) {
      const std::string& filename = found->second;
      // The image as stored: no reorientation.
      StudioMesh::FeatureImagePointer image;
      // Reading the image and colouring the mesh share one handler: if either fails, the particles
      // are not sampled from this image.
      try {
        image = readCheckedImage(filename);
        mesh->apply_feature_map(feature, image);
      } catch (const std::exception&) {
        ZV_LOG_ERROR("{}", "Unable to open file: " + filename);
        continue;
      }
      // Handled apart from the step above, so a failure at the particles leaves the mesh with the
      // colours it has just been given.
      try {
        apply_feature_to_points(feature, image);
      } catch (const std::exception&) {
        ZV_LOG_ERROR("{}", "Unable to open file: " + filename);
      }
      continue;
    }

    // No image is listed under this name, so the feature may be an array stored in the original
    // surface; load_feature_from_mesh does nothing if it is not there.
    const MeshGroup originals = get_original_meshes(true);
    if (i < originals.meshes().size()) {
      load_feature_from_mesh(feature, originals.meshes()[i]);
    }
  }
}

// Gives each particle the value of the surface point nearest to it, without interpolating between
// points. A missing mesh, an empty one or one without the array leaves the stored values
// unchanged.
void Shape::load_feature_from_mesh(const std::string& feature, MeshHandle mesh) {
  if (!mesh || !mesh->get_poly_data() || mesh->get_poly_data()->GetNumberOfPoints() == 0) {
    return;
  }
  vtkPolyData* poly_data = mesh->get_poly_data();
  // The abstract lookup also finds arrays that are not numeric, which GetArray would not return;
  // reading through a variant below turns either kind into a float.
  vtkAbstractArray* array = poly_data->GetPointData()->GetAbstractArray(feature.c_str());
  if (!array) {
    return;
  }
  // The tree is built once, so that each particle costs a tree search instead of a pass over all
  // points.
  auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
  locator->SetDataSet(poly_data);
  locator->BuildLocator();

  const Eigen::VectorXd points = get_local_correspondence_points();
  const Eigen::Index count = points.size() / 3;
  Eigen::VectorXf values(count);
  for (Eigen::Index k = 0; k < count; k++) {
    const double p[3] = {points[k * 3], points[k * 3 + 1], points[k * 3 + 2]};
    values[k] = array->GetVariantValue(locator->FindClosestPoint(p)).ToFloat();
  }
  set_point_features(feature, values);
}

// Samples the image at each particle. The values are stored only after the last sample, so an
// exception on the way leaves the earlier ones in place; load_feature catches and logs it.
void Shape::apply_feature_to_points(const std::string& feature, const StudioMesh::FeatureImagePointer& image) {
  const FeatureImageSampler sampler(image);
  const Eigen::VectorXd points = get_local_correspondence_points();
  const Eigen::Index count = points.size() / 3;
  Eigen::VectorXf values(count);
  for (Eigen::Index k = 0; k < count; k++) {
    values[k] = sampler.sample(points[k * 3], points[k * 3 + 1], points[k * 3 + 2]);
  }
  set_point_features(feature, values);
}

// Replaces the feature's particle values with the numbers in a text file. A file that does not
// exist is passed over silently, while one that exists and cannot be read is logged.
void Shape::load_feature_from_scalar_file(const std::string& filename, const std::string& feature) {
  // With the error code, exists reports trouble as false instead of throwing.
  std::error_code error;
  if (!std::filesystem::exists(filename, error)) {
    return;
  }
  // A named pipe would block the read and a device such as /dev/zero would never end.
  std::istringstream in;
  try {
    in.str(readRegularFile(filename, maxParticleFileBytes));
  } catch (const RegularFileError& e) {
    const bool unopened = e.reason() == RegularFileError::Reason::CannotOpen;
    ZV_LOG_ERROR("{}", "Unable to open scalar file: " + filename + (unopened ? "" : " (" + e.detail() + ")"));
    return;
  }
  std::vector<float> read;
  float value;
  // Takes numbers separated by white space and stops at the end or at the first text that is not a
  // number: "1.5 2 x 3" gives two values.
  while (in >> value) {
    read.push_back(value);
  }
  // The Map only views the buffer of read; the by-value parameter of set_point_features makes the
  // copy that outlives it.
  set_point_features(feature, Eigen::Map<Eigen::VectorXf>(read.data(), static_cast<Eigen::Index>(read.size())));
}

// Stores the values as a new constant vector instead of changing the old one, so a reader that
// fetched the earlier vector can go on using it without a lock.
void Shape::set_point_features(const std::string& feature, Eigen::VectorXf values) {
  auto stored = std::make_shared<const Eigen::VectorXf>(std::move(values));
  {
    // The scope must end before the mapping below, which locks the same mutex through the shape's
    // getters.
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->point_features_[feature] = stored;
  }
  map_onto_reconstructed_meshes(*this, feature, *stored);
}

// Returns a copy, empty when the feature has no values; get_shared_point_features avoids the copy.
Eigen::VectorXf Shape::get_point_features(const std::string& feature) {
  const auto stored = get_shared_point_features(feature);
  return stored ? *stored : Eigen::VectorXf();
}

// The lock covers only the lookup. The vector is constant and the caller shares its ownership, so
// it can be read afterwards even if the feature is set again. Null means no values.
std::shared_ptr<const Eigen::VectorXf> Shape::get_shared_point_features(const std::string& feature) const {
  std::lock_guard<std::mutex> lock(state_->mutex_);
  const auto found = state_->point_features_.find(feature);
  return found == state_->point_features_.end() ? nullptr : found->second;
}

// Keeps one image, that of the last file asked for, so alternating between two features reads a
// file each time. Null when there is no subject or no file for the feature.
std::shared_ptr<Image> Shape::get_image_volume(const std::string& feature) {
  if (!state_->subject_) {
    return nullptr;
  }
  const auto features = state_->subject_->get_feature_filenames();
  const auto found = features.find(feature);
  if (found == features.end()) {
    return nullptr;
  }
  const std::string filename = found->second;
  {
    std::lock_guard<std::mutex> lock(state_->mutex_);
    // Compared by file name and not by feature, so two features that name the same file share the
    // image.
    if (state_->feature_image_ && filename == state_->feature_image_filename_) {
      return state_->feature_image_;
    }
  }
  // Read without the lock, so a large file does not block the shape. Two threads may both read it;
  // the one that stores last decides what stays cached.
  auto image = std::make_shared<Image>(filename);
  std::lock_guard<std::mutex> lock(state_->mutex_);
  state_->feature_image_ = image;
  state_->feature_image_filename_ = filename;
  return state_->feature_image_;
}

}  // namespace zorvane
