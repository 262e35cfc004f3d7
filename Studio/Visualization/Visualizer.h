#pragma once

#include <vtkSmartPointer.h>

#include <QObject>
#include <QPixmap>
#include <QSharedPointer>
#include <QSize>

#include <memory>
#include <string>
#include <vector>

#include "Analyze/DisplayMode.h"
#include "Model/PickResult.h"

class Preferences;
class vtkFloatArray;
class vtkLookupTable;
class vtkPolyData;
class vtkTransform;

namespace zorvane {

class ColorMaps;

class Lightbox;
class Viewer;
class Particles;
class Session;
class Shape;

//! Stands between the open session, the preferences and the viewer grid: keeps the display
//! state the tiles read back (feature map and range, centring, alignment domain, opacities,
//! particle visibilities, the mean shape) and computes the display transform of a shape's
//! domain. GUI thread only.
class Visualizer : public QObject {
  Q_OBJECT

 public:
  explicit Visualizer(Preferences& prefs);
  ~Visualizer() override;

  void set_session(QSharedPointer<Session> session);
  //! Binds the grid to this display controller (once, by the main window).
  void set_lightbox(QSharedPointer<Lightbox> lightbox);
  QSharedPointer<Lightbox> get_lightbox() const { return lightbox_; }
  QSharedPointer<Session> get_session() const { return session_; }

  // ---- what the grid shows ----

  //! Every shape of the session.
  void display_samples();
  void display_shapes(std::vector<std::shared_ptr<Shape>> shapes);
  //! One shape alone (the mean, a mode, an export preview).
  void display_shape(std::shared_ptr<Shape> shape);
  //! The session's shape at the index; nothing when the index is out of range.
  void display_sample(int index);
  void clear_viewers();
  //! New particle positions (during and after an optimization).
  void update_samples();
  void redraw();
  //! Resets the shared camera; a tile not ready yet leaves the reset pending for the next
  //! new mesh.
  void reset_camera();
  void handle_new_mesh();

  // ---- per-tile refreshes, each followed by a redraw ----
  void update_landmarks();
  void update_planes();
  void update_ffc_mode();
  void update_annotations();

  // Stored; the next property update applies them.
  void set_show_glyphs(bool show) { show_glyphs_ = show; }
  void set_show_surface(bool show) { show_surface_ = show; }
  bool get_show_glyphs() const { return show_glyphs_; }
  bool get_show_surface() const { return show_surface_; }

  void set_center(bool center) { center_ = center; }
  bool get_center() const { return center_; }
  void set_alignment_domain(int domain) { alignment_domain_ = domain; }
  int get_alignment_domain() const { return alignment_domain_; }

  void set_opacities(std::vector<float> opacities);
  std::vector<float> get_opacities() const { return opacities_; }
  void set_domain_particle_visibilities(std::vector<bool> visibilities);
  std::vector<bool> get_domain_particle_visibilities() const { return domain_particle_visibilities_; }

  double get_current_glyph_size() const { return current_glyph_size_; }

  void set_mean_shape(std::shared_ptr<Shape> shape) { mean_shape_ = std::move(shape); }
  std::shared_ptr<Shape> get_mean_shape() const { return mean_shape_; }

  //! A new map name makes the range computed from the displayed data invalid.
  void set_feature_map(const std::string& feature_map);
  std::string get_feature_map() const { return feature_map_; }
  void reset_feature_range() { feature_range_valid_ = false; }
  void set_uniform_feature_range(bool uniform) { uniform_feature_range_ = uniform; }
  bool get_uniform_feature_range() const { return uniform_feature_range_; }
  //! A tile reports the data range of its shape: the computed range starts afresh when
  //! invalid, else widens to hold it.
  void update_feature_range(double* range);
  //! A `reporter` tile whose values leave the computed range as it was is the only one
  //! brought in line with it: the others already show it.
  void update_feature_range(double min, double max, Viewer* reporter = nullptr);
  //! The computed range while the session scales automatically, else the manual one.
  double* get_feature_range();
  double* get_feature_raw_range() { return feature_range_; }
  bool get_feature_range_valid() const { return feature_range_valid_; }
  //! Whether get_feature_range holds a range of the feature shown: the manual one, or one
  //! computed from the values the tiles reported since the feature was set.
  bool feature_range_known() const;

  //! A new transform placing the shape's domain for display, identity unless centring (or
  //! a computed shape's reconstruction) asks for one; see the .cpp for the rules per mode.
  vtkSmartPointer<vtkTransform> get_transform(std::shared_ptr<Shape> shape, DisplayMode mode,
                                              int alignment_domain, int domain);
  //! The same with the session's current display mode.
  vtkSmartPointer<vtkTransform> get_transform(std::shared_ptr<Shape> shape, int alignment_domain, int domain);

  //! The VTK table of the session's particle colour table (Session::get_glyph_lut): the grid's,
  //! which its tiles draw with; null without a session.
  vtkSmartPointer<vtkLookupTable> get_glyph_lut() const;
  //! The session's selected particles (-1 without a session).
  int get_selected_point_one() const;
  int get_selected_point_two() const;
  //! The particles picked with '1' and '2' in the grid; -1 clears. The session holds them, and
  //! its colour table follows.
  void set_selected_point_one(int id);
  void set_selected_point_two(int id);
  //! Gives the grid's tiles the session's particle colour table (computed by the session when
  //! its inputs changed, else the one the tiles hold). Nothing without a session or a grid.
  void update_lut();
  //! A ctrl-click on a surface: landmark or plane-point placement by the session.
  void handle_ctrl_click(PickResult result);

  // ---- current data for the main window's exports ----

  //! The particles of the grid's first shape; empty without a shape.
  Particles get_current_shape();
  vtkSmartPointer<vtkPolyData> get_current_particle_poly_data();
  vtkSmartPointer<vtkFloatArray> get_current_particle_scalars();
  //! The domain meshes of the grid's shape at the index, each placed by its display
  //! transform; stops at the first domain without poly data; empty while meshes are built.
  std::vector<vtkSmartPointer<vtkPolyData>> get_current_meshes_transformed(int index);
  //! Those meshes appended into one; null when there are none.
  vtkSmartPointer<vtkPolyData> get_current_mesh(int index);
  QSize get_render_size();
  //! Renders the grid offscreen at the size; ready tells whether every shown tile had its
  //! meshes (the image is final).
  QPixmap export_to_pixmap(QSize size, bool transparent_background, bool show_orientation_marker,
                           bool show_color_scale, bool& ready);
  void compute_measurements() {}

 public Q_SLOTS:
  void update_viewer_properties();
  void handle_feature_range_changed();
  void handle_image_slice_settings_changed();

 private:
  Preferences& preferences_;
  QSharedPointer<Lightbox> lightbox_;
  QSharedPointer<Session> session_;

  std::string feature_map_;
  // Decided here: shapes are shown centred, each domain aligned by its own transform.
  bool center_ = true;
  int alignment_domain_ = -1;
  bool needs_camera_reset_ = true;
  bool show_glyphs_ = true;
  bool show_surface_ = true;

  std::shared_ptr<Shape> mean_shape_;

  double feature_range_[2] = {0, 0};
  double feature_manual_range_[2] = {0, 0};
  bool feature_range_valid_ = false;
  bool uniform_feature_range_ = true;

  std::vector<float> opacities_;
  std::vector<bool> domain_particle_visibilities_;
  double current_glyph_size_ = 0;
  //! The colour maps the preference chooses from, built on first use: building them is
  //! costly and every property update would otherwise build them again.
  std::unique_ptr<ColorMaps> color_maps_;
};

}  // namespace zorvane
