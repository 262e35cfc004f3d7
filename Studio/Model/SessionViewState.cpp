// The session's view state: the project's "studio" parameter group, read with a
// default for every key. The "unchanged" tests compare with the getter's result, so a
// missing key compares with its default.
#include <vtkDataArray.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>

#include "Mesh/Mesh.h"
#include "Mesh/MeshUtils.h"
#include "Model/Session.h"
#include "Project/Project.h"
#include "Project/Subject.h"

namespace zorvane {

namespace {
// Stands in for a missing image name, so on a project that never stored one,
// set_image_name("-none-") counts as unchanged and returns false.
const char* const kNoImage = "-none-";
}

bool Session::get_feature_auto_scale() { return params_.get("feature_auto_scale", true); }

// Stores and announces without comparing, so setting the same value again still sends a
// feature_range change.
void Session::set_feature_auto_scale(bool value) {
  params_.set("feature_auto_scale", value);
  announce(SessionChange::feature_range);
}

double Session::get_feature_range_min() { return params_.get("feature_range_min", 0.0); }

// With neither end stored, both read 0: a range of zero width.
double Session::get_feature_range_max() { return params_.get("feature_range_max", 0.0); }

void Session::set_feature_range(double min, double max) {
  set_feature_range_min(min);
  set_feature_range_max(max);
}

void Session::set_feature_range_min(double value) {
  params_.set("feature_range_min", value);
  announce(SessionChange::feature_range);
}

void Session::set_feature_range_max(double value) {
  params_.set("feature_range_max", value);
  announce(SessionChange::feature_range);
}

// Does nothing while the session is loading. Otherwise it stores and announces even when the name
// is the one already set.
void Session::set_feature_map(const std::string& name) {
  if (is_loading_) {
    return;
  }
  params_.set("feature_map", name);
  announce(SessionChange::feature);
}

bool Session::get_show_planes() { return params_.get("show_planes", true); }

void Session::set_show_planes(bool show) {
  // Compared before the store, because afterwards the getter would already return the new value
  // and no change would be seen. The store itself is unconditional, so showing planes on a project
  // without the key writes the default into it but announces nothing.
  const bool changed = show != get_show_planes();
  params_.set("show_planes", show);
  if (changed) {
    announce(SessionChange::planes);
  }
}

// The display mode only masks the stored choice: with show_planes true, Reconstructed gives false
// and another mode gives true again, with nothing written.
bool Session::should_show_planes() {
  return get_show_planes() && get_display_mode() != DisplayMode::Reconstructed;
}

bool Session::get_show_landmarks() { return params_.get("show_landmarks", true); }

void Session::set_show_landmarks(bool show) {
  if (show == get_show_landmarks()) {
    return;
  }
  params_.set("show_landmarks", show);
  announce(SessionChange::landmark_display);
}

std::string Session::get_image_name() { return params_.get("image_name", kNoImage); }

// Returns true only when the name was stored and announced; false covers both a loading session
// and an unchanged name.
bool Session::set_image_name(std::string image_name) {
  if (is_loading_ || image_name == get_image_name()) {
    return false;
  }
  params_.set("image_name", image_name);
  announce(SessionChange::image_slice);
  return true;
}

Axis Session::get_image_axis() {
  const Axis axis = toAxis(params_.get("image_axis", "Z"));
  // Stored text that toAxis maps to no axis reads as Z, so callers do not have to handle
  // Axis::invalid.
  return axis == Axis::invalid ? Axis::Z : axis;
}

void Session::set_image_axis(QString axis) {
  if (is_loading_ || toAxis(axis.toStdString()) == get_image_axis()) {
    return;
  }
  params_.set("image_axis", axis.toStdString());
  announce(SessionChange::image_slice);
}

bool Session::get_image_3d_mode() { return params_.get("image_3d_mode", false); }

void Session::set_image_3d_mode(bool mode) {
  if (is_loading_ || mode == get_image_3d_mode()) {
    return;
  }
  params_.set("image_3d_mode", mode);
  announce(SessionChange::image_slice);
}

bool Session::get_image_share_window_and_level() { return params_.get("image_share_window_and_level", true); }

void Session::set_image_share_window_and_level(bool enabled) {
  if (is_loading_ || enabled == get_image_share_window_and_level()) {
    return;
  }
  params_.set("image_share_window_and_level", enabled);
  announce(SessionChange::image_slice);
}

bool Session::get_image_sync_slice() { return params_.get("image_sync_slice", true); }

void Session::set_image_sync_slice(bool enabled) {
  if (is_loading_ || enabled == get_image_sync_slice()) {
    return;
  }
  params_.set("image_sync_slice", enabled);
  announce(SessionChange::image_slice);
}

bool Session::get_show_good_bad_particles() { return params_.get("show_good_bad_particles", false); }

void Session::set_show_good_bad_particles(bool enabled) {
  if (enabled == get_show_good_bad_particles()) {
    return;
  }
  params_.set("show_good_bad_particles", enabled);
  // The glyphs are coloured by another table: the tiles put their shapes in anew.
  announce(SessionChange::surfaces);
}

std::vector<bool> Session::get_good_bad_particles() {
  return params_.get("good_bad_particles", std::vector<bool>{});
}

void Session::set_good_bad_particles(const std::vector<bool>& good_bad) {
  // Vectors compare by length and content. With nothing stored the getter gives an empty one, so
  // passing an empty vector then changes nothing.
  if (good_bad == get_good_bad_particles()) {
    return;
  }
  params_.set("good_bad_particles", good_bad);
  // The glyphs shown good or bad are coloured by the new flags.
  announce(SessionChange::surfaces);
}

// Names the active point scalars of the first subject's first original file. An empty string means
// there is no field worth showing. The file is read on each call.
std::string Session::get_default_feature_map() {
  auto& subjects = project_->get_subjects();
  if (subjects.empty()) {
    return "";
  }
  const auto filenames = subjects[0]->get_original_filenames();
  if (filenames.empty()) {
    return "";
  }
  const auto types = project_->get_original_domain_types();
  // Tested before the read, so a file is opened as a mesh only when the first domain is one.
  if (types.empty() || types[0] != DomainType::Mesh) {
    return "";
  }
  const Mesh mesh = MeshUtils::threadSafeReadMesh(filenames[0]);
  // Borrowed from the mesh, which must stay alive while it is used; the name is copied into the
  // returned string before the mesh is destroyed.
  vtkDataArray* scalars = mesh.polyData()->GetPointData()->GetScalars();
  if (!scalars || !scalars->GetName()) {
    return "";
  }
  // A field that holds one value everywhere (a placeholder some writers add) shows
  // nothing: one colour, a scale with equal ticks.
  bool constant = true;
  // One varying component keeps the field: if component 0 spans 0 to 0 and component 1 spans -1 to
  // 1, the second pass clears the flag and the loop stops.
  for (int c = 0; c < scalars->GetNumberOfComponents() && constant; c++) {
    double range[2];
    scalars->GetRange(range, c);
    constant = range[0] == range[1];
  }
  return constant ? "" : scalars->GetName();
}

}  // namespace zorvane
