#include "Visualization/Visualizer.h"

#include <vtkAppendPolyData.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkLookupTable.h>
#include <vtkPolyData.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>
#include <vtkWindowToImageFilter.h>

#include <QImage>

#include <Eigen/Core>

#include <algorithm>
#include <cmath>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Data/Preferences.h"
#include "Data/Session.h"
#include "Utils/StudioUtils.h"
#include "Visualization/ColorMap.h"
#include "Visualization/Lightbox.h"
#include "Visualization/ParticleColors.h"
#include "Visualization/Viewer.h"

namespace zorvane {

Visualizer::Visualizer(Preferences& prefs) : preferences_(prefs), mean_(std::make_unique<Eigen::VectorXd>()) {
  connect(&preferences_, &Preferences::glyph_properties_changed, this, &Visualizer::update_viewer_properties);
}

Visualizer::~Visualizer() = default;

void Visualizer::set_session(QSharedPointer<Session> session) {
  session_ = session;
  if (lightbox_) {
    lightbox_->set_session(session_);
  }
  if (session_) {
    Session* s = session_.data();
    // The session's one announcement: the visualizer brings up to date what it draws of each
    // kind itself (the window refills the tiles). Landmark, plane and paint editing act only
    // in the data tool: a change of tool changes what they show.
    connect(s, &Session::changed, this, [this](SessionChanges changes) {
      const bool tool = changes.contains(SessionChange::tool);
      if (tool || changes.intersects(SessionChange::landmarks | SessionChange::landmark_display)) {
        update_landmarks();
      }
      if (tool || changes.contains(SessionChange::planes)) {
        update_planes();
      }
      if (tool || changes.contains(SessionChange::paint_mode)) {
        update_ffc_mode();
      }
      if (changes.contains(SessionChange::annotations)) {
        update_annotations();
      }
      if (changes.contains(SessionChange::painted_regions)) {
        redraw();
      }
      if (changes.contains(SessionChange::image_slice)) {
        handle_image_slice_settings_changed();
      }
      if (changes.contains(SessionChange::feature_range)) {
        handle_feature_range_changed();
      }
    });
    // The session owns the particle colour table from the start: a particle-area run
    // before anything was displayed paints with it too.
    update_lut();
  }
}

// A refill of the grid and its tiles' properties each ask for a redraw; only the last
// picture is ever seen, so the grid is drawn once, at the end (a slider that steps through
// mode shapes gets one render per shape).
void Visualizer::display_samples() {
  Lightbox::RenderHold hold(*lightbox_);
  update_viewer_properties();
  display_shapes(session_ ? session_->get_shapes() : std::vector<std::shared_ptr<Shape>>());
}

void Visualizer::display_shapes(std::vector<std::shared_ptr<Shape>> shapes) {
  Lightbox::RenderHold hold(*lightbox_);
  lightbox_->set_shapes(std::move(shapes));
  redraw();
  update_viewer_properties();
}

void Visualizer::display_shape(std::shared_ptr<Shape> shape) {
  Lightbox::RenderHold hold(*lightbox_);
  lightbox_->set_shapes({std::move(shape)});
  update_viewer_properties();
  redraw();
}

void Visualizer::display_sample(int index) {
  Lightbox::RenderHold hold(*lightbox_);
  update_viewer_properties();
  std::vector<std::shared_ptr<Shape>> shown;
  if (session_) {
    const std::vector<std::shared_ptr<Shape>> shapes = session_->get_shapes();
    if (index >= 0 && index < static_cast<int>(shapes.size())) {
      shown.push_back(shapes[index]);
    }
  }
  lightbox_->set_shapes(shown);
  redraw();
  update_viewer_properties();
}

void Visualizer::clear_viewers() {
  if (lightbox_) {
    lightbox_->set_shapes({});
  }
}

void Visualizer::update_samples() {
  if (!lightbox_) {
    return;
  }
  for (const auto& viewer : lightbox_->get_viewers()) {
    viewer->update_points();
  }
  lightbox_->redraw_particles();
}

void Visualizer::redraw() {
  if (lightbox_) {
    lightbox_->redraw();
  }
}

void Visualizer::reset_camera() {
  needs_camera_reset_ = false;
  if (lightbox_) {
    const std::array<double, 3> position = lightbox_->initPos();
    for (const auto& viewer : lightbox_->get_viewers()) {
      if (!viewer->is_viewer_ready()) {
        needs_camera_reset_ = true;
      }
      viewer->reset_camera(position);
    }
  }
  update_viewer_properties();
}

void Visualizer::handle_new_mesh() {
  if (lightbox_) {
    lightbox_->handle_new_mesh();
  }
  if (needs_camera_reset_) {
    reset_camera();
  }
}

// The session's signals may arrive before a grid is bound (a tile shown on its own): the
// per-tile refreshes then have nothing to refresh.
void Visualizer::update_landmarks() {
  if (!lightbox_) {
    return;
  }
  for (const auto& viewer : lightbox_->get_viewers()) {
    viewer->update_landmarks();
  }
  redraw();
}

void Visualizer::update_planes() {
  if (!lightbox_) {
    return;
  }
  for (const auto& viewer : lightbox_->get_viewers()) {
    viewer->update_planes();
  }
  redraw();
}

void Visualizer::update_ffc_mode() {
  if (!lightbox_) {
    return;
  }
  for (const auto& viewer : lightbox_->get_viewers()) {
    viewer->update_ffc_mode();
  }
  redraw();
}

void Visualizer::update_annotations() {
  if (!lightbox_) {
    return;
  }
  for (const auto& viewer : lightbox_->get_viewers()) {
    viewer->update_annotations();
  }
  redraw();
}

void Visualizer::handle_image_slice_settings_changed() {
  if (!lightbox_) {
    return;
  }
  lightbox_->update_interactor_style();
  for (const auto& viewer : lightbox_->get_viewers()) {
    viewer->update_image_volume();
  }
  redraw();
}

void Visualizer::set_lightbox(QSharedPointer<Lightbox> lightbox) {
  lightbox_ = lightbox;
  if (lightbox_) {
    lightbox_->set_visualizer(this);
  }
}

void Visualizer::handle_ctrl_click(PickResult result) {
  if (session_) {
    session_->handle_ctrl_click(result);
  }
}

void Visualizer::set_opacities(std::vector<float> opacities) {
  opacities_ = std::move(opacities);
  if (!lightbox_) {
    return;
  }
  for (const auto& viewer : lightbox_->get_viewers()) {
    viewer->update_opacities();
  }
  redraw();
}

void Visualizer::set_domain_particle_visibilities(std::vector<bool> visibilities) {
  domain_particle_visibilities_ = std::move(visibilities);
  if (!lightbox_) {
    return;
  }
  for (const auto& viewer : lightbox_->get_viewers()) {
    viewer->update_points();
  }
  lightbox_->redraw_particles();
}

void Visualizer::set_selected_point_one(int id) {
  selected_point_one_ = id;
  update_lut();
}

void Visualizer::set_selected_point_two(int id) {
  selected_point_two_ = id;
  update_lut();
}

vtkSmartPointer<vtkLookupTable> Visualizer::get_glyph_lut() const {
  return session_ ? session_->get_glyph_lut() : nullptr;
}

void Visualizer::set_mean(const Eigen::VectorXd& mean) { *mean_ = mean; }

void Visualizer::update_lut() {
  if (!session_) {
    return;
  }
  // A new table every time: a table once stored in the session is never changed, so
  // whoever read it (a tile, a particle-area job) keeps a consistent one.
  const int n = session_->get_num_particles();
  auto lut = vtkSmartPointer<vtkLookupTable>::New();
  lut->SetNumberOfTableValues(n + 1);
  lut->SetTableRange(0.0, static_cast<double>(n + 1));
  // Every entry starts opaque black: the colourings below leave some unset (the last,
  // which belongs to no particle, and all of them when a selection has no mean to measure
  // against). An unset entry is transparent, and one transparent entry makes the whole
  // table count as translucent: every particle is then drawn in the translucent pass,
  // where overlapping spheres blend instead of hiding one another, and each frame costs
  // several extra passes over the window.
  for (int i = 0; i <= n; i++) {
    lut->SetTableValue(i, 0, 0, 0, 1);
  }

  const bool analysis = session_->is_analysis_mode();
  const std::vector<bool> good_bad = session_->get_good_bad_particles();
  const bool show_good_bad = session_->get_show_good_bad_particles();

  if (show_good_bad && selected_point_one_ < 0 && analysis && static_cast<int>(good_bad.size()) == n) {
    for (int i = 0; i < n; i++) {
      if (good_bad[i]) {
        lut->SetTableValue(i, 0, 1, 0, 1);
      } else {
        lut->SetTableValue(i, 1, 0, 0, 1);
      }
    }
  } else if (selected_point_one_ >= 0) {
    if (selected_point_two_ < 0) {
      apply_single_selected_point(lut);
    } else {
      for (int i = 0; i < n; i++) {
        lut->SetTableValue(i, 0, 0, 0, 1);
      }
      if (selected_point_one_ < n) {
        lut->SetTableValue(selected_point_one_, 1, 1, 1, 1);
      }
      if (selected_point_two_ < n) {
        lut->SetTableValue(selected_point_two_, 1, 1, 0, 1);
      }
    }
  } else {
    apply_plain_colors(lut, 0, n);
  }

  lut->Modified();
  session_->set_glyph_lut(lut);
}

void Visualizer::apply_plain_colors(vtkLookupTable* lut, int first, int n) {
  if (preferences_.get_particle_colors() == ParticleColors::Original) {
    // The table's own hue ramp over all its entries.
    lut->ForceBuild();
    return;
  }
  const vtkSmartPointer<vtkLookupTable> distinct = ParticleColors::construct_distinct();
  const int colors = static_cast<int>(distinct->GetNumberOfTableValues());
  for (int i = first; i < n; i++) {
    lut->SetTableValue(i, distinct->GetTableValue(i % colors));
  }
}

void Visualizer::setup_single_selected_point_lut() {
  const vtkSmartPointer<vtkLookupTable> current = get_glyph_lut();
  if (!current) {
    update_lut();
    return;
  }
  auto lut = vtkSmartPointer<vtkLookupTable>::New();
  lut->DeepCopy(current);
  apply_single_selected_point(lut);
  lut->Modified();
  session_->set_glyph_lut(lut);
}

void Visualizer::apply_single_selected_point(vtkLookupTable* lut) {
  const Eigen::VectorXd& mean = *mean_;
  const int p = selected_point_one_;
  if (p < 0 || 3 * static_cast<Eigen::Index>(p) + 2 >= mean.size()) {
    return;
  }
  const Eigen::Vector3d selected = mean.segment<3>(3 * p);
  const Eigen::Index mean_count = mean.size() / 3;
  std::vector<double> distances(mean_count);
  double farthest = 0;
  for (Eigen::Index j = 0; j < mean_count; j++) {
    distances[j] = (mean.segment<3>(3 * j) - selected).norm();
    farthest = std::max(farthest, distances[j]);
  }

  auto distance_lut = vtkSmartPointer<vtkLookupTable>::New();
  distance_lut->SetTableRange(0, farthest);
  distance_lut->SetHueRange(0, 1);
  distance_lut->SetSaturationRange(1, 1);
  distance_lut->SetValueRange(1, 1);
  distance_lut->Build();

  const int n = session_ ? session_->get_num_particles() : 0;
  // Particles the mean does not hold have no distance: they keep the plain colouring.
  const int covered = static_cast<int>(std::min<Eigen::Index>(n, mean_count));
  for (int i = 0; i < covered; i++) {
    const unsigned char* rgba = distance_lut->MapValue(farthest - distances[i]);
    lut->SetTableValue(i, rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, 1.0);
  }
  if (covered < n) {
    if (preferences_.get_particle_colors() == ParticleColors::Original) {
      // The ramp colours of the uncovered entries, leaving the distance colours alone.
      auto ramp = vtkSmartPointer<vtkLookupTable>::New();
      ramp->SetNumberOfTableValues(n + 1);
      ramp->SetTableRange(0.0, static_cast<double>(n + 1));
      ramp->ForceBuild();
      for (int i = covered; i < n; i++) {
        lut->SetTableValue(i, ramp->GetTableValue(i));
      }
    } else {
      apply_plain_colors(lut, covered, n);
    }
  }
  if (p < n) {
    lut->SetTableValue(p, 1, 1, 1, 1);
  }
}

void Visualizer::set_feature_map(const std::string& feature_map) {
  feature_map_ = feature_map;
  feature_range_valid_ = false;
}

void Visualizer::update_feature_range(double* range) { update_feature_range(range[0], range[1]); }

void Visualizer::update_feature_range(double min, double max, Viewer* reporter) {
  const bool widened = !feature_range_valid_ || min < feature_range_[0] || max > feature_range_[1];
  if (feature_range_valid_) {
    feature_range_[0] = std::min(feature_range_[0], min);
    feature_range_[1] = std::max(feature_range_[1], max);
  } else {
    feature_range_[0] = min;
    feature_range_[1] = max;
  }
  feature_range_valid_ = true;
  if (lightbox_) {
    lightbox_->update_feature_range(widened ? nullptr : reporter);
  }
}

double* Visualizer::get_feature_range() {
  if (session_ && !session_->get_feature_auto_scale()) {
    return feature_manual_range_;
  }
  return feature_range_;
}

bool Visualizer::feature_range_known() const {
  return feature_range_valid_ || (session_ && !session_->get_feature_auto_scale());
}

void Visualizer::handle_feature_range_changed() {
  if (!session_) {
    return;
  }
  const double min = session_->get_feature_range_min();
  feature_manual_range_[0] = min;
  feature_manual_range_[1] = std::max(session_->get_feature_range_max(), min);
  if (lightbox_) {
    lightbox_->update_feature_range();
  }
  redraw();
}

vtkSmartPointer<vtkTransform> Visualizer::get_transform(std::shared_ptr<Shape> shape, DisplayMode mode,
                                                        int alignment_domain, int domain) {
  auto transform = vtkSmartPointer<vtkTransform>::New();
  if (!shape) {
    return transform;
  }
  vtkSmartPointer<vtkTransform> source;
  if (mode == DisplayMode::Groomed) {
    if (center_) source = shape->get_alignment(alignment_domain);
  } else if (mode == DisplayMode::Original) {
    if (center_) source = shape->get_transform(alignment_domain);
  } else if (!shape->get_subject()) {
    // A computed shape (the mean, a mode) is placed by its reconstruction whatever the
    // centring says.
    source = shape->get_reconstruction_transform(domain);
  } else if (center_) {
    source = shape->get_alignment(alignment_domain);
  }
  if (source) {
    // A copy: the tiles take it as a user transform and must not share the shape's own.
    transform->DeepCopy(source);
  }
  return transform;
}

vtkSmartPointer<vtkTransform> Visualizer::get_transform(std::shared_ptr<Shape> shape, int alignment_domain,
                                                        int domain) {
  const DisplayMode mode = session_ ? session_->get_display_mode() : DisplayMode::Groomed;
  return get_transform(std::move(shape), mode, alignment_domain, domain);
}

void Visualizer::update_viewer_properties() {
  double glyph_size = preferences_.get_glyph_size();
  if (preferences_.get_glyph_auto_size() && session_) {
    glyph_size = session_->get_auto_glyph_size();
  }
  const double quality = preferences_.get_glyph_quality();

  if (!color_maps_) {
    color_maps_ = std::make_unique<ColorMaps>();
  }
  const ColorMaps& maps = *color_maps_;
  const int last = static_cast<int>(maps.size()) - 1;
  ColorMap map = maps[std::min(std::max(preferences_.get_color_map(), 0), last)];
  map.discrete = preferences_.get_discrete_color_mode();
  map.reverse = preferences_.get_reverse_color_map();

  if (lightbox_) {
    for (const auto& viewer : lightbox_->get_viewers()) {
      viewer->set_glyph_size_and_quality(glyph_size, std::max(3.0, quality));
      viewer->set_color_series(map);
      viewer->set_show_glyphs(show_glyphs_);
      viewer->set_show_surface(show_surface_);
      viewer->set_scale_arrows(preferences_.get_glyph_scale_arrows());
      viewer->set_color_scheme(preferences_.get_color_scheme());
    }
    lightbox_->set_orientation_marker(preferences_.get_orientation_marker_type(),
                                      preferences_.get_orientation_marker_corner());
    update_lut();
    lightbox_->redraw();
  }
  current_glyph_size_ = glyph_size;
}

Particles Visualizer::get_current_shape() {
  if (!lightbox_ || lightbox_->get_shapes().empty() || !lightbox_->get_shapes()[0]) {
    return Particles();
  }
  return lightbox_->get_shapes()[0]->get_particles();
}

vtkSmartPointer<vtkPolyData> Visualizer::get_current_particle_poly_data() {
  if (!lightbox_ || lightbox_->get_viewers().empty()) {
    return nullptr;
  }
  return lightbox_->get_viewers()[0]->get_particle_poly_data();
}

vtkSmartPointer<vtkFloatArray> Visualizer::get_current_particle_scalars() {
  if (!lightbox_ || lightbox_->get_viewers().empty()) {
    return nullptr;
  }
  return lightbox_->get_viewers()[0]->get_particle_scalars();
}

std::vector<vtkSmartPointer<vtkPolyData>> Visualizer::get_current_meshes_transformed(int index) {
  std::vector<vtkSmartPointer<vtkPolyData>> list;
  if (!lightbox_ || !session_) {
    return list;
  }
  const std::vector<std::shared_ptr<Shape>> shapes = lightbox_->get_shapes();
  if (index < 0 || index >= static_cast<int>(shapes.size()) || !shapes[index]) {
    return list;
  }
  const std::shared_ptr<Shape>& shape = shapes[index];
  const DisplayMode mode = session_->get_display_mode();
  const MeshGroup meshes = shape->get_meshes(mode, false);
  if (!meshes.valid()) {
    return list;
  }
  for (size_t domain = 0; domain < meshes.meshes().size(); domain++) {
    const MeshHandle& mesh = meshes.meshes()[domain];
    vtkSmartPointer<vtkPolyData> poly_data = mesh ? mesh->get_poly_data() : nullptr;
    if (!poly_data) {
      break;
    }
    auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    filter->SetInputData(poly_data);
    filter->SetTransform(get_transform(shape, mode, alignment_domain_, static_cast<int>(domain)));
    filter->Update();
    list.push_back(filter->GetOutput());
  }
  return list;
}

vtkSmartPointer<vtkPolyData> Visualizer::get_current_mesh(int index) {
  const std::vector<vtkSmartPointer<vtkPolyData>> list = get_current_meshes_transformed(index);
  if (list.empty()) {
    return nullptr;
  }
  auto append = vtkSmartPointer<vtkAppendPolyData>::New();
  for (const auto& poly_data : list) {
    append->AddInputData(poly_data);
  }
  append->Update();
  return append->GetOutput();
}

QSize Visualizer::get_render_size() {
  if (!lightbox_ || !lightbox_->get_render_window()) {
    return QSize();
  }
  const int* size = lightbox_->get_render_window()->GetSize();
  return QSize(size[0], size[1]);
}

QPixmap Visualizer::export_to_pixmap(QSize size, bool transparent_background, bool show_orientation_marker,
                                     bool show_color_scale, bool& ready) {
  ready = true;
  if (!lightbox_ || !lightbox_->get_render_window()) {
    return QPixmap();
  }
  for (const auto& viewer : lightbox_->get_viewers()) {
    if (viewer->get_shape() && !viewer->is_mesh_ready()) {
      ready = false;
    }
  }
  vtkRenderWindow* window = lightbox_->get_render_window();

  auto image_filter = vtkSmartPointer<vtkWindowToImageFilter>::New();
  auto offscreen = vtkSmartPointer<vtkRenderWindow>::New();
  offscreen->OffScreenRenderingOn();
  offscreen->SetNumberOfLayers(window->GetNumberOfLayers());
  offscreen->SwapBuffersOff();
  if (transparent_background) {
    offscreen->SetAlphaBitPlanes(1);
    image_filter->SetInputBufferTypeToRGBA();
  } else {
    image_filter->SetInputBufferTypeToRGB();
  }
  image_filter->SetInput(offscreen);
  image_filter->ReadFrontBufferOff();

  if (!show_orientation_marker) {
    lightbox_->set_orientation_marker(Preferences::None, static_cast<Preferences::OrientationMarkerCorner>(0));
  }
  if (!show_color_scale) {
    for (const auto& viewer : lightbox_->get_viewers()) {
      viewer->remove_scalar_bar();
    }
  }

  std::vector<vtkSmartPointer<vtkRenderer>> renderers;
  vtkRendererCollection* collection = window->GetRenderers();
  collection->InitTraversal();
  while (vtkRenderer* renderer = collection->GetNextItem()) {
    renderers.push_back(renderer);
  }
  for (const auto& renderer : renderers) {
    offscreen->AddRenderer(renderer);
    renderer->SetRenderWindow(offscreen);
    renderer->Modified();
  }

  offscreen->SetSize(size.width(), size.height());
  offscreen->Modified();
  offscreen->Render();
  image_filter->Update();
  const QImage image = StudioUtils::vtk_image_to_qimage(image_filter->GetOutput());

  for (const auto& renderer : renderers) {
    offscreen->RemoveRenderer(renderer);
    renderer->SetRenderWindow(window);
  }

  update_viewer_properties();
  for (const auto& viewer : lightbox_->get_viewers()) {
    viewer->update_actors();
  }
  return QPixmap::fromImage(image);
}

}  // namespace zorvane
