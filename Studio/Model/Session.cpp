#include "Model/Session.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

#include "Analyze/MeshGenerator.h"
#include "Analyze/MeshManager.h"
#include "Analyze/MeshWarperReference.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/ShapeModel.h"
#include "Analyze/SurfaceReconstructor.h"
#include "Common/Logging.h"
#include "Model/AnalysisUtils.h"
#include "Model/ParticleColorTable.h"
#include "Model/Preferences.h"
#include "Model/SessionDialogs.h"
#include "Model/ToolNames.h"
#include "Model/ToolRules.h"
#include "Model/WindowRules.h"
#include "Particles/ParticleShapeStatistics.h"
#include "Particles/ParticleSystemEvaluation.h"
#include "Project/Project.h"
#include "Project/Subject.h"

namespace zorvane {

namespace {
//! The alignment of the analysis panel's first entry: all domains in one global alignment.
constexpr int kGlobalAlignment = -2;
//! The project's parameter group of the analysis panel's settings.
const char* const kAnalysisGroup = "analysis";
}  // namespace

const std::string Session::DATA_C = tool_names::data;
const std::string Session::GROOM_C = tool_names::groom;
const std::string Session::OPTIMIZE_C = tool_names::optimize;
const std::string Session::ANALYSIS_C = tool_names::analysis;
const std::string Session::QUILLNET_C = tool_names::quillnet;

Session::Session(Preferences& prefs)
    : preferences_(prefs),
      mesh_manager_(std::make_shared<MeshManager>()),
      project_(std::make_shared<Project>()),
      difference_particles_(std::make_unique<Particles>()),
      particle_colors_(std::make_unique<ParticleColorTable>()),
      shape_model_(std::make_unique<ShapeModel>(ShapeModel::Options())) {
  connect(mesh_manager_.get(), &MeshManager::new_mesh, this, &Session::handle_new_mesh);
  shape_model_->set_population_source([this] {
    ShapeModel::Population population;
    if (particles_present()) {
      population.shapes = shapes_;
    }
    population.domains = project_->get_number_of_domains_per_subject();
    return population;
  });
  shape_model_->set_mesh_manager(mesh_manager_);
  shape_model_->set_change_callback([this] {
    // The difference particles follow the model's new mean.
    difference_particles_stale_ = true;
    announce(SessionChange::analysis_model);
  });
  handle_clear_cache();
}

Session::~Session() = default;


void Session::set_dialogs(std::shared_ptr<SessionDialogs> dialogs) { dialogs_ = std::move(dialogs); }

SessionDialogs& Session::dialogs() { return dialogs_ ? *dialogs_ : *SessionDialogs::logged(); }

void Session::mark_unsaved() {
  unsaved_edits_++;
  if (preferences_.not_saved()) {
    return;
  }
  preferences_.set_saved(false);
  announce(SessionChange::saved_state);
}

// ---- project and shapes ----

std::shared_ptr<Project> Session::get_project() { return project_; }

ShapeModel& Session::get_shape_model() { return *shape_model_; }

std::vector<std::shared_ptr<Shape>> Session::get_shapes() { return shapes_; }

int Session::get_num_shapes() { return static_cast<int>(shapes_.size()); }

int Session::get_domains_per_shape() { return project_->get_number_of_domains_per_subject(); }

QString Session::get_filename() { return filename_; }

QString Session::get_display_name() {
  if (filename_.isEmpty()) {
    return "New Project";
  }
  const QFileInfo info(filename_);
  QString name = info.fileName();
  const int dot = name.indexOf('.');
  if (dot >= 0) {
    name = name.left(dot);
  }
  if (!info.isWritable()) {
    name += " (read-only)";
  }
  return name;
}

bool Session::is_light_project() { return is_light_project_; }

bool Session::original_present() { return project_->get_originals_present(); }

bool Session::groomed_present() { return project_->get_groomed_present(); }

bool Session::get_groomed_present() { return project_->get_groomed_present(); }

std::vector<DomainType> Session::get_groomed_domain_types() { return project_->get_groomed_domain_types(); }

bool Session::particles_present() {
  if (!project_->get_particles_present()) {
    return false;
  }
  if (shapes_.empty()) {
    return true;
  }
  return shapes_[0]->get_global_correspondence_points().size() > 0;
}

void Session::remove_shapes(QList<int> indices) {
  const ChangeBatch batch(*this);
  std::sort(indices.begin(), indices.end(), std::greater<int>());
  auto& subjects = project_->get_subjects();
  for (int index : indices) {
    subjects.erase(subjects.begin() + index);
    shapes_.erase(shapes_.begin() + index);
  }
  project_->update_subjects();
  subjects_changed(true);
  mark_unsaved();
  announce(SessionChange::shapes);
}

std::shared_ptr<MeshManager> Session::get_mesh_manager() { return mesh_manager_; }

Parameters& Session::parameters() { return params_; }

// ---- particles ----

void Session::update_particles(std::vector<Particles> particles) {
  const ChangeBatch batch(*this);
  for (size_t i = 0; i < particles.size(); i++) {
    std::shared_ptr<Shape> shape;
    if (i < shapes_.size()) {
      shape = shapes_[i];
    } else {
      shape = std::make_shared<Shape>();
      auto subject = std::make_shared<Subject>();
      shape->set_mesh_manager(mesh_manager_);
      shape->set_subject(subject);
      project_->get_subjects().push_back(subject);
      shapes_.push_back(shape);
    }
    // The list is our own copy: its particles move into the shapes without a second copy.
    shape->set_particles(std::move(particles[i]));
  }
  unsaved_particles_ = true;
  run_particles_shown_ = false;
  mark_unsaved();
  announce(SessionChange::particles);
  particles_replaced();
}

void Session::particles_replaced() {
  for (int i = 0; i < get_domains_per_shape(); i++) {
    mesh_manager_->get_surface_reconstructor(i)->resetReconstruct();
  }
  // Announces the model's new inputs.
  shape_model_->reset();
  handle_clear_cache();
  // The median of the new model, in the alignment the rules give it.
  mesh_warper_stale_ = true;
}

void Session::subjects_changed(bool removed) {
  if (!particles_present()) {
    return;
  }
  handle_clear_cache();
  if (removed) {
    // Its statistics counted the removed shapes (announces the model's new inputs).
    shape_model_->reset();
  }
}

void Session::groom_started() {
  // Fixed subjects keep their particles; otherwise the particles no longer fit the new groomed
  // shapes.
  if (!project_->get_fixed_subjects_present()) {
    clear_particles();
  }
}

void Session::initialize_mesh_warper() {
  mesh_warper_stale_ = false;
  if (!particles_present() || !groomed_present()) {
    return;
  }
  // The mesh warper warps the median shape's groomed surface.
  const int median = shape_model_->get_median_shape_index();
  if (median < 0 || median >= get_num_shapes()) {
    ZV_LOG_ERROR("Unable to set reference mesh, stats returned invalid median index");
    return;
  }
  set_mesh_warper_reference(*shapes_[static_cast<size_t>(median)], shapes_, *mesh_manager_);
}

void Session::clear_particles() { update_particles(std::vector<Particles>(shapes_.size())); }

void Session::update_procrustes_transforms(std::vector<std::vector<std::vector<double>>> transforms) {
  for (size_t i = 0; i < transforms.size() && i < shapes_.size(); i++) {
    auto subject = shapes_[i]->get_subject();
    // A fixed subject keeps the transforms that its particle files were written with.
    if (subject && !subject->is_fixed()) {
      subject->set_procrustes_transforms(transforms[i]);
    }
  }
  mark_unsaved();
}

int Session::get_num_particles() {
  if (shapes_.empty()) {
    return 0;
  }
  return static_cast<int>(shapes_[0]->get_local_correspondence_points().size() / 3);
}

ParticleSystemEvaluation Session::get_local_particle_system(int domain) {
  return AnalysisUtils::get_local_particle_system(this, domain);
}

void Session::calculate_reconstructed_samples() {
  if (!project_->get_particles_present()) {
    return;
  }
  for (const auto& shape : shapes_) {
    shape->get_local_correspondence_points();
  }
}

double Session::update_auto_glyph_size() {
  auto_glyph_size_ = 1.0;
  if (shapes_.empty()) {
    return auto_glyph_size_;
  }
  double extent = std::numeric_limits<double>::min();
  Eigen::Index count = 0;
  for (const auto& shape : shapes_) {
    const Eigen::VectorXd points = shape->get_global_correspondence_points();
    if (points.size() == 0) {
      continue;
    }
    count = points.size() / 3;
    if (count == 0) {
      continue;
    }
    // The bounding box of the complete x, y, z triples.
    const Eigen::Map<const Eigen::Matrix<double, 3, Eigen::Dynamic>> xyz(points.data(), 3, count);
    const Eigen::Vector3d size = xyz.rowwise().maxCoeff() - xyz.rowwise().minCoeff();
    extent = std::max(extent, size.maxCoeff());
  }
  if (count == 0) {
    return auto_glyph_size_;
  }
  auto_glyph_size_ = std::clamp(0.5 * extent / std::sqrt(static_cast<double>(count)), 0.1, 10.0);
  return auto_glyph_size_;
}

double Session::get_auto_glyph_size() { return auto_glyph_size_; }

void Session::set_difference_particles(const Particles& particles) {
  *difference_particles_ = particles;
  difference_particles_stale_ = false;
  announce(SessionChange::difference_vectors);
}

Particles Session::get_difference_particles() {
  if (difference_particles_stale_) {
    difference_particles_stale_ = false;
    *difference_particles_ = difference_target();
  }
  return *difference_particles_;
}

Particles Session::difference_target() {
  if (shapes_.empty()) {
    return Particles();
  }
  Particles particles = shapes_[0]->get_particles();
  Eigen::VectorXd combined = particles.get_combined_global_particles();
  shape_model_->compute_stats();
  const ParticleShapeStatistics& stats = shape_model_->get_stats();
  const Eigen::VectorXd& mean = shows_group_difference() ? stats.Group2Mean() : stats.Mean();
  if (mean.size() > combined.size()) {
    // A first shape with fewer particles than the model cannot hold the mean: no target.
    return Particles();
  }
  combined.head(mean.size()) = mean;
  particles.set_combined_global_particles(combined);
  return particles;
}

void Session::set_selected_point_one(int id) {
  if (id == selected_point_one_) {
    return;
  }
  selected_point_one_ = id;
  announce(SessionChange::particle_colors);
}

void Session::set_selected_point_two(int id) {
  if (id == selected_point_two_) {
    return;
  }
  selected_point_two_ = id;
  announce(SessionChange::particle_colors);
}

ColorTable Session::get_glyph_lut() {
  ParticleColorTable::Inputs inputs;
  inputs.particles = get_num_particles();
  inputs.analysis = is_analysis_mode();
  inputs.good_bad = get_good_bad_particles();
  inputs.show_good_bad = get_show_good_bad_particles();
  inputs.selected_one = selected_point_one_;
  inputs.selected_two = selected_point_two_;
  inputs.plain = preferences_.get_particle_colors();
  if (inputs.measures_distances()) {
    inputs.mean = std::make_shared<const Eigen::VectorXd>(get_analysis_mean_points().get_combined_global_particles());
  }
  return particle_colors_->table(inputs);
}

// ---- tool state and display mode ----

void Session::set_tool_state(std::string tool) {
  // The tool, the surfaces it shows and its cameras are one announcement.
  const ChangeBatch batch(*this);
  const std::string previous = get_tool_state();
  if (tool == QUILLNET_C && previous != QUILLNET_C) {
    display_mode_before_network_ = get_display_mode();
  }
  params_.set("tool_state", tool);
  announce(SessionChange::tool);
  DisplayMode mode =
      tool_display_mode(tool, previous, get_display_mode(), display_mode_before_network_, groomed_present());
  const ViewModes offered = offered_view_modes(view_facts());
  if (tool_rule(tool).display == ToolDisplay::keep && !offered[static_cast<size_t>(mode)]) {
    // What was shown before the network tool is not offered here: the view combo's nearest
    // entry to what is shown now.
    mode = static_cast<DisplayMode>(view_mode_entry(static_cast<int>(get_display_mode()), offered));
  }
  if (mode != get_display_mode()) {
    set_display_mode(mode);
  }
  if (tool_resets_cameras(tool, previous)) {
    announce(SessionChange::camera);
  }
  // The principal modes animate only while the analysis tool shows them.
  if (tool != ANALYSIS_C) {
    set_pca_animating(false);
  }
}

std::string Session::get_tool_state() { return params_.get("tool_state", DATA_C); }

bool Session::is_analysis_mode() { return get_tool_state() == ANALYSIS_C; }

void Session::set_display_mode(DisplayMode mode) {
  if (is_loading_) {
    return;
  }
  params_.set("view_state", display_mode_to_string(mode));
  announce(SessionChange::display_mode);
}

void Session::choose_display_mode(DisplayMode mode) {
  if (is_loading_ || mode == get_display_mode()) {
    return;
  }
  const ChangeBatch batch(*this);
  set_display_mode(mode);
  announce(SessionChange::camera);
}

void Session::reset_cameras() { announce(SessionChange::camera); }

WindowFacts Session::view_facts() {
  WindowFacts facts;
  facts.particles = particles_present();
  facts.originals = project_->get_originals_present();
  facts.groomed = project_->get_groomed_present();
  facts.tool = get_tool_state();
  facts.analysis_mode = analysis_mode_;
  facts.run_active = run_active_;
  return facts;
}

DisplayMode Session::offered_display_mode() {
  const WindowFacts facts = view_facts();
  const DisplayMode current = get_display_mode();
  const std::string shown = shown_analysis_mode(facts);
  if (facts.tool == ANALYSIS_C && facts.particles &&
      (shown == analysis_mode_names::mean || shown == analysis_mode_names::pca)) {
    // One computed shape: only its reconstructed surface.
    return DisplayMode::Reconstructed;
  }
  const ViewModes offered = offered_view_modes(facts);
  return static_cast<DisplayMode>(view_mode_entry(static_cast<int>(current), offered));
}

// ---- run state and analysis view ----

void Session::set_run_active(bool active) {
  if (active == run_active_) {
    return;
  }
  run_active_ = active;
  announce(SessionChange::run_state);
}

void Session::set_analysis_mode(const std::string& mode) {
  if (mode == analysis_mode_) {
    return;
  }
  analysis_mode_ = mode;
  announce(SessionChange::analysis_view);
}

void Session::set_pca_view(int mode, double value) {
  if (mode == pca_mode_ && value == pca_value_) {
    return;
  }
  pca_mode_ = mode;
  pca_value_ = value;
  announce(SessionChange::pca_view);
}

void Session::set_pca_level(PcaLevel level) {
  if (level == pca_level_) {
    return;
  }
  pca_level_ = level;
  announce(SessionChange::pca_view);
}

void Session::set_pca_animating(bool animating) {
  if (animating == pca_animating_) {
    return;
  }
  pca_animating_ = animating;
  announce(SessionChange::pca_view);
}

void Session::set_analysis_sample(int sample) {
  if (sample == analysis_sample_) {
    return;
  }
  analysis_sample_ = sample;
  announce(SessionChange::analysis_view);
}

void Session::set_reconstruction_settings(const ReconstructionSettings& settings) {
  if (settings == get_reconstruction_settings()) {
    return;
  }
  Parameters params = project_->get_parameters(kAnalysisGroup);
  params.set("reconstruction_clusters", settings.clusters);
  params.set("reconstruction_decimation", settings.decimation);
  params.set("reconstruction_max_angle", settings.max_angle);
  project_->set_parameters(kAnalysisGroup, params);
  announce(SessionChange::reconstruction_settings);
}

ReconstructionSettings Session::get_reconstruction_settings() {
  const Parameters params = project_->get_parameters(kAnalysisGroup);
  const ReconstructionSettings defaults;
  ReconstructionSettings settings;
  settings.clusters = static_cast<int>(params.get("reconstruction_clusters", defaults.clusters));
  settings.decimation = static_cast<double>(params.get("reconstruction_decimation", defaults.decimation));
  settings.max_angle = static_cast<double>(params.get("reconstruction_max_angle", defaults.max_angle));
  return settings.within_ranges();
}

void Session::set_analysis_group_button(AnalysisGroupButton button) {
  if (button == group_button_) {
    return;
  }
  group_button_ = button;
  announce(SessionChange::analysis_view);
}

bool Session::shows_group_difference() const {
  // The group difference belongs to the group means' view.
  return group_button_ == AnalysisGroupButton::difference && analysis_mode_ == analysis_mode_names::mean;
}

void Session::set_analysis_group_ratio(double ratio) {
  if (ratio == group_ratio_) {
    return;
  }
  group_ratio_ = ratio;
  announce(SessionChange::analysis_view);
}

void Session::set_group_set(const std::string& column) {
  const GroupSelection selection =
      default_group_selection(column, column.empty() ? std::vector<std::string>() : project_->get_group_values(column));
  if (selection == group_selection_) {
    return;
  }
  group_selection_ = selection;
  // Announces the model's new inputs.
  shape_model_->set_group_selection(selection.column, selection.first, selection.second);
}

void Session::set_group_values(const std::string& first, const std::string& second) {
  if (!group_selection_.active() || (first == group_selection_.first && second == group_selection_.second)) {
    return;
  }
  group_selection_.first = first;
  group_selection_.second = second;
  shape_model_->set_group_selection(group_selection_.column, first, second);
}

Particles Session::get_analysis_mean_points() {
  ShapeModel& model = *shape_model_;
  switch (group_button_) {
    case AnalysisGroupButton::first_group:
    case AnalysisGroupButton::difference:
      return model.get_group1_mean_points();
    case AnalysisGroupButton::second_group:
      return model.get_group2_mean_points();
    case AnalysisGroupButton::mean:
      return model.get_mean_shape_points();
    case AnalysisGroupButton::none:
      break;
  }
  if (!group_selection_.active()) {
    return model.get_mean_shape_points();
  }
  return model.get_group_shape_particles(group_ratio_);
}

void Session::refresh_analysis_view() { announce(SessionChange::analysis_view); }


DisplayMode Session::get_display_mode() {
  return string_to_display_mode(params_.get("view_state", display_mode_to_string(DisplayMode::Original)));
}

void Session::set_loading(bool loading) {
  const bool loaded = is_loading_ && !loading;
  is_loading_ = loading;
  if (loaded) {
    // Nothing was announced while loading: the loaded project is announced whole, every kind
    // once, to every follower, with what the rules set for the loaded data.
    pending_changes_ = SessionChanges();
    mesh_warper_stale_ = true;
    announce(SessionChanges::all());
  }
}

bool Session::is_loading() { return is_loading_; }

// ---- compare settings ----

void Session::set_compare_settings(CompareSettings settings) {
  // The popup reports every refill of its choices; only a change shows differently.
  if (settings == compare_settings_) {
    return;
  }
  compare_settings_ = settings;
  // The tiles show the compared meshes beside their own.
  announce(SessionChange::surfaces);
}

CompareSettings Session::get_compare_settings() { return compare_settings_; }

// ---- announcing changes ----

Session::ChangeBatch::ChangeBatch(Session *session) : session_(session) {
  if (session_) {
    session_->batch_depth_++;
  }
}

Session::ChangeBatch::~ChangeBatch() {
  if (!session_ || --session_->batch_depth_ > 0 || session_->pending_changes_.empty()) {
    return;
  }
  const SessionChanges changes = session_->pending_changes_;
  session_->pending_changes_ = SessionChanges();
  session_->announce(changes);
}

Session::Edit::Edit(Session *session, SessionChanges changes)
    : ChangeBatch(session), changes_(changes) {}

Session::Edit::~Edit() {
  if (!session_) {
    return;
  }
  if (changes_.intersects(SessionChanges::unsaved_kinds())) {
    session_->mark_unsaved();
  }
  session_->announce(changes_);
  // The batch's own end (the base destructor) delivers it.
}

Session::FollowerScope::FollowerScope(Session& session) : session_(&session) { session_->delivering_++; }

Session::FollowerScope::~FollowerScope() {
  if (!session_ || --session_->delivering_ > 0 || session_->batch_depth_ > 0 || session_->is_loading_ ||
      session_->pending_changes_.empty()) {
    return;
  }
  session_->deliver(std::exchange(session_->pending_changes_, SessionChanges()), 2);
}

void Session::announce(SessionChanges changes) {
  // Inside a batch, while an announcement is delivered (a follower's write must not overtake
  // it on its way to the other followers) and while loading, the changes wait.
  if (batch_depth_ > 0 || delivering_ > 0 || is_loading_) {
    pending_changes_ |= changes;
    return;
  }
  deliver(changes, 1);
}

namespace {
std::string kind_list(SessionChanges changes) {
  std::string kinds;
  for (const std::string& name : changes.names()) {
    kinds += (kinds.empty() ? "" : ", ") + name;
  }
  return kinds;
}
}  // namespace

void Session::deliver(SessionChanges changes, int pass) {
  delivering_++;
  for (int passes = 1;; passes++, pass++) {
    if (pass == 2) {
      ZV_LOG_ERROR("A refresh changed the session ({}): a second pass was needed", kind_list(changes));
    } else if (pass > 2) {
      ZV_LOG_ERROR("A refresh changed the session ({}): pass {} was needed", kind_list(changes), pass);
    }
    // What the rules set is announced with the changes that caused it: their own announcements
    // (the model's among them) join this one, and so does what waited for a bound below.
    changes |= follow_rules(changes);
    if (mesh_warper_stale_) {
      // Reads the model (its statistics are computed for it) and announces nothing.
      initialize_mesh_warper();
    }
    changes |= std::exchange(pending_changes_, SessionChanges());
    Q_EMIT changed(changes);
    emit_kind_signals(changes);
    changes = std::exchange(pending_changes_, SessionChanges());
    if (changes.empty()) {
      break;
    }
    if (passes == kMaxAnnouncementPasses) {
      // Followers that answer every pass with a write: the rest comes later, not lost, and the
      // event loop runs in between.
      ZV_LOG_ERROR("The refreshes still changed the session after {} passes ({}): the rest is announced once the "
                   "event loop runs again",
                   passes, kind_list(changes));
      pending_changes_ = changes;
      QTimer::singleShot(0, this, &Session::deliver_pending);
      break;
    }
  }
  delivering_--;
}

void Session::deliver_pending() {
  if (batch_depth_ > 0 || delivering_ > 0 || is_loading_ || pending_changes_.empty()) {
    return;
  }
  deliver(std::exchange(pending_changes_, SessionChanges()), 1);
}

SessionChanges Session::follow_rules(SessionChanges changes) {
  SessionChanges added;
  const SessionChanges data = SessionChange::shapes | SessionChange::particles | SessionChange::groomed_files;
  // The view combo offers only some display modes for the data, the tool and the analysis
  // view: a change of those that leaves the mode shown unoffered moves it.
  const SessionChanges offer = data | SessionChange::tool | SessionChange::analysis_view;
  if (changes.intersects(offer)) {
    const DisplayMode mode = offered_display_mode();
    if (mode != get_display_mode()) {
      params_.set("view_state", display_mode_to_string(mode));
      added |= SessionChange::display_mode;
    }
  }
  // The compare popup offers the kinds the view combo offers, but not the one on display.
  if (changes.intersects(offer | SessionChange::display_mode) || added.contains(SessionChange::display_mode)) {
    const WindowFacts facts = view_facts();
    const ViewModes offered = offered_view_modes(facts);
    const int shown = view_mode_entry(static_cast<int>(get_display_mode()), offered);
    const CompareSettings settings =
        offered_compare_settings(compare_settings_, compare_kinds_offered(offered, shown));
    if (settings != compare_settings_) {
      compare_settings_ = settings;
      // The tiles show the compared meshes beside their own.
      added |= SessionChange::surfaces;
    }
  }
  // The single-sample view shows one of the shapes.
  if (changes.intersects(data)) {
    const int last = std::max(get_num_shapes() - 1, 0);
    if (analysis_sample_ > last) {
      analysis_sample_ = last;
      added |= SessionChange::analysis_view;
    }
  }
  // The groups compared are kept to the project's group columns and values (removing the first
  // subject, or an import into an empty project, changes the columns).
  if (changes.intersects(data | SessionChange::annotations)) {
    const std::vector<std::string> names = project_->get_group_names();
    if (names != group_names_ || group_selection_.active()) {
      group_names_ = names;
      const GroupSelection offered = offered_group_selection(
          group_selection_, names,
          group_selection_.active() ? project_->get_group_values(group_selection_.column) : std::vector<std::string>());
      if (offered != group_selection_) {
        group_selection_ = offered;
        // Announces the model's new inputs (they join this announcement).
        shape_model_->set_group_selection(offered.column, offered.first, offered.second);
      }
    }
  }
  // The reconstruction method follows the data: mesh warping (the panel's first choice) once
  // analysis becomes possible, legacy while there are no groomed files to warp.
  if (changes.intersects(data)) {
    const bool possible = particles_present();
    if (possible) {
      const auto generator = mesh_manager_->get_mesh_generator();
      std::string method = generator->get_reconstruction_method();
      if (!analysis_possible_) {
        method = MeshGenerator::RECONSTRUCTION_MESH_WARPER_C;
        // The analysis panel's alignment list starts at the global alignment of all domains.
        const int domains = static_cast<int>(project_->get_domain_names().size());
        if (domains >= 2) {
          for (const auto& shape : shapes_) {
            shape->set_particle_transform(shape->get_groomed_transform(domains));
            shape->set_alignment_type(kGlobalAlignment);
          }
          shape_model_->set_alignment(kGlobalAlignment);
        }
      }
      if (!groomed_present()) {
        method = MeshGenerator::RECONSTRUCTION_LEGACY_C;
      }
      if (method != generator->get_reconstruction_method()) {
        generator->set_reconstruction_method(method);
        handle_clear_cache();
        added |= SessionChange::surfaces;
      }
    }
    analysis_possible_ = possible;
  }
  return added;
}

void Session::emit_kind_signals(SessionChanges changes) {
  if (changes.contains(SessionChange::shapes)) {
    Q_EMIT data_changed();
  }
  if (changes.contains(SessionChange::particles)) {
    Q_EMIT points_changed();
  }
  // Landmark, plane and paint editing act only in the data tool: a change of tool changes
  // what they show.
  const bool tool = changes.contains(SessionChange::tool);
  if (tool || changes.intersects(SessionChange::landmarks | SessionChange::landmark_display)) {
    trigger_landmarks_changed();
  }
  if (tool || changes.contains(SessionChange::planes)) {
    trigger_planes_changed();
  }
  if (tool || changes.contains(SessionChange::paint_mode)) {
    Q_EMIT ffc_paint_mode_changed();
  }
  if (changes.contains(SessionChange::constraints)) {
    trigger_ffc_changed();
  }
  if (changes.contains(SessionChange::annotations)) {
    trigger_annotations_changed();
  }
  if (changes.contains(SessionChange::surfaces)) {
    trigger_reinsert_shapes();
  }
  if (changes.intersects(SessionChange::shapes | SessionChange::surfaces)) {
    Q_EMIT update_display();
  }
  if (changes.contains(SessionChange::painted_regions)) {
    trigger_repaint();
  }
  if (changes.contains(SessionChange::display_mode)) {
    Q_EMIT update_view_mode();
  }
  if (changes.contains(SessionChange::image_slice)) {
    Q_EMIT image_slice_settings_changed();
  }
  if (changes.contains(SessionChange::feature_range)) {
    Q_EMIT feature_range_changed();
  }
  if (changes.contains(SessionChange::particle_colors)) {
    Q_EMIT glyph_lut_changed();
  }
  if (changes.contains(SessionChange::analysis_model)) {
    Q_EMIT shape_model_changed();
  }
  if (tool) {
    Q_EMIT tool_state_changed();
  }
}

void Session::trigger_landmarks_changed() { Q_EMIT landmarks_changed(); }

void Session::trigger_planes_changed() { Q_EMIT planes_changed(); }

void Session::trigger_ffc_changed() { Q_EMIT ffc_changed(); }

void Session::trigger_annotations_changed() { Q_EMIT annotations_changed(); }

void Session::trigger_repaint() { Q_EMIT repaint(); }

void Session::trigger_reinsert_shapes() { Q_EMIT reinsert_shapes(); }

// ---- slots ----

void Session::handle_clear_cache() {
  mesh_manager_->set_cache_enabled(preferences_.get_cache_enabled());
  mesh_manager_->set_cache_memory_percent(preferences_.get_memory_cache_percent());
  mesh_manager_->set_parallel_enabled(preferences_.get_parallel_enabled());
  mesh_manager_->set_num_threads(preferences_.get_num_threads());
  mesh_manager_->clear_cache();
  for (const auto& shape : shapes_) {
    shape->clear_reconstructed_mesh();
  }
  calculate_reconstructed_samples();
}

void Session::handle_new_mesh() { Q_EMIT new_mesh(); }

void Session::handle_thread_complete() {
  ZV_LOG_MESSAGE("{}", "Reconstruction initialization complete.");
  calculate_reconstructed_samples();
  announce(SessionChange::surfaces);
}

}  // namespace zorvane
