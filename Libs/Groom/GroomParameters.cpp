/*
 * Gives typed access to one domain's groom settings, which the project holds as key and value
 * pairs. The constructor copies the set into params_, setters write single keys there, and getters
 * go through read, which supplies the default named at the call when the key is absent. Edits
 * reach the project when save_to_project hands the set back. The alignment queries are layered:
 * the get_use_ methods compare the text from get_alignment_method, which also understands older
 * flags.
 */
#include "Groom/GroomParameters.h"

#include "Common/Logging.h"
#include "Project/Project.h"

#include <algorithm>
#include <iterator>

namespace zorvane {

namespace Keys {
// These strings are the stored form of the settings, so respelling one makes values saved under
// the old text read as defaults and raises the unknown-key warning. A key added here must be added
// to known_keys too.
constexpr const char* ISOLATE = "isolate";
constexpr const char* FILL_HOLES = "fill_holes";
constexpr const char* CROP = "crop";
constexpr const char* PAD = "pad";
constexpr const char* PAD_VALUE = "pad_value";
constexpr const char* ANTIALIAS = "antialias";
constexpr const char* ANTIALIAS_AMOUNT = "antialias_amount";
constexpr const char* RESAMPLE = "resample";
constexpr const char* ISOTROPIC = "isotropic";
constexpr const char* ISO_SPACING = "iso_spacing";
constexpr const char* SPACING = "spacing";
constexpr const char* FASTMARCHING = "fastmarching";
constexpr const char* BLUR = "blur";
constexpr const char* BLUR_SIGMA = "blur_sigma";
constexpr const char* CONVERT_MESH = "convert_to_mesh";
constexpr const char* FILL_MESH_HOLES = "fill_mesh_holes";
constexpr const char* REMESH = "remesh";
constexpr const char* REMESH_PERCENT_MODE = "remesh_percent_mode";
constexpr const char* REMESH_PERCENT = "remesh_percent";
constexpr const char* REMESH_NUM_VERTICES = "remesh_num_vertices";
constexpr const char* REMESH_GRADATION = "remesh_gradation";
constexpr const char* MESH_SMOOTH = "mesh_smooth";
constexpr const char* MESH_SMOOTHING_METHOD = "mesh_smoothing_method";
constexpr const char* MESH_SMOOTHING_VTK_LAPLACIAN_ITERATIONS = "mesh_smoothing_vtk_laplacian_iterations";
constexpr const char* MESH_SMOOTHING_VTK_LAPLACIAN_RELAXATION = "mesh_smoothing_vtk_laplacian_relaxation";
constexpr const char* MESH_SMOOTHING_VTK_WINDOWED_SINC_ITERATIONS = "mesh_smoothing_vtk_windowed_sinc_iterations";
constexpr const char* MESH_SMOOTHING_VTK_WINDOWED_SINC_PASSBAND = "mesh_smoothing_vtk_windowed_sinc_passband";
constexpr const char* REFLECT = "reflect";
constexpr const char* REFLECT_COLUMN = "reflect_column";
constexpr const char* REFLECT_CHOICE = "reflect_choice";
constexpr const char* REFLECT_AXIS = "reflect_axis";
constexpr const char* ALIGNMENT_ENABLED = "alignment_enabled";
constexpr const char* ALIGNMENT_METHOD = "alignment_method";
constexpr const char* GROOM_OUTPUT_PREFIX = "groom_output_prefix";
constexpr const char* GROOM_ALL_DOMAINS_THE_SAME = "groom_all_domains_the_same";
constexpr const char* SKIP_GROOMING = "skip_grooming";
// Older projects: read only by get_alignment_method.
constexpr const char* CENTER = "center";
// Tested before CENTER, so a set with both flags true reads as the ICP method.
constexpr const char* ICP = "icp";
}  // namespace Keys

namespace Defaults {
// The text defaults are std::string objects because read deduces its return type from the default;
// a bare literal would deduce a char array, which a function cannot return.
const std::string reflect_axis = "X";
const std::string groom_output_prefix = "groomed";
// Also the replacement that get_spacing returns for a stored list of the wrong length, so it must
// itself hold three numbers.
const std::vector<double> spacing{0.0, 0.0, 0.0};
const std::string mesh_smoothing_method = "Laplacian";
}  // namespace Defaults

namespace {

// Must list every key the getters use, the two older alignment flags included; a key left out
// still works but draws a warning at each construction that finds it stored.
const char* const known_keys[] = {Keys::ISOLATE,
                                  Keys::FILL_HOLES,
                                  Keys::CROP,
                                  Keys::PAD,
                                  Keys::PAD_VALUE,
                                  Keys::ANTIALIAS,
                                  Keys::ANTIALIAS_AMOUNT,
                                  Keys::RESAMPLE,
                                  Keys::ISOTROPIC,
                                  Keys::ISO_SPACING,
                                  Keys::SPACING,
                                  Keys::FASTMARCHING,
                                  Keys::BLUR,
                                  Keys::BLUR_SIGMA,
                                  Keys::CONVERT_MESH,
                                  Keys::FILL_MESH_HOLES,
                                  Keys::REMESH,
                                  Keys::REMESH_PERCENT_MODE,
                                  Keys::REMESH_PERCENT,
                                  Keys::REMESH_NUM_VERTICES,
                                  Keys::REMESH_GRADATION,
                                  Keys::MESH_SMOOTH,
                                  Keys::MESH_SMOOTHING_METHOD,
                                  Keys::MESH_SMOOTHING_VTK_LAPLACIAN_ITERATIONS,
                                  Keys::MESH_SMOOTHING_VTK_LAPLACIAN_RELAXATION,
                                  Keys::MESH_SMOOTHING_VTK_WINDOWED_SINC_ITERATIONS,
                                  Keys::MESH_SMOOTHING_VTK_WINDOWED_SINC_PASSBAND,
                                  Keys::REFLECT,
                                  Keys::REFLECT_COLUMN,
                                  Keys::REFLECT_CHOICE,
                                  Keys::REFLECT_AXIS,
                                  Keys::ALIGNMENT_ENABLED,
                                  Keys::ALIGNMENT_METHOD,
                                  Keys::GROOM_OUTPUT_PREFIX,
                                  Keys::GROOM_ALL_DOMAINS_THE_SAME,
                                  Keys::SKIP_GROOMING,
                                  Keys::CENTER,
                                  Keys::ICP};
// 36 current keys plus CENTER and ICP. The check catches a change to the array alone; a key
// declared in Keys but not listed here leaves the count at 38 and passes.
static_assert(std::size(known_keys) == 38, "the groom group has 38 keys");

// The match is exact and case-sensitive: "crop" is known, "Crop" is not. Since key is a
// std::string, == compares the text and not the pointers.
bool is_known_key(const std::string& key) {
  return std::any_of(std::begin(known_keys), std::end(known_keys), [&](const char* known) { return key == known; });
}

}  // namespace

// These texts are values as well as labels: the alignment ones are compared exactly with what the
// set holds, so rewording one stops stored methods from matching.
const std::string GroomParameters::GROOM_SMOOTH_VTK_LAPLACIAN_C = "Laplacian";
const std::string GroomParameters::GROOM_SMOOTH_VTK_WINDOWED_SINC_C = "Windowed Sinc";
const std::string GroomParameters::GROOM_ALIGNMENT_CENTER_C = "Center";
const std::string GroomParameters::GROOM_ALIGNMENT_ICP_C = "Iterative Closest Point";
// Can only come from a stored alignment_method; the older flags have no equivalent for it.
const std::string GroomParameters::GROOM_ALIGNMENT_LANDMARK_C = "Landmark";

// The project must not be null, as it is dereferenced at once. params_ is declared before project_
// and domain_name_ and so is initialised before them, which is why it is filled in the body. The
// body must use the members, because both arguments have been moved from.
GroomParameters::GroomParameters(std::shared_ptr<Project> project, std::string domain_name)
    : project_(std::move(project)), domain_name_(std::move(domain_name)) {
  params_ = project_->get_parameters("groom", domain_name_);
  // This pass only reports. An unknown key stays in params_, so a later save carries it back to
  // the project.
  for (const auto& entry : params_.get_map()) {
    if (!is_known_key(entry.first)) {
      // The key is data: it is logged as plain text, never as a pattern.
      Logging::Instance().log_warning("Unknown Grooming parameter: " + entry.first, __LINE__, __FILE__);
    }
  }
}

// Nothing is reloaded: values read for the old domain stay in params_, and a save after this call
// writes them under the new name.
void GroomParameters::set_domain_name(const std::string& domain_name) { domain_name_ = domain_name; }

// Defaults are not written out; with the keys gone, each getter falls back to its own. A save
// afterwards stores an empty set, so a default changed later in this code also applies to that
// project.
void GroomParameters::restore_defaults() { params_.reset_parameters(); }

// Another GroomParameters built earlier on the same project keeps the copy it took and does not
// see this save.
void GroomParameters::save_to_project() { project_->set_parameters("groom", params_, domain_name_); }

// T comes from the default at the call, so the literal's type matters: 75.0 reads a double, while
// 75 would read an int and lose the fraction of a stored 62.5. The template can live in this
// source file because it is private and used only here.
template <typename T>
T GroomParameters::read(const char* key, const T& default_value) const {
  // Presence decides, not the value: a stored false or 0 is returned as it is and does not fall
  // back to the default.
  if (!params_.key_exists(key)) {
    return default_value;
  }
  // Copy-initialisation picks the Variant conversion to T itself (a direct
  // initialisation would also consider T's explicit constructors).
  T value = params_.get(key, Variant());
  return value;
}

// The pattern for the plain pairs below: on a set without the key this returns true and stores
// nothing; after set_isolate_tool(false) it returns false until the key is removed again.
bool GroomParameters::get_isolate_tool() const { return read(Keys::ISOLATE, true); }
void GroomParameters::set_isolate_tool(bool value) { params_.set(Keys::ISOLATE, value); }
bool GroomParameters::get_fill_holes_tool() const { return read(Keys::FILL_HOLES, true); }
void GroomParameters::set_fill_holes_tool(bool value) { params_.set(Keys::FILL_HOLES, value); }
bool GroomParameters::get_crop() const { return read(Keys::CROP, true); }
void GroomParameters::set_crop(bool value) { params_.set(Keys::CROP, value); }
// The switch and the amount are separate keys, so turning padding off leaves a chosen amount in
// place for when it is turned on again.
bool GroomParameters::get_auto_pad_tool() const { return read(Keys::PAD, true); }
void GroomParameters::set_auto_pad_tool(bool value) { params_.set(Keys::PAD, value); }
int GroomParameters::get_padding_amount() const { return read(Keys::PAD_VALUE, 10); }
void GroomParameters::set_padding_amount(int value) { params_.set(Keys::PAD_VALUE, value); }
bool GroomParameters::get_antialias_tool() const { return read(Keys::ANTIALIAS, true); }
void GroomParameters::set_antialias_tool(bool value) { params_.set(Keys::ANTIALIAS, value); }
// The count is stored under "antialias_amount"; the key has to keep that spelling for saved
// projects to be read.
int GroomParameters::get_antialias_iterations() const { return read(Keys::ANTIALIAS_AMOUNT, 10); }
void GroomParameters::set_antialias_iterations(int value) { params_.set(Keys::ANTIALIAS_AMOUNT, value); }
bool GroomParameters::get_resample() const { return read(Keys::RESAMPLE, true); }
void GroomParameters::set_resample(bool value) { params_.set(Keys::RESAMPLE, value); }
bool GroomParameters::get_isotropic() const { return read(Keys::ISOTROPIC, true); }
void GroomParameters::set_isotropic(bool value) { params_.set(Keys::ISOTROPIC, value); }
double GroomParameters::get_iso_spacing() const { return read(Keys::ISO_SPACING, 0.0); }
void GroomParameters::set_iso_spacing(double value) { params_.set(Keys::ISO_SPACING, value); }

std::vector<double> GroomParameters::get_spacing() const {
  std::vector<double> spacing = read(Keys::SPACING, Defaults::spacing);
  // Callers can index 0 to 2 without checking. The setter stores a list of any length, so {1.0,
  // 1.0} is kept in the set but reads back as 0 0 0.
  if (spacing.size() != 3) {
    return Defaults::spacing;
  }
  return spacing;
}
void GroomParameters::set_spacing(const std::vector<double>& value) { params_.set(Keys::SPACING, value); }

bool GroomParameters::get_fast_marching() const { return read(Keys::FASTMARCHING, true); }
void GroomParameters::set_fast_marching(bool value) { params_.set(Keys::FASTMARCHING, value); }
bool GroomParameters::get_blur_tool() const { return read(Keys::BLUR, true); }
void GroomParameters::set_blur_tool(bool value) { params_.set(Keys::BLUR, value); }
double GroomParameters::get_blur_amount() const { return read(Keys::BLUR_SIGMA, 2.0); }
void GroomParameters::set_blur_amount(double value) { params_.set(Keys::BLUR_SIGMA, value); }
// Off unless stored, unlike the image steps above, which default to on.
bool GroomParameters::get_convert_to_mesh() const { return read(Keys::CONVERT_MESH, false); }
void GroomParameters::set_convert_to_mesh(bool value) { params_.set(Keys::CONVERT_MESH, value); }

bool GroomParameters::get_fill_mesh_holes_tool() const { return read(Keys::FILL_MESH_HOLES, false); }
void GroomParameters::set_fill_mesh_holes_tool(bool value) { params_.set(Keys::FILL_MESH_HOLES, value); }
bool GroomParameters::get_remesh() const { return read(Keys::REMESH, true); }
void GroomParameters::set_remesh(bool value) { params_.set(Keys::REMESH, value); }
// The mode affects neither number: get_remesh_percent and get_remesh_num_vertices each return
// their own stored value or default whatever it says, so the caller picks which to use.
bool GroomParameters::get_remesh_percent_mode() const { return read(Keys::REMESH_PERCENT_MODE, true); }
void GroomParameters::set_remesh_percent_mode(bool value) { params_.set(Keys::REMESH_PERCENT_MODE, value); }
double GroomParameters::get_remesh_percent() const { return read(Keys::REMESH_PERCENT, 75.0); }
void GroomParameters::set_remesh_percent(double value) { params_.set(Keys::REMESH_PERCENT, value); }
int GroomParameters::get_remesh_num_vertices() const { return read(Keys::REMESH_NUM_VERTICES, 3000); }
void GroomParameters::set_remesh_num_vertices(int value) { params_.set(Keys::REMESH_NUM_VERTICES, value); }
double GroomParameters::get_remesh_gradation() const { return read(Keys::REMESH_GRADATION, 1.0); }
void GroomParameters::set_remesh_gradation(double value) { params_.set(Keys::REMESH_GRADATION, value); }
bool GroomParameters::get_mesh_smooth() const { return read(Keys::MESH_SMOOTH, false); }
void GroomParameters::set_mesh_smooth(bool value) { params_.set(Keys::MESH_SMOOTH, value); }
std::string GroomParameters::get_mesh_smoothing_method() const {
  return read(Keys::MESH_SMOOTHING_METHOD, Defaults::mesh_smoothing_method);
}
void GroomParameters::set_mesh_smoothing_method(const std::string& value) {
  params_.set(Keys::MESH_SMOOTHING_METHOD, value);
}
// Each smoothing method has its own iteration key, so switching methods does not overwrite the
// other one's settings.
int GroomParameters::get_mesh_vtk_laplacian_iterations() const {
  return read(Keys::MESH_SMOOTHING_VTK_LAPLACIAN_ITERATIONS, 10);
}
void GroomParameters::set_mesh_vtk_laplacian_iterations(int value) {
  params_.set(Keys::MESH_SMOOTHING_VTK_LAPLACIAN_ITERATIONS, value);
}
double GroomParameters::get_mesh_vtk_laplacian_relaxation() const {
  return read(Keys::MESH_SMOOTHING_VTK_LAPLACIAN_RELAXATION, 1.0);
}
void GroomParameters::set_mesh_vtk_laplacian_relaxation(double value) {
  params_.set(Keys::MESH_SMOOTHING_VTK_LAPLACIAN_RELAXATION, value);
}
int GroomParameters::get_mesh_vtk_windowed_sinc_iterations() const {
  return read(Keys::MESH_SMOOTHING_VTK_WINDOWED_SINC_ITERATIONS, 10);
}
void GroomParameters::set_mesh_vtk_windowed_sinc_iterations(int value) {
  params_.set(Keys::MESH_SMOOTHING_VTK_WINDOWED_SINC_ITERATIONS, value);
}
double GroomParameters::get_mesh_vtk_windowed_sinc_passband() const {
  return read(Keys::MESH_SMOOTHING_VTK_WINDOWED_SINC_PASSBAND, 0.05);
}
void GroomParameters::set_mesh_vtk_windowed_sinc_passband(double value) {
  params_.set(Keys::MESH_SMOOTHING_VTK_WINDOWED_SINC_PASSBAND, value);
}

bool GroomParameters::get_reflect() const { return read(Keys::REFLECT, false); }
void GroomParameters::set_reflect(bool value) { params_.set(Keys::REFLECT, value); }
// std::string() is spelled out so that T is deduced as std::string.
std::string GroomParameters::get_reflect_column() const { return read(Keys::REFLECT_COLUMN, std::string()); }
void GroomParameters::set_reflect_column(const std::string& value) { params_.set(Keys::REFLECT_COLUMN, value); }
std::string GroomParameters::get_reflect_choice() const { return read(Keys::REFLECT_CHOICE, std::string()); }
void GroomParameters::set_reflect_choice(const std::string& value) { params_.set(Keys::REFLECT_CHOICE, value); }
std::string GroomParameters::get_reflect_axis() const { return read(Keys::REFLECT_AXIS, Defaults::reflect_axis); }
void GroomParameters::set_reflect_axis(const std::string& value) { params_.set(Keys::REFLECT_AXIS, value); }

// Being on by default, this combines with the fallback in get_alignment_method: on a set with no
// keys, get_use_center is true and the other two are false.
bool GroomParameters::get_alignment_enabled() const { return read(Keys::ALIGNMENT_ENABLED, true); }
void GroomParameters::set_alignment_enabled(bool value) { params_.set(Keys::ALIGNMENT_ENABLED, value); }

std::string GroomParameters::get_alignment_method() const {
  // Asked directly and not through read, because the fallback is worked out from other keys. The
  // stored text is returned unchecked, even if it is none of the three known methods.
  if (params_.key_exists(Keys::ALIGNMENT_METHOD)) {
    std::string method = params_.get(Keys::ALIGNMENT_METHOD, Variant());
    return method;
  }
  if (read(Keys::ICP, false)) {
    return GROOM_ALIGNMENT_ICP_C;
  }
  if (read(Keys::CENTER, false)) {
    return GROOM_ALIGNMENT_CENTER_C;
  }
  // Also the answer when "center" is stored as false or no alignment key exists. Switching
  // alignment off is the job of alignment_enabled, not of this method.
  return GROOM_ALIGNMENT_CENTER_C;
}
// Once a method is stored the older flags no longer count, though they remain in the set: with
// "icp" true, storing "Landmark" gives "Landmark".
void GroomParameters::set_alignment_method(const std::string& value) { params_.set(Keys::ALIGNMENT_METHOD, value); }

// At most one of the three get_use_ queries is true, since their texts differ. All are false when
// alignment is disabled or the stored method is an unrecognised text.
bool GroomParameters::get_use_icp() const {
  return get_alignment_enabled() && get_alignment_method() == GROOM_ALIGNMENT_ICP_C;
}
bool GroomParameters::get_use_center() const {
  return get_alignment_enabled() && get_alignment_method() == GROOM_ALIGNMENT_CENTER_C;
}
bool GroomParameters::get_use_landmarks() const {
  return get_alignment_enabled() && get_alignment_method() == GROOM_ALIGNMENT_LANDMARK_C;
}

// The default stands in only for a missing key.
std::string GroomParameters::get_groom_output_prefix() const {
  return read(Keys::GROOM_OUTPUT_PREFIX, Defaults::groom_output_prefix);
}
void GroomParameters::set_groom_output_prefix(const std::string& value) {
  params_.set(Keys::GROOM_OUTPUT_PREFIX, value);
}
bool GroomParameters::get_groom_all_domains_the_same() const { return read(Keys::GROOM_ALL_DOMAINS_THE_SAME, true); }
void GroomParameters::set_groom_all_domains_the_same(bool value) {
  params_.set(Keys::GROOM_ALL_DOMAINS_THE_SAME, value);
}
bool GroomParameters::get_skip_grooming() const { return read(Keys::SKIP_GROOMING, false); }
void GroomParameters::set_skip_grooming(bool value) { params_.set(Keys::SKIP_GROOMING, value); }

}  // namespace zorvane
