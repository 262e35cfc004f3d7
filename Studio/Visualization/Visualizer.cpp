/*
 * Passes changes in the session and the preferences on to the tiles of the grid, and holds the
 * display state they share. Setters store their value before the tiles are refreshed, so it
 * survives while no grid is bound and is current when a tile reads it back. Feature ranges travel
 * the other way: tiles report theirs, the visualizer merges them and sends the result to the grid.
 * The same object places shapes for display and hands out meshes, particles and pictures for
 * export. The display_ methods that fill the grid need one bound first, since their render hold is
 * built from it.
 */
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

#include <algorithm>
#include <cmath>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Model/Preferences.h"
#include "Model/Session.h"
#include "Utils/StudioUtils.h"
#include "Visualization/ColorMap.h"
#include "Visualization/ColorTableLut.h"
#include "Visualization/Lightbox.h"
#include "Visualization/Viewer.h"

namespace zorvane {

// The preferences are kept by reference and must outlive this object. A change may arrive before a
// grid is bound, which update_viewer_properties allows for.
Visualizer::Visualizer(Preferences& prefs) : preferences_(prefs) {
  connect(&preferences_, &Preferences::glyph_properties_changed, this, &Visualizer::update_viewer_properties);
}

// Defined here because the header only declares ColorMaps, and destroying the unique_ptr to it
// needs the complete type.
Visualizer::~Visualizer() = default;

// A grid already bound gets the new session, null included; only a real session is subscribed to.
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
  }
}

// A refill of the grid and its tiles' properties each ask for a redraw; only the last
// picture is ever seen, so the grid is drawn once, at the end (a slider that steps through
// mode shapes gets one render per shape).
void Visualizer::display_samples() {
  // The hold lasts to the end of the scope and so covers every call below it. display_shapes takes
  // its own hold, nested in this one.
  Lightbox::RenderHold hold(*lightbox_);
  update_viewer_properties();
  display_shapes(session_ ? session_->get_shapes() : std::vector<std::shared_ptr<Shape>>());
}

void Visualizer::display_shapes(std::vector<std::shared_ptr<Shape>> shapes) {
  Lightbox::RenderHold hold(*lightbox_);
  lightbox_->set_shapes(std::move(shapes));
  redraw();
  // Runs after set_shapes because it walks the grid's current viewers: the tiles that now hold the
  // new shapes must get the properties too.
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
    // With a bad index or no session the list stays empty and is still handed to the grid, so the
    // shapes shown before are removed and not left standing.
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

// Only particles have moved, so the tiles refresh their points and the grid is asked for a
// particle redraw instead of the full one.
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
  // Cleared before the loop so that any tile that is not ready can set it again; handle_new_mesh
  // then repeats the whole reset.
  needs_camera_reset_ = false;
  if (lightbox_) {
    // Read once and given to every tile, so that all of them start from the same position.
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

// The grid takes in the mesh first, since that may make a tile ready; only then is a pending
// camera reset tried again. If a tile is still not ready, the reset stays pending for the next
// mesh.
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
    // The grid is given a plain pointer to this object, which does not keep it alive.
    lightbox_->set_visualizer(this);
  }
}

void Visualizer::handle_ctrl_click(PickResult result) {
  if (session_) {
    session_->handle_ctrl_click(result);
  }
}

void Visualizer::set_opacities(std::vector<float> opacities) {
  // Stored before the loop, because update_opacities takes no argument and the tiles get the
  // values from here.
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
  // As with the opacities, the new flags must be in place before update_points runs on the tiles.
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
  if (session_) {
    session_->set_selected_point_one(id);
  }
}

void Visualizer::set_selected_point_two(int id) {
  if (session_) {
    session_->set_selected_point_two(id);
  }
}

int Visualizer::get_selected_point_one() const { return session_ ? session_->get_selected_point_one() : -1; }

int Visualizer::get_selected_point_two() const { return session_ ? session_->get_selected_point_two() : -1; }

vtkSmartPointer<vtkLookupTable> Visualizer::get_glyph_lut() const {
  if (!session_) {
    return nullptr;
  }
  // Without a grid no tile draws with it: a table of the colours alone.
  return lightbox_ ? lightbox_->glyph_lut() : make_lookup_table(session_->get_glyph_lut());
}

void Visualizer::update_lut() {
  // The session computes the table when it is read: the same one while its inputs stay,
  // which the tiles then keep.
  if (session_ && lightbox_) {
    lightbox_->set_glyph_lut(lightbox_->glyph_lut());
  }
}

// The old numbers stay in feature_range_ but no longer count: the next report replaces them. The
// manual range is not touched.
void Visualizer::set_feature_map(const std::string& feature_map) {
  feature_map_ = feature_map;
  feature_range_valid_ = false;
}

// Names no reporter, so the whole grid is refreshed even when the range did not widen.
void Visualizer::update_feature_range(double* range) { update_feature_range(range[0], range[1]); }

void Visualizer::update_feature_range(double min, double max, Viewer* reporter) {
  // Must be worked out before the merge, after which no report could lie outside the range. With 0
  // to 5 held, a report of 1 to 4 changes nothing and refreshes only the reporter; 1 to 7 gives 0
  // to 7, and every tile has to follow.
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

// Returns a pointer to a member array, so its numbers change with later reports or settings. A
// caller that needs a fixed range must copy it.
double* Visualizer::get_feature_range() {
  if (session_ && !session_->get_feature_auto_scale()) {
    return feature_manual_range_;
  }
  return feature_range_;
}

// Needed beside get_feature_range, which returns numbers even before any tile has reported; a
// computed range of 0 to 0 then would look like real data.
bool Visualizer::feature_range_known() const {
  return feature_range_valid_ || (session_ && !session_->get_feature_auto_scale());
}

void Visualizer::handle_feature_range_changed() {
  if (!session_) {
    return;
  }
  const double min = session_->get_feature_range_min();
  feature_manual_range_[0] = min;
  // Keeps the range from being inverted: a stored minimum of 10 with a maximum of 2 gives 10 to
  // 10. The copy is made under automatic scaling too, but get_feature_range returns it only when
  // that is off.
  feature_manual_range_[1] = std::max(session_->get_feature_range_max(), min);
  if (lightbox_) {
    lightbox_->update_feature_range();
  }
  redraw();
}

// Groomed and original shapes are moved only while centring is on, by the alignment or the
// transform of alignment_domain. In the remaining mode a subject's shape follows the groomed rule,
// while a shape without a subject uses the reconstruction transform of its own domain; that is the
// one case where domain matters.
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
  // No source, because centring is off or the shape has no such transform, leaves the new
  // transform as identity, so callers never get null.
  if (source) {
    // A copy: the tiles take it as a user transform and must not share the shape's own.
    transform->DeepCopy(source);
  }
  return transform;
}

vtkSmartPointer<vtkTransform> Visualizer::get_transform(std::shared_ptr<Shape> shape, int alignment_domain,
                                                        int domain) {
  // Without a session there is no mode to ask for, and the groomed rules apply.
  const DisplayMode mode = session_ ? session_->get_display_mode() : DisplayMode::Groomed;
  return get_transform(std::move(shape), mode, alignment_domain, domain);
}

// Pushes every display preference to every tile, whichever one changed. Other methods also use it
// to bring tiles back in line after refilling the grid or altering it for an export.
void Visualizer::update_viewer_properties() {
  double glyph_size = preferences_.get_glyph_size();
  // The automatic size comes from the session; without one, the size set in the preferences is
  // used even when automatic sizing is on.
  if (preferences_.get_glyph_auto_size() && session_) {
    glyph_size = session_->get_auto_glyph_size();
  }
  const double quality = preferences_.get_glyph_quality();

  if (!color_maps_) {
    color_maps_ = std::make_unique<ColorMaps>();
  }
  const ColorMaps& maps = *color_maps_;
  const int last = static_cast<int>(maps.size()) - 1;
  // The stored index is clamped, as it may not fit the list: with 10 maps, 12 picks the last and
  // -3 the first. The map is copied, so the two flags set next do not alter the cached list.
  ColorMap map = maps[std::min(std::max(preferences_.get_color_map(), 0), last)];
  map.discrete = preferences_.get_discrete_color_mode();
  map.reverse = preferences_.get_reverse_color_map();

  if (lightbox_) {
    for (const auto& viewer : lightbox_->get_viewers()) {
      // A quality below 3 is raised to 3 before it reaches the tiles.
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
  // Recorded even without a grid, so get_current_glyph_size answers with the size a tile would be
  // given.
  current_glyph_size_ = glyph_size;
}

// Describes the first shape of the grid, which need not be the first of the session, since
// display_shape and display_sample put a single shape there.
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

// Applies the display transform to the points themselves, so an exported mesh lies where the tile
// shows it. The index counts the grid's shapes, not the session's.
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
      // Stopping here, and not skipping the domain, keeps a mesh's position in the list equal to
      // its domain number.
      break;
    }
    auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    filter->SetInputData(poly_data);
    filter->SetTransform(get_transform(shape, mode, alignment_domain_, static_cast<int>(domain)));
    // The filter must run now: it goes out of scope at the end of the pass, and only its output is
    // kept by the list.
    filter->Update();
    list.push_back(filter->GetOutput());
  }
  return list;
}

// All domains of the shape end up in a single poly data, each already placed by its display
// transform.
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

// Lends the window's own renderers to an offscreen window of the asked size, reads the picture,
// then returns them. The tiles are changed on the way, so the steps at the end must run before the
// grid is used again.
QPixmap Visualizer::export_to_pixmap(QSize size, bool transparent_background, bool show_orientation_marker,
                                     bool show_color_scale, bool& ready) {
  ready = true;
  if (!lightbox_ || !lightbox_->get_render_window()) {
    return QPixmap();
  }
  for (const auto& viewer : lightbox_->get_viewers()) {
    // A tile without a shape does not count against readiness. The picture is made even when a
    // mesh is missing; the caller decides from ready whether to ask again.
    if (viewer->get_shape() && !viewer->is_mesh_ready()) {
      ready = false;
    }
  }
  vtkRenderWindow* window = lightbox_->get_render_window();

  auto image_filter = vtkSmartPointer<vtkWindowToImageFilter>::New();
  auto offscreen = vtkSmartPointer<vtkRenderWindow>::New();
  offscreen->OffScreenRenderingOn();
  // Renderers may sit on several layers, and the offscreen window must have as many or the upper
  // ones could not be drawn.
  offscreen->SetNumberOfLayers(window->GetNumberOfLayers());
  offscreen->SwapBuffersOff();
  if (transparent_background) {
    offscreen->SetAlphaBitPlanes(1);
    image_filter->SetInputBufferTypeToRGBA();
  } else {
    image_filter->SetInputBufferTypeToRGB();
  }
  image_filter->SetInput(offscreen);
  // With buffer swapping off, the finished picture stays in the back buffer, so that is the one to
  // read.
  image_filter->ReadFrontBufferOff();

  // Only for this picture: update_viewer_properties sets the marker from the preferences again at
  // the end.
  if (!show_orientation_marker) {
    lightbox_->set_orientation_marker(Preferences::None, static_cast<Preferences::OrientationMarkerCorner>(0));
  }
  if (!show_color_scale) {
    for (const auto& viewer : lightbox_->get_viewers()) {
      viewer->remove_scalar_bar();
    }
  }

  // The renderers are gathered once because the same list is needed twice, to lend them out and to
  // take them back; the smart pointers keep them alive in between.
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
    // A renderer refers to one window at a time. It is pointed back at the grid's window after its
    // removal from the offscreen one, since the removal clears that reference.
    renderer->SetRenderWindow(window);
  }

  // Brings back what the export changed: properties and orientation marker first, then each tile's
  // actors, from which the colour bar may have been taken.
  update_viewer_properties();
  for (const auto& viewer : lightbox_->get_viewers()) {
    viewer->update_actors();
  }
  return QPixmap::fromImage(image);
}

}  // namespace zorvane
