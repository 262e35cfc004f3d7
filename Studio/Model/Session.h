#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Analyze/DisplayMode.h"
#include "Common/Axis.h"
#include "Model/ColorTable.h"
#include "Model/CompareSettings.h"
#include "Model/DiskFileStamp.h"
#include "Model/GroupSelection.h"
#include "Model/PickResult.h"
#include "Model/ReconstructionSettings.h"
#include "Model/SessionChange.h"
#include "Project/DomainType.h"
#include "Project/Parameters.h"

class Preferences;

namespace zorvane {

class MeshManager;
class ParticleSystemEvaluation;
class Particles;
class ParticleColorTable;
class Project;
class SessionDialogs;
class Shape;
class ShapeModel;
struct WindowFacts;

//! Which mean the analysis panel's group tab shows, as its four buttons choose it.
enum class AnalysisGroupButton {
  //! No button: the mix of the two group means the group slider chooses.
  none,
  //! "Overall Mean".
  mean,
  //! The left group's mean.
  first_group,
  //! The right group's mean.
  second_group,
  //! The left group's mean with difference vectors towards the right group's.
  difference,
};

//! The level of the principal modes of a project of several domains, as the principal-mode
//! tab's "Both", "Shape Only" and "Relative Pose Only" buttons choose it: the plain modes, the
//! modes of the shapes within their poses, or those of the poses between the domains (the
//! values of ShapeModel::Level).
enum class PcaLevel {
  plain = 0,
  within = 1,
  between = 2,
};

//! The application's in-memory state of one open project: the project model, one shape
//! per subject, the mesh manager shared by those shapes, the project's "studio" view
//! state, the landmark, plane and paint editing state and the compare settings. Every
//! panel, the visualizer and the viewers read and change the open project through it,
//! and every change others must see is announced by one of its signals.
//!
//! Lives on the GUI thread and takes no lock. The reconstruction run reads the shape
//! list and the domain count from its own thread while the GUI thread adds or removes
//! no shapes; nothing here enforces that.
class Session : public QObject {
  Q_OBJECT

 public:
  //! Names of the tool panels as stored under "tool_state".
  static const std::string DATA_C;
  static const std::string GROOM_C;
  static const std::string OPTIMIZE_C;
  static const std::string ANALYSIS_C;
  static const std::string QUILLNET_C;

  explicit Session(Preferences& prefs);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  //! The boxes, the question and the progress dialogs the session shows while it loads and saves
  //! (the window's, Model/SessionDialogs.h); null, or never set: SessionDialogs::logged().
  void set_dialogs(std::shared_ptr<SessionDialogs> dialogs);
  Preferences& get_preferences() { return preferences_; }

  // ---- project and shapes ----

  std::shared_ptr<Project> get_project();
  std::vector<std::shared_ptr<Shape>> get_shapes();
  int get_num_shapes();
  int get_domains_per_shape();
  QString get_filename();
  //! The window title: "New Project", or the file's name up to its first dot, with
  //! " (read-only)" when the file is not writable.
  QString get_display_name();
  bool is_light_project();
  bool original_present();
  bool groomed_present();
  bool get_groomed_present();
  std::vector<DomainType> get_groomed_domain_types();
  bool particles_present();
  //! Removes the subjects and shapes at the given distinct, valid positions.
  void remove_shapes(QList<int> indices);
  std::shared_ptr<MeshManager> get_mesh_manager();
  //! The statistical shape model of the shapes (when the session has particles), built
  //! when first asked for; shape_model_changed announces each new model and each reset.
  ShapeModel& get_shape_model();

  //! The project's "studio" parameter group.
  Parameters& parameters();

  // ---- loading and saving ----

  //! Opens a project file: ".zvproj" and ".xlsx" through the project library, any other
  //! XML file as a legacy light project. Shows a message box and returns false when the
  //! file is missing or cannot be read; false as well when the load was cancelled.
  bool load_project(QString filename);
  //! Opens a JSON or spreadsheet project: one shape per subject with its particle,
  //! landmark and constraint files, and the "studio" group. Import errors propagate.
  bool load_xl_project(QString filename);
  //! Imports shape files as new one-domain subjects; the names are rewritten in place
  //! relative to the current folder. Stops at the first missing file.
  void load_original_files(std::vector<std::string>& filenames);
  //! True for names ending (any case) in a mesh or image type.
  static bool is_supported_file_format(std::string filename);
  //! Opens a legacy light project file (the lists of particle and groomed files).
  bool load_light_project(QString filename);
  //! Adds or fills shapes from subject-major lists of local and world particle files.
  bool load_point_files(std::vector<std::string> local_point_files, std::vector<std::string> world_point_files,
                        int domains_per_shape);
  //! Adds or fills shapes from a subject-major list of groomed files.
  void load_groomed_files(std::vector<std::string> file_names, int domains_per_shape);

  //! Writes landmark, constraint and (when changed) particle files and the project file;
  //! an empty name means the current file name. Shows a box and returns false on failure.
  //! All of them are replaced together, only once all of them were written, under the
  //! project's lock; while the shapes show a run's particles (show_run_particles) no
  //! particle file is written. A save asked for while another one runs is refused (false,
  //! with a warning in the log), and so is one while another process writes the project
  //! (false, with an error box naming it), losing nothing shown. What the files hold is
  //! taken on the GUI thread; they are read, written and committed on a thread of their
  //! own (BackgroundStep) while the event loop runs and the progress dialog follows the
  //! files written. After a Save As (into another folder, or beside the project under
  //! another name) the landmark, constraint and particle files are the new project's own:
  //! written in its folder and named from there, those the two would share copied, so that
  //! no save of either project changes the other's; input and groomed files stay where
  //! they are. A name a shape makes for a new landmark or constraint file is the project's
  //! own only where no file has it (another project's of the folder): a taken one is named
  //! for the project ("<project>_" before it), numbered when even that is taken. An edit
  //! made while the files are written (delivered by the event loop) leaves the project
  //! unsaved.
  bool save_project(QString filename);
  //! A run of this session wrote the project file `project_file` and the files it names
  //! (a groom's commit), as `written` holds them: a later save compares the files on disk
  //! with that, not with what this session last wrote, and does not ask about them.
  //! Ignored when the session's project is another file by now.
  void take_written_files(const QString& project_file, const DiskFileStamp& written);
  //! The project file and the files it names as this session last read or wrote them.
  const DiskFileStamp& disk_file_stamp() const { return disk_file_; }
  //! The user changed what a save stores (an edit of the project's data, its notes or a
  //! panel's parameters): the save question is asked before the project is closed or
  //! replaced, until the next save.
  void mark_unsaved();
  //! True while save_project runs: it lets the event loop run for its progress dialog,
  //! and nothing may replace or rewrite the project meanwhile.
  bool is_saving() const { return saving_; }
  //! Runs `action` now when no save is going; otherwise once the save has ended, through
  //! the event loop, in the order given (dropped when `context` is gone by then). What the
  //! save's event loop delivers (a run's end or failure) waits so, rather than changing the
  //! session under the save.
  void after_saving(QObject* context, std::function<void()> action);
  //! Resolves the project's file names against `folder` and makes it the current folder.
  void set_project_path(QString folder);

  // ---- particles ----

  //! Gives shape i entry i, appending shapes (with new subjects) for extra entries.
  void update_particles(std::vector<Particles> particles);
  void clear_particles();
  //! Shows particles that a running run has so far: shape i gets entry i (no shape is
  //! added) and the viewers redraw. They are not the project's: no save writes them, until
  //! update_particles or restore_particles gives the shapes particles of their own again.
  void show_run_particles(std::vector<Particles> particles);
  //! Gives shape i entry i again (no shape is added): the particles that the project's
  //! files hold, after a run that ended without a result. The unsaved flag is untouched.
  void restore_particles(std::vector<Particles> particles);
  void update_procrustes_transforms(std::vector<std::vector<std::vector<double>>> transforms);
  int get_num_particles();
  ParticleSystemEvaluation get_local_particle_system(int domain);
  void calculate_reconstructed_samples();
  //! Particles were given to the shapes since the particle files were last written.
  bool get_unsaved_particles() const { return unsaved_particles_; }

  double update_auto_glyph_size();
  double get_auto_glyph_size();

  //! The particles the viewers draw difference vectors towards (the analysis panel's); announced
  //! as `difference_vectors`. They follow the model: once its inputs change they are the
  //! difference_target() again when next read, until set anew.
  void set_difference_particles(const Particles& particles);
  Particles get_difference_particles();
  //! The target the analysis view's difference vectors point to: the first shape's particles
  //! with the model's mean (the right group's mean while the group tab shows the difference) in
  //! place of its combined world particles; empty particles when the first shape holds fewer
  //! values than the mean. Computes the statistics when they are not ready.
  Particles difference_target();

  //! The particles picked with '1' and '2' in the grid (-1: none); a change is announced as
  //! `particle_colors`.
  void set_selected_point_one(int id);
  void set_selected_point_two(int id);
  int get_selected_point_one() const { return selected_point_one_; }
  int get_selected_point_two() const { return selected_point_two_; }

  //! The particle colour table the grid draws the particles with and the particle-area job
  //! paints the meshes with, computed when read from what the session holds (the particles
  //! per shape, the tool, the good/bad flags and whether they show, the selected particles, the
  //! preferred plain colouring and, with one particle selected, the mean the analysis view
  //! shows), kept while these stay the same. A plain table (Model/ColorTable.h): the views make
  //! the VTK table they draw with of it.
  ColorTable get_glyph_lut();

  // ---- tool state and display mode ----

  //! The session owns which tool panel is current: every call stores the tool and
  //! announces it with tool_state_changed (also for an unchanged tool, so choosing the
  //! current tool again shows its panel again). In the same announcement the display mode
  //! becomes the tool's (Model/ToolRules.h: the data tool gives back, after the network tool,
  //! the mode shown before it) and the cameras are fitted anew where the tool's rule says.
  void set_tool_state(std::string tool);
  std::string get_tool_state();
  bool is_analysis_mode();
  void set_display_mode(DisplayMode mode);
  //! The user chose `mode` (the view combo): it is shown, with the cameras fitted anew.
  void choose_display_mode(DisplayMode mode);
  DisplayMode get_display_mode();
  //! The tiles' cameras are fitted anew to what they show (announced as `camera`).
  void reset_cameras();
  //! The mesh warper takes the median shape's groomed surfaces as its reference (once there
  //! are particles and groomed files); logs an error when the model has no valid median.
  void initialize_mesh_warper();
  //! The facts the view combo's rule is decided by, as this session holds them (the window
  //! adds the images and the file name for its actions).
  WindowFacts view_facts();

  // ---- run state and the analysis panel's view ----

  //! Whether a groom or optimize run is going; the panel that starts or ends a run sets it.
  void set_run_active(bool active);
  //! A groom run of this session started (the groom panel says so): the particles no longer fit
  //! the groomed shapes it makes and are cleared, unless fixed subjects exist, whose particles
  //! seed the others.
  void groom_started();
  bool is_run_active() const { return run_active_; }
  //! The analysis panel's mode ("all samples", "mean", "pca", ...); announced as
  //! `analysis_view`. In the mean and principal-mode views of the analysis tool the display
  //! mode is Reconstructed.
  void set_analysis_mode(const std::string& mode);
  std::string get_analysis_mode() const { return analysis_mode_; }
  //! The analysis panel shows another view of its mode (a group, the difference, an option
  //! of its display): announced as `analysis_view`, the tiles are filled anew.
  void refresh_analysis_view();
  //! The principal mode shown (0: the largest) and its value in standard deviations;
  //! announced as `pca_view`.
  void set_pca_view(int mode, double value);
  int get_pca_mode() const { return pca_mode_; }
  double get_pca_value() const { return pca_value_; }
  //! The level of the principal modes shown (plain at first); announced as `pca_view`.
  void set_pca_level(PcaLevel level);
  PcaLevel get_pca_level() const { return pca_level_; }
  //! Whether the principal-mode view moves its value to and fro by itself (off at first; off
  //! again when another tool is chosen); announced as `pca_view`.
  void set_pca_animating(bool animating);
  bool get_pca_animating() const { return pca_animating_; }
  //! The shape the single-sample view shows (0 at first). The session keeps it to the shapes:
  //! when they change, one past the last becomes the last. Announced as `analysis_view`.
  void set_analysis_sample(int sample);
  int get_analysis_sample() const { return analysis_sample_; }
  //! The settings of the reconstruction's preparation run, held in the project's "analysis"
  //! group (its defaults where it holds none, kept to the panel's ranges); announced as
  //! `reconstruction_settings`.
  void set_reconstruction_settings(const ReconstructionSettings& settings);
  ReconstructionSettings get_reconstruction_settings();
  //! Which mean the group tab shows ("Overall Mean" at first); announced as `analysis_view`.
  void set_analysis_group_button(AnalysisGroupButton button);
  AnalysisGroupButton get_analysis_group_button() const { return group_button_; }
  //! Whether the analysis view shows the group difference: its button is chosen and the view is
  //! the group means' (the mean mode). The other views measure against the mean.
  bool shows_group_difference() const;
  //! The mix of the two group means the group slider chooses (0: the left group's, 1: the right
  //! group's), shown while no group button is; announced as `analysis_view`.
  void set_analysis_group_ratio(double ratio);
  double get_analysis_group_ratio() const { return group_ratio_; }
  //! The groups the analysis compares (none at first). The session hands them to its shape
  //! model (whose new inputs are announced as `analysis_model`) and keeps them to what the
  //! project offers: when its group columns or values change, a column no longer there gives
  //! none, and values no longer there the column's first two.
  GroupSelection get_group_selection() const { return group_selection_; }
  //! The group set (a group column; empty for none), with its first value as the left group
  //! and its second as the right one.
  void set_group_set(const std::string& column);
  //! The left and right groups: values of the group set.
  void set_group_values(const std::string& first, const std::string& second);
  //! The mean the analysis view's group tab shows: the left group's (its button, or the
  //! difference), the right group's, the overall mean (its button, or no groups), else the mix
  //! of the group means the group slider chooses. Empty particles without statistics; computes
  //! them when they are not ready.
  Particles get_analysis_mean_points();

  void set_loading(bool loading);
  bool is_loading();

  // ---- view state (the "studio" group) ----

  //! Stores the feature map the surfaces are coloured by ("feature_map") and announces the
  //! feature kind; nothing is stored while loading.
  void set_feature_map(const std::string& name);
  bool get_feature_auto_scale();
  double get_feature_range_min();
  double get_feature_range_max();
  void set_feature_range(double min, double max);
  void set_feature_range_min(double value);
  void set_feature_range_max(double value);

  bool get_show_planes();
  void set_show_planes(bool show);
  bool should_show_planes();
  bool get_show_landmarks();
  void set_show_landmarks(bool show);

  std::string get_image_name();
  //! False (and nothing stored) for an unchanged name or while loading.
  bool set_image_name(std::string image_name);
  Axis get_image_axis();
  void set_image_axis(QString axis);
  bool get_image_3d_mode();
  void set_image_3d_mode(bool mode);
  bool get_image_share_window_and_level();
  //! Announced, as the sync below, as `image_slice`.
  void set_image_share_window_and_level(bool enabled);
  bool get_image_sync_slice();
  void set_image_sync_slice(bool enabled);

  bool get_show_good_bad_particles();
  void set_show_good_bad_particles(bool enabled);
  std::vector<bool> get_good_bad_particles();
  //! The good/bad flag of each particle; a change is announced as `surfaces`.
  void set_good_bad_particles(const std::vector<bool>& good_bad);

  //! The feature shown after shape files are imported: the active scalars of the first
  //! subject's first input mesh, or "".
  std::string get_default_feature_map();

  // ---- compare settings ----

  //! Stores the compare popup's settings (announced as `surfaces`). The session keeps them to
  //! the kinds the popup offers: a change of the data, tool, analysis view or display mode that
  //! leaves the choice on a kind no longer offered moves it in the same announcement
  //! (offered_compare_settings, Model/WindowRules.h).
  void set_compare_settings(CompareSettings settings);
  CompareSettings get_compare_settings();

  // ---- landmark, plane and paint editing ----

  //! The landmark a ctrl-click places (-1: a new one), and whether the landmark section is open
  //! (set_landmarks_active): a change of either is announced as `landmark_display`.
  void set_placing_landmark(int index);
  int get_placing_landmark();
  void set_landmarks_active(bool active);
  bool get_landmarks_active();
  void set_planes_active(bool active);
  bool get_planes_active();
  void set_show_landmark_labels(bool show);
  bool get_show_landmark_labels();
  void set_ffc_paint_active(bool enabled);
  bool get_ffc_paint_active();
  void set_ffc_paint_mode_inclusive(bool inclusive);
  bool get_ffc_paint_mode_inclusive();
  void set_ffc_paint_size(double size);
  double get_ffc_paint_size();
  //! Whether the analysis tool's tiles draw difference vectors; a change is announced as
  //! `analysis_view`.
  void set_show_difference_vectors(bool show);
  bool get_show_difference_vectors();
  bool should_difference_vectors_show();

  void handle_ctrl_click(PickResult result);
  void new_landmark(PickResult result);
  void new_plane_point(PickResult result);

  // ---- announcing changes ----

  //! The most passes one announcement makes. What the followers write to the session while it is
  //! delivered is delivered after every follower saw it, as a further pass, until nothing more
  //! comes (each pass after the first is logged as an error: a follower should only read); what
  //! is still written after this many is announced once the event loop runs again.
  static constexpr int kMaxAnnouncementPasses = 10;

  //! Holds the session's announcements while it lives: the changes announced meanwhile are
  //! announced once, together, when the outermost batch ends (nested batches add to it).
  class ChangeBatch {
   public:
    explicit ChangeBatch(Session& session) : ChangeBatch(&session) {}
    //! Without a session (none is open) the scope holds and announces nothing.
    explicit ChangeBatch(Session* session);
    ~ChangeBatch();
    ChangeBatch(const ChangeBatch&) = delete;
    ChangeBatch& operator=(const ChangeBatch&) = delete;

   protected:
    Session* session_;
  };

  //! An edit of data held through the session (a landmark's row in the table, a plane point
  //! dragged, a constraint painted or removed, a subject's name): the caller changes the data while
  //! the scope lives; when it ends the session announces `changes` (batched with any enclosing
  //! ChangeBatch) and, for an edit of the project's data (landmarks, planes, constraints,
  //! annotations), marks it unsaved.
  class Edit : public ChangeBatch {
   public:
    Edit(Session& session, SessionChanges changes) : Edit(&session, changes) {}
    //! Without a session the edit announces nothing.
    Edit(Session* session, SessionChanges changes);
    ~Edit();

   private:
    SessionChanges changes_;
  };

  //! Held by a follower that brings itself up to date outside an announcement (the window's own
  //! refreshes): what the session is told meanwhile waits, as it does while an announcement is
  //! delivered, and is announced when the scope ends, as a further pass (logged as one).
  class FollowerScope {
   public:
    explicit FollowerScope(Session& session);
    ~FollowerScope();
    FollowerScope(const FollowerScope&) = delete;
    FollowerScope& operator=(const FollowerScope&) = delete;

   private:
    QPointer<Session> session_;
  };


 public Q_SLOTS:
  void set_feature_auto_scale(bool value);
  void set_landmark_drag_mode(bool mode);
  bool get_landmark_drag_mode();
  void handle_clear_cache();
  void handle_new_mesh();
  void handle_thread_complete();

 Q_SIGNALS:
  //! The session's one announcement of what changed: once per change outside a batch, once per
  //! outermost batch inside one, once at the end of a load (every kind). This is the way in for
  //! whoever shows the session: the window, the visualizer, the landmark table and the data panel
  //! follow it, and only read the session; what one writes meanwhile comes after every follower
  //! saw this one, as a further announcement (logged as a pass beyond the first). The signals below are its
  //! output, sent right after it by one function (emit_kind_signals) for the kinds that have one:
  //! data_changed (shapes), points_changed (particles), update_display (shapes, surfaces),
  //! update_view_mode (display mode), tool_state_changed (tool, after the landmark, plane and
  //! paint signals), landmarks_changed, planes_changed, ffc_changed, annotations_changed,
  //! reinsert_shapes (surfaces), repaint (painted regions), shape_model_changed (analysis
  //! model), image_slice_settings_changed (image slice), feature_range_changed (feature range),
  //! ffc_paint_mode_changed (paint mode), glyph_lut_changed (particle colours);
  //! landmarks_changed also for the landmark display.
  void changed(SessionChanges changes);
  void data_changed();
  void points_changed();
  void landmarks_changed();
  void planes_changed();
  void ffc_changed();
  void update_display();
  void new_mesh();
  void feature_range_changed();
  void update_view_mode();
  //! set_tool_state ran; the main window follows with its panel, actions and views.
  void tool_state_changed();
  void image_slice_settings_changed();
  void ffc_paint_mode_changed();
  void repaint();
  void reinsert_shapes();
  void annotations_changed();
  void glyph_lut_changed();
  //! The shape model was computed anew or reset.
  void shape_model_changed();
  //! A save found the project file changed on disk and the user chose to reload it; the
  //! main window opens `filename` again, once the save has returned.
  void reload_requested(QString filename);

 private:
  //! Sets what only loading and saving set, for the tests.
  friend class SessionTestAccess;

  //! Announces `changes`: at once, or at the end of the outermost ChangeBatch, or after the
  //! announcement being delivered, or at the end of a load. The announcement is the `changed`
  //! signal, followed by the signals of the kinds.
  void announce(SessionChanges changes);
  //! Delivers `changes`, then what the followers wrote meanwhile as further passes, until nothing
  //! more comes or kMaxAnnouncementPasses were made; `pass` numbers the first (2 for what waited
  //! for a FollowerScope).
  void deliver(SessionChanges changes, int pass);
  //! What waited for the bound of the passes, announced once the event loop runs again.
  void deliver_pending();
  //! The signals of the kinds in `changes`, sent after `changed`.
  void emit_kind_signals(SessionChanges changes);
  //! The display mode to show: the current one where the view combo's rule offers it, else
  //! its nearest offered entry (Reconstructed in the analysis tool's computed shapes).
  DisplayMode offered_display_mode();
  //! What the session sets itself in the same announcement as the changes that cause it, and
  //! the kinds that adds: the display mode moves to one the view combo offers, the compare
  //! choice to a kind the compare popup offers, and the reconstruction method to one the data
  //! allows (mesh warping once analysis becomes possible, legacy without groomed files); once
  //! analysis becomes possible the shapes of several domains take the global alignment, the
  //! analysis panel's first entry.
  SessionChanges follow_rules(SessionChanges changes);
  //! The shapes' particles were replaced by a run's or the user's: the reconstructions, the
  //! analysis model and the cached surfaces built from the old ones are dropped, and the mesh
  //! warper takes a new reference in the announcement (once the rules set the alignment).
  void particles_replaced();
  //! Subjects were added or removed: with particles, the cached surfaces built for the old
  //! population are dropped, and after a removal the model too.
  void subjects_changed(bool removed);

  // The signals of the kinds an announcement carries; only `announce` calls them.
  void trigger_landmarks_changed();
  void trigger_planes_changed();
  void trigger_ffc_changed();
  void trigger_annotations_changed();
  void trigger_repaint();
  void trigger_reinsert_shapes();

  //! The dialogs in use: the ones set, else the logged ones.
  SessionDialogs& dialogs();

  std::shared_ptr<SessionDialogs> dialogs_;
  Preferences& preferences_;
  QString filename_;
  //! The project file as it was last loaded or saved, for the question a save asks
  //! when something else changed it since.
  DiskFileStamp disk_file_;
  std::vector<std::shared_ptr<Shape>> shapes_;
  std::shared_ptr<MeshManager> mesh_manager_;
  bool is_light_project_ = false;
  bool unsaved_particles_ = false;
  //! The shapes show a running run's particles (show_run_particles).
  bool run_particles_shown_ = false;
  bool saving_ = false;
  //! What after_saving keeps until the save going has ended.
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> after_saving_;
  //! Counts the calls of mark_unsaved: a save marks the project saved only when none came
  //! after it took what it writes.
  unsigned long long unsaved_edits_ = 0;
  Parameters params_;
  std::shared_ptr<Project> project_;
  double auto_glyph_size_ = -1.0;

  int placing_landmark_ = -1;
  bool landmark_drag_mode_ = false;
  bool landmarks_active_ = false;
  bool planes_active_ = false;
  bool show_landmark_labels_ = false;
  bool show_difference_vectors_ = false;
  bool ffc_paint_active_ = false;
  bool ffc_paint_mode_inclusive_ = false;
  double ffc_paint_size_ = 50.0;

  bool is_loading_ = false;
  bool run_active_ = false;
  std::string analysis_mode_ = "mean";
  int pca_mode_ = 0;
  double pca_value_ = 0.0;
  PcaLevel pca_level_ = PcaLevel::plain;
  bool pca_animating_ = false;
  int analysis_sample_ = 0;
  AnalysisGroupButton group_button_ = AnalysisGroupButton::mean;
  //! The group slider starts in the middle.
  double group_ratio_ = 0.5;
  GroupSelection group_selection_;
  //! The project's group columns when the rules last looked.
  std::vector<std::string> group_names_;
  int selected_point_one_ = -1;
  int selected_point_two_ = -1;
  //! The difference particles were set before the model's inputs last changed.
  bool difference_particles_stale_ = false;
  //! The mesh warper's reference is taken anew at the next announcement (new particles, a load).
  bool mesh_warper_stale_ = false;
  //! The shapes had particles (analysis was possible) when the rules last looked.
  bool analysis_possible_ = false;
  //! What the display mode was when the network tool was chosen.
  DisplayMode display_mode_before_network_ = DisplayMode::Original;
  //! Open ChangeBatch scopes, and what they collected (and what waits for a delivery, a
  //! FollowerScope or the end of a load).
  int batch_depth_ = 0;
  //! Set while an announcement is delivered, and while a FollowerScope lives.
  int delivering_ = 0;
  SessionChanges pending_changes_;
  CompareSettings compare_settings_;
  std::unique_ptr<Particles> difference_particles_;
  std::unique_ptr<ParticleColorTable> particle_colors_;
  std::unique_ptr<ShapeModel> shape_model_;
};

}  // namespace zorvane
