#pragma once

#include <vtkSmartPointer.h>

#include <QSharedPointer>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Common/EigenForward.h"
#include "Model/PickResult.h"
#include "Visualization/ColorMap.h"
#include "Visualization/ColorSchemes.h"
#include "Visualization/RemovedProps.h"

class vtkActor;
class vtkArrowSource;
class vtkCellPicker;
class vtkCornerAnnotation;
class vtkFloatArray;
class vtkGlyph3D;
class vtkImageData;
class vtkKdTreePointLocator;
class vtkLookupTable;
class vtkPlane;
class vtkPoints;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkPolygonalSurfacePointPlacer;
class vtkProp;
class vtkPropPicker;
class vtkRenderer;
class vtkReverseSense;
class vtkScalarBarActor;
class vtkSphereSource;
class vtkTransform;
class vtkTransformPolyDataFilter;

namespace zorvane {

class LandmarkWidget;
class MeshGroup;
class PaintWidget;
class ParticleSphereMapper;
class PlaneWidget;
class Session;
class Shape;
class SliceView;
class Visualizer;

//! One tile of the viewer grid: a renderer that shows one shape of the session, its
//! surfaces per domain (each with its display transform), its particles as glyphs, a scalar
//! bar and corner annotations, and hosts the shape's editing widgets. GUI thread only.
class Viewer {
 public:
  //! The colour of painted-out surface parts and of the unclipped surfaces.
  static const double EXCLUDED_COLOR[4];

  Viewer();
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  void set_visualizer(Visualizer* visualizer) { visualizer_ = visualizer; }
  void set_renderer(vtkSmartPointer<vtkRenderer> renderer);
  vtkSmartPointer<vtkRenderer> get_renderer() const { return renderer_; }
  void set_session(QSharedPointer<Session> session) { session_ = session; }
  QSharedPointer<Session> get_session() const { return session_; }
  //! The grid's loading image: accepted and not drawn.
  void set_loading_screen(vtkSmartPointer<vtkImageData> loading_screen);

  void display_shape(std::shared_ptr<Shape> shape);
  //! Redraws a tile that waited for its meshes once they are all there.
  void handle_new_mesh();
  void clear_viewer();
  //! As clear_viewer, keeping the graphics resources of the props it takes out: a refill
  //! that shows the tile again draws from them. `release_removed_props` then frees those
  //! that did not come back.
  void clear_viewer_keeping_buffers();
  void release_removed_props();
  void update_points();
  bool is_viewer_ready() const { return viewer_ready_; }
  bool is_mesh_ready() const { return mesh_ready_; }

  void set_glyph_size_and_quality(double size, double quality);
  double get_glyph_size() const { return glyph_size_; }
  double get_glyph_quality() const { return glyph_quality_; }
  void set_scale_arrows(bool scale);
  void set_color_scheme(int scheme);
  void set_color_series(ColorMap color_series);
  void set_glyph_lut(vtkSmartPointer<vtkLookupTable> lut);
  void set_show_glyphs(bool show);
  void set_show_surface(bool show);

  void update_opacities();
  void update_actors();
  void update_annotations();
  void update_image_volume();
  void update_ffc_mode();
  void remove_scalar_bar();
  void update_landmarks();
  void update_planes();
  void update_feature_range(double* range);

  void reset_camera();
  void reset_camera(std::array<double, 3> position);

  //! The particle under a display position, -1 when none.
  int handle_pick(int* xy);
  PickResult handle_ctrl_click(int* xy);
  void handle_ffc_paint(double* display_xy, double* world_position);

  std::shared_ptr<Shape> get_shape() const { return shape_; }
  MeshGroup get_meshes() const;
  std::vector<vtkSmartPointer<vtkActor>> get_surface_actors() const { return surface_actors_; }
  std::vector<vtkSmartPointer<vtkActor>> get_unclipped_surface_actors() const { return unclipped_surface_actors_; }
  vtkSmartPointer<vtkPolyData> get_particle_poly_data() const { return glyph_point_set_; }
  vtkSmartPointer<vtkFloatArray> get_particle_scalars() const;
  vtkSmartPointer<vtkPoints> get_glyph_points() const { return glyph_points_; }
  //! The props that move with the particles: their spheres and their arrows.
  std::vector<vtkProp*> get_particle_props() const;
  vtkSmartPointer<vtkPolygonalSurfacePointPlacer> get_point_placer() const { return point_placer_; }
  SliceView& slice_view() { return *slice_view_; }
  std::shared_ptr<LandmarkWidget> get_landmark_widget() const { return landmark_widget_; }
  std::shared_ptr<PlaneWidget> get_plane_widget() const { return plane_widget_; }
  PaintWidget* get_paint_widget() const;

  //! The running particle index of every drawn glyph: hidden particles are skipped by the
  //! glyphs, never by the particle numbering.
  const std::vector<int>& get_glyph_particle_indices() const { return glyph_particle_indices_; }

  vtkSmartPointer<vtkTransform> get_transform(int alignment_domain, int domain);
  vtkSmartPointer<vtkTransform> get_landmark_transform(int domain);
  vtkSmartPointer<vtkTransform> get_inverse_landmark_transform(int domain);
  vtkSmartPointer<vtkTransform> get_image_transform();
  vtkSmartPointer<vtkTransform> get_alignment_transform();
  static bool is_reverse(vtkSmartPointer<vtkTransform> transform);

  // The tile's feature map, its range and the difference vectors (ViewerFeatureMap.cpp).
  std::string get_displayed_feature_map();
  bool showing_feature_map();
  void set_scalar_visibility(vtkSmartPointer<vtkPolyData> poly_data, vtkSmartPointer<vtkPolyDataMapper> mapper,
                             std::string feature_map);
  //! Difference arrows towards the session's difference particles when they show, else
  //! spheres.
  void display_vector_field();
  //! Per drawn glyph: the component of its particle's difference vector along the surface
  //! normal ("magnitudes") and the normal scaled by it ("vectors").
  void compute_point_differences(const Eigen::VectorXd& differences, vtkSmartPointer<vtkFloatArray> magnitudes,
                                 vtkSmartPointer<vtkFloatArray> vectors);
  //! Spreads the glyph magnitudes and vectors over every surface vertex by inverse squared
  //! distance over the 8 nearest glyphs.
  void compute_surface_differences(vtkSmartPointer<vtkFloatArray> magnitudes, vtkSmartPointer<vtkFloatArray> vectors);
  void update_difference_lut(float min, float max);
  double* get_feature_table_range();
  std::string get_scalar_bar_label_format() const;

  // Compare meshes and clipping planes (ViewerCompareAndClipping.cpp).
  void insert_compare_meshes();
  std::vector<vtkSmartPointer<vtkActor>> get_compare_actors() const { return compare_actors_; }
  vtkSmartPointer<vtkScalarBarActor> get_scalar_bar() const { return scalar_bar_actor_; }
  bool get_arrows_visible() const { return arrows_visible_; }
  //! The plane moved by the transform: its origin and origin + normal are mapped.
  static vtkSmartPointer<vtkPlane> transform_plane(vtkSmartPointer<vtkPlane> plane,
                                                   vtkSmartPointer<vtkTransform> transform);
  void update_clipping_planes();

 private:
  void initialize_surfaces();
  void update_glyph_properties();
  //! Brings the particle spheres in line with the glyph pipeline: its points, scalars,
  //! colour table and range, its size and the glyph actor's placement; and gives the glyph
  //! actor the sphere impostors, or the glyph filter's arrows while they show.
  void update_sphere_glyphs();
  void colour_by_ffc(int domain, vtkSmartPointer<vtkPolyData> poly_data);
  //! The meshes drawn over the shape or measured against: the mean's reconstruction or the
  //! shape's own meshes in the compare display mode.
  void fill_compare_meshes();
  //! The "distance" point field from the domain's surface to its compare mesh.
  void compute_surface_distance(int domain, vtkSmartPointer<vtkPolyData> poly_data);
  //! The index of the unclipped surface actor that is the prop, -1 when none is.
  int unclipped_domain_of(void* prop) const;
  //! Widens the range of the tile's own feature values by (min, max), colours the tile by
  //! it and reports it to the display controller (which applies a uniform range).
  void add_feature_values_range(double min, double max);

  QSharedPointer<Session> session_;
  Visualizer* visualizer_ = nullptr;
  vtkSmartPointer<vtkRenderer> renderer_;
  std::shared_ptr<Shape> shape_;

  bool visible_ = false;
  bool mesh_ready_ = false;
  bool viewer_ready_ = false;
  bool loading_displayed_ = false;
  bool show_glyphs_ = true;
  bool show_surface_ = true;
  bool scale_arrows_ = true;
  bool arrows_visible_ = false;
  // The range of the values of the feature shown that the tile's shape has, valid once it has
  // any (on its surfaces or its particles) since it was last displayed: only then does it
  // colour by it and show the colour bar.
  bool feature_values_range_valid_ = false;
  double feature_values_range_[2] = {0, 0};
  // The particles are coloured by feature values (else by the particle colour table).
  bool particles_feature_coloured_ = false;
  double glyph_size_ = 1.0;
  double glyph_quality_ = 5.0;
  int scheme_ = 0;
  int number_of_domains_ = 0;
  std::string current_image_name_ = "-none-";

  ColorSchemes color_schemes_;
  ColorMap color_series_;

  // Held by pointer so that this header needs neither the meshes' nor Eigen's headers.
  std::unique_ptr<MeshGroup> meshes_;
  std::unique_ptr<MeshGroup> compare_meshes_;

  RemovedProps removed_props_;
  std::vector<vtkSmartPointer<vtkPolyDataMapper>> surface_mappers_;
  std::vector<vtkSmartPointer<vtkActor>> surface_actors_;
  std::vector<vtkSmartPointer<vtkPolyDataMapper>> unclipped_surface_mappers_;
  std::vector<vtkSmartPointer<vtkActor>> unclipped_surface_actors_;
  std::vector<vtkSmartPointer<vtkLookupTable>> ffc_luts_;
  std::vector<vtkSmartPointer<vtkPolyDataMapper>> compare_mappers_;
  std::vector<vtkSmartPointer<vtkActor>> compare_actors_;

  vtkSmartPointer<vtkPoints> glyph_points_;
  vtkSmartPointer<vtkPolyData> glyph_point_set_;
  vtkSmartPointer<vtkSphereSource> sphere_source_;
  vtkSmartPointer<vtkReverseSense> reverse_sphere_;
  vtkSmartPointer<vtkGlyph3D> glyphs_;
  vtkSmartPointer<vtkPolyDataMapper> glyph_mapper_;
  vtkSmartPointer<vtkActor> glyph_actor_;
  // The glyph actor draws spheres as impostors over the glyph points (with a vertex each);
  // the glyph filter's tessellated spheres are only the geometry that picks a particle.
  vtkSmartPointer<vtkPolyData> sphere_points_;
  vtkSmartPointer<ParticleSphereMapper> sphere_mapper_;
  vtkSmartPointer<vtkActor> glyph_pick_actor_;
  vtkSmartPointer<vtkLookupTable> glyph_lut_;
  std::vector<int> glyph_particle_indices_;

  vtkSmartPointer<vtkArrowSource> arrow_source_;
  vtkSmartPointer<vtkTransformPolyDataFilter> arrow_flip_filter_;
  vtkSmartPointer<vtkGlyph3D> arrow_glyphs_;
  vtkSmartPointer<vtkPolyDataMapper> arrow_glyph_mapper_;
  vtkSmartPointer<vtkActor> arrow_glyph_actor_;

  vtkSmartPointer<vtkLookupTable> surface_lut_;
  vtkSmartPointer<vtkScalarBarActor> scalar_bar_actor_;
  vtkSmartPointer<vtkCornerAnnotation> corner_annotation_;

  vtkSmartPointer<vtkCellPicker> cell_picker_;
  vtkSmartPointer<vtkPropPicker> prop_picker_;
  vtkSmartPointer<vtkPolygonalSurfacePointPlacer> point_placer_;

  std::unique_ptr<SliceView> slice_view_;
  std::shared_ptr<LandmarkWidget> landmark_widget_;
  std::shared_ptr<PlaneWidget> plane_widget_;
  vtkSmartPointer<PaintWidget> paint_widget_;
};

}  // namespace zorvane
