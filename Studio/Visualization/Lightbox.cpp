/*
 * Lays out a grid of viewer tiles over one render window and decides when that window is drawn.
 * Shapes go from the list into the tiles through display_shapes, and input from the two interactor
 * styles comes back through the handle_ methods, where tile numbers become shape-list indices. The
 * tiles share the camera of a separate base renderer, so a fit or a turn moves the whole grid.
 * Most redraws pass through render_waits, which notes them while a RenderHold lives or surfaces
 * are awaited, and the end of the hold or wait draws them. The window has to be attached before a
 * layout or an orientation marker can take effect.
 */
#include "Visualization/Lightbox.h"

#include <vtkAnnotatedCubeActor.h>
#include <vtkAxesActor.h>
#include <vtkBoundingBox.h>
#include <vtkCallbackCommand.h>
#include <vtkCamera.h>
#include <vtkCaptionActor2D.h>
#include <vtkImageData.h>
#include <vtkLookupTable.h>
#include <vtkOrientationMarkerWidget.h>
#include <vtkProperty.h>
#include <vtkQImageToImageSource.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkTransform.h>

#include <QImage>

#include <algorithm>
#include <cmath>

#include <itkPoint.h>

#include "Analyze/Shape.h"
#include "Model/Session.h"
#include "Visualization/ColorTableLut.h"
#include "Visualization/KeptSceneImage.h"
#include "Visualization/SliceView.h"
#include "Visualization/StudioInteractorStyle.h"
#include "Visualization/StudioSliceInteractorStyle.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {

namespace {

// The number of frames cut from the strip and also the modulus of the frame counter, so every
// counter value is a valid index into spinner_images_.
constexpr int kSpinnerFrames = 19;
constexpr int kSpinnerFrameSize = 126;
// A fraction of the window's width or height, not pixels: in a window 1000 pixels wide the gap is
// 5 pixels.
constexpr float kTileGap = 0.005f;
//! How long a step from one complete shape to another may keep the grid's picture while the
//! new surfaces are reconstructed. A warp from a prepared reference arrives well within it,
//! and the step draws once, complete; a slower surface shows its particles when it passes.
constexpr int kMeshWaitMs = 150;

}  // namespace

Lightbox::Lightbox() : glyph_tables_(std::make_unique<LookupTableCache>()) {
  // This renderer shows no shape. It owns the camera that every tile is given, and camera_ is a
  // plain pointer to it, so the renderer must stay alive as long as the tiles use that camera.
  renderer_ = vtkSmartPointer<vtkRenderer>::New();
  camera_ = renderer_->GetActiveCamera();

  style_ = vtkSmartPointer<StudioInteractorStyle>::New();
  style_->AutoAdjustCameraClippingRangeOn();
  style_->set_lightbox(this);
  slice_style_ = vtkSmartPointer<StudioSliceInteractorStyle>::New();
  slice_style_->set_lightbox(this);

  load_spinner_frames();
  loading_timer_.setInterval(50);
  connect(&loading_timer_, &QTimer::timeout, this, &Lightbox::handle_timer_callback);
  mesh_wait_timer_.setSingleShot(true);
  mesh_wait_timer_.setInterval(kMeshWaitMs);
  connect(&mesh_wait_timer_, &QTimer::timeout, this, &Lightbox::finish_mesh_wait);

  orientation_marker_widget_ = vtkSmartPointer<vtkOrientationMarkerWidget>::New();
}

// The observer carries a plain pointer to this object, so it must go before the object does. The
// weak pointer is null if the interactor was destroyed first. Rendering is enabled again because
// the interactor may live on after a hold or wait had switched it off.
Lightbox::~Lightbox() {
  if (repaint_interactor_) {
    repaint_interactor_->RemoveObserver(repaint_observer_);
    repaint_interactor_->SetEnableRender(true);
  }
}

void Lightbox::load_spinner_frames() {
  // The resource is a vertical strip of the frames, top to bottom.
  const QImage strip(":/Studio/Images/spinner.png");
  for (int k = 0; k < kSpinnerFrames; k++) {
    if (strip.isNull()) {
      // An empty image stands in for each frame when the strip cannot be loaded, so the list still
      // has its full length and the tiles can index it without a check.
      spinner_images_.push_back(vtkSmartPointer<vtkImageData>::New());
      continue;
    }
    // Frame k starts at row 126 * k of the strip, so frame 2 covers rows 252 to 377.
    QImage frame = strip.copy(0, kSpinnerFrameSize * k, kSpinnerFrameSize, kSpinnerFrameSize);
    auto source = vtkSmartPointer<vtkQImageToImageSource>::New();
    source->SetQImage(&frame);
    // The source holds only a pointer to the local frame, so it must run here, while the frame
    // still exists. The smart pointer in the list then keeps the output alive after the source is
    // gone.
    source->Update();
    spinner_images_.push_back(source->GetOutput());
  }
}

void Lightbox::set_render_window(vtkRenderWindow* render_window) {
  render_window_ = render_window;
  render_window_->AddRenderer(renderer_);
  vtkRenderWindowInteractor* interactor = render_window_->GetInteractor();
  if (interactor) {
    interactor->SetInteractorStyle(style_);
  }
  orientation_marker_widget_->SetInteractor(interactor);
  if (orientation_marker_widget_->GetEnabled()) {
    orientation_marker_widget_->InteractiveOff();
  }
  // Attaching the same interactor again keeps its observer; a second one would only repeat the
  // notes. A different interactor first takes the observer off the old one.
  if (interactor && interactor != repaint_interactor_.GetPointer()) {
    if (repaint_interactor_) {
      repaint_interactor_->RemoveObserver(repaint_observer_);
    }
    repaint_interactor_ = interactor;
    // The interactor announces each render it was asked for, also one it skips.
    auto skipped = vtkSmartPointer<vtkCallbackCommand>::New();
    skipped->SetClientData(this);
    skipped->SetCallback([](vtkObject* caller, unsigned long, void* client, void*) {
      auto* lightbox = static_cast<Lightbox*>(client);
      // With rendering enabled the interactor has drawn already and there is nothing to note.
      // Otherwise render_waits is called for its side effect alone: it marks the skipped repaint
      // so that the end of the hold or wait draws it.
      if (!static_cast<vtkRenderWindowInteractor*>(caller)->GetEnableRender()) {
        lightbox->render_waits();
      }
    });
    repaint_observer_ = interactor->AddObserver(vtkCommand::RenderEvent, skipped);
  }
  setup_renderers();
}

void Lightbox::update_widget_repaints() {
  if (repaint_interactor_) {
    // Both reasons to wait must be gone before the widget may repaint itself. This has to run
    // after each change of either one, which is why holds and waits call it right after they
    // change their counter or flag.
    repaint_interactor_->SetEnableRender(render_holds_ == 0 && !waiting_for_meshes_);
  }
}

void Lightbox::set_session(QSharedPointer<Session> session) {
  if (session_) {
    // Without this, a change in the previous session's colours would still trigger an update of
    // the tiles.
    disconnect(session_.data(), &Session::glyph_lut_changed, this, nullptr);
  }
  session_ = session;
  for (const auto& viewer : viewers_) {
    viewer->set_session(session_);
  }
  if (session_) {
    connect(session_.data(), &Session::glyph_lut_changed, this,
            [this]() { set_glyph_lut(glyph_lut()); });
    set_glyph_lut(glyph_lut());
  }
}

void Lightbox::set_tile_layout(int columns, int rows) {
  // An unchanged layout returns early, since a rebuild throws away every tile and its renderer.
  // The start row is kept across a change, so the first shape shown can move: start row 2 is shape
  // 8 with four columns and shape 4 with two.
  if (columns == columns_ && rows == visible_rows_) {
    return;
  }
  columns_ = columns;
  visible_rows_ = rows;
  setup_renderers();
  display_shapes();
}

int Lightbox::get_num_rows() const {
  // The division is done in floating point so that a partly filled last row counts: 10 shapes in 4
  // columns give 2.5, rounded up to 3 rows.
  return static_cast<int>(std::ceil(static_cast<float>(shapes_.size()) / static_cast<float>(columns_)));
}

void Lightbox::set_start_row(int row) {
  start_row_ = row;
  display_shapes();
  render();
}

void Lightbox::set_shapes(std::vector<std::shared_ptr<Shape>> shapes) {
  shapes_ = std::move(shapes);
  display_shapes();
}

std::array<float, 2> Lightbox::tile_size() const {
  // Single precision on purpose: the tiles' viewports and the marker's size are defined
  // by these float values, widened to double only afterwards.
  const float w = (1.0f - static_cast<float>(columns_ + 1) * kTileGap) / static_cast<float>(columns_);
  const float h = (1.0f - static_cast<float>(visible_rows_ + 1) * kTileGap) / static_cast<float>(visible_rows_);
  return {w, h};
}

void Lightbox::setup_renderers() {
  // The tiles are cleared while their renderers still belong to the window, then the renderers are
  // taken out, and only then are the viewers dropped.
  for (const auto& viewer : viewers_) {
    viewer->clear_viewer();
  }
  for (const auto& viewer : viewers_) {
    if (render_window_) {
      render_window_->RemoveRenderer(viewer->get_renderer());
    }
  }
  viewers_.clear();

  set_orientation_marker_viewport();

  const std::array<float, 2> size = tile_size();
  const float w = size[0];
  const float h = size[1];
  for (int i = 0; i < visible_rows_; i++) {
    for (int j = 0; j < columns_; j++) {
      auto renderer = vtkSmartPointer<vtkRenderer>::New();
      if (render_window_) {
        render_window_->AddRenderer(renderer);
      }
      // All tiles look through the one shared camera; a renderer left alone would create its own
      // and no longer turn with the others.
      renderer->SetActiveCamera(camera_);

      auto viewer = QSharedPointer<Viewer>::create();
      viewer->set_visualizer(visualizer_);
      viewer->set_renderer(renderer);
      viewer->set_session(session_);
      if (session_) {
        viewer->set_glyph_lut(glyph_lut());
      }
      viewers_.push_back(viewer);
      // New tiles start at the spinner frame the others would have reached, so a rebuild does not
      // restart the animation.
      viewer->set_loading_screen(spinner_images_[timer_callback_count_]);

      const float x0 = static_cast<float>(j) * (w + kTileGap) + kTileGap;
      // Viewports count from the bottom of the window while row 0 is the top row, so the row is
      // flipped. In a 4 by 4 grid row 0 starts at 3 * 0.24875 + 0.005 = 0.75125 and ends at 0.995,
      // one gap below the top edge.
      const float y0 = static_cast<float>(visible_rows_ - 1 - i) * (h + kTileGap) + kTileGap;
      const double x1 = static_cast<double>(x0) + static_cast<double>(w);
      const double y1 = static_cast<double>(y0) + static_cast<double>(h);
      renderer->SetViewport(static_cast<double>(x0), static_cast<double>(y0), x1, y1);
      renderer->DrawOn();
      renderer->SetBackground(0.2f, 0.2f, 0.2f);
    }
  }
  render();
}

void Lightbox::set_orientation_marker_viewport() {
  if (!orientation_marker_widget_) {
    return;
  }
  const std::array<float, 2> size = tile_size();
  // The marker takes a fifth of a tile in each direction, so it shrinks as the grid gets finer:
  // with four columns it is 0.04875 of the window wide. It sits in a corner of the whole window,
  // not of a tile.
  const double mw = 0.2 * static_cast<double>(size[0]);
  const double mh = 0.2 * static_cast<double>(size[1]);
  switch (orientation_marker_corner_) {
    case Preferences::LowerRight:
      orientation_marker_widget_->SetViewport(1 - mw, 0, 1, mh);
      break;
    case Preferences::LowerLeft:
      orientation_marker_widget_->SetViewport(0, 0, mw, mh);
      break;
    case Preferences::UpperLeft:
      orientation_marker_widget_->SetViewport(0, 1 - mh, mw, 1);
      break;
    case Preferences::UpperRight:
    default:
      orientation_marker_widget_->SetViewport(1 - mw, 1 - mh, 1, 1);
      break;
  }
  orientation_marker_widget_->SetCurrentRenderer(renderer_);
}

void Lightbox::set_orientation_marker(Preferences::OrientationMarkerType type,
                                      Preferences::OrientationMarkerCorner corner) {
  // Without a window the request is not recorded, so the same call made after the window is
  // attached still takes effect.
  if (!render_window_ || (type == orientation_marker_type_ && corner == orientation_marker_corner_)) {
    return;
  }
  orientation_marker_type_ = type;
  orientation_marker_corner_ = corner;
  // The widget is switched off while its marker and viewport change, and on again only once both
  // are set. For None it simply stays off.
  orientation_marker_widget_->SetEnabled(0);

  if (type == Preferences::None) {
    return;
  }
  if (type == Preferences::Triad) {
    auto axes = vtkSmartPointer<vtkAxesActor>::New();
    axes->SetShaftType(0);
    // The axes actor draws y in green and z in blue by default; here z becomes green and y yellow,
    // while x keeps its red.
    axes->GetZAxisShaftProperty()->SetColor(0, 1, 0);
    axes->GetZAxisTipProperty()->SetColor(0, 1, 0);
    axes->GetYAxisShaftProperty()->SetColor(1, 1, 0);
    axes->GetYAxisTipProperty()->SetColor(1, 1, 0);
    orientation_marker_widget_->SetOrientationMarker(axes);
  } else if (type == Preferences::Medical) {
    auto cube = vtkSmartPointer<vtkAnnotatedCubeActor>::New();
    // The letters follow the LPS patient convention: x grows to the left, y to the posterior and z
    // to the superior side. Opposite faces share a colour, so the letter alone tells the
    // direction.
    cube->SetXPlusFaceText("L");
    cube->SetXMinusFaceText("R");
    cube->SetYPlusFaceText("P");
    cube->SetYMinusFaceText("A");
    cube->SetZPlusFaceText("S");
    cube->SetZMinusFaceText("I");
    cube->SetFaceTextScale(0.67);
    cube->GetTextEdgesProperty()->SetColor(0.5, 0.5, 0.5);
    cube->SetTextEdgesVisibility(1);
    cube->SetCubeVisibility(1);
    cube->SetFaceTextVisibility(1);
    cube->GetXPlusFaceProperty()->SetColor(0, 0, 1);
    cube->GetXMinusFaceProperty()->SetColor(0, 0, 1);
    cube->GetYPlusFaceProperty()->SetColor(0, 1, 0);
    cube->GetYMinusFaceProperty()->SetColor(0, 1, 0);
    cube->GetZPlusFaceProperty()->SetColor(1, 0, 0);
    cube->GetZMinusFaceProperty()->SetColor(1, 0, 0);
    orientation_marker_widget_->SetOrientationMarker(cube);
  }
  set_orientation_marker_viewport();
  orientation_marker_widget_->SetEnabled(1);
}

void Lightbox::display_shapes() {
  std::vector<bool> was_complete;
  was_complete.reserve(viewers_.size());
  for (const auto& viewer : viewers_) {
    // Taken before the tiles are cleared, because it describes the picture now on screen, which
    // the decision about waiting below depends on. A tile without a shape counts as not complete.
    was_complete.push_back(viewer->get_shape() && viewer->is_mesh_ready());
    // A tile shown again with what it showed keeps its surfaces' buffers.
    viewer->clear_viewer_keeping_buffers();
  }
  const int start = columns_ * start_row_;
  // The last page may be short: with 20 shapes, 4 columns, 16 tiles and start row 2, shapes 8 to
  // 19 fill tiles 0 to 11 and the other four stay empty. A start beyond the list shows nothing.
  const int end = std::min(static_cast<int>(shapes_.size()), start + static_cast<int>(viewers_.size()));
  for (int k = start; k < end; k++) {
    insert_shape_into_viewer(shapes_[k], k - start);
  }
  // Runs only after the new shapes are in, so that what a tile shows again can still reuse the
  // buffers kept by the clearing above.
  for (const auto& viewer : viewers_) {
    viewer->release_removed_props();
  }
  update_feature_range();

  // A step from complete shapes to shapes whose surfaces are reconstructed from their
  // particles (a mode slider step, the mean of another group) would draw the particles
  // alone and, a moment later, the same picture with its surfaces. While every waiting
  // tile showed a complete shape before, the grid keeps its picture until the surfaces
  // arrive (handle_new_mesh) or the wait's bound passes, and draws the step once.
  bool loading = false;
  bool steps_only = true;
  for (int i = 0; i < viewers_.size(); i++) {
    const auto& viewer = viewers_[i];
    if (viewer->get_shape() && !viewer->is_mesh_ready()) {
      loading = true;
      // One loading tile that was empty or incomplete before is enough to rule out a new wait,
      // since the picture on screen would then not be a complete one worth keeping.
      steps_only = steps_only && was_complete[static_cast<size_t>(i)];
    }
  }
  const bool reconstructed = session_ && session_->get_display_mode() == DisplayMode::Reconstructed;
  if (!loading) {
    finish_mesh_wait();
  } else if (steps_only && reconstructed) {
    // The bound runs from the first step (a wait that runs is kept): a drag faster than
    // the warps still draws.
    wait_for_meshes(kMeshWaitMs);
  }
}

void Lightbox::wait_for_meshes(int bound_ms) {
  // A running wait is not restarted, so its bound counts from its first call even if a later one
  // asks for longer. With no tile loading, no mesh report would end the wait and the picture would
  // freeze until the bound for nothing.
  if (waiting_for_meshes_ || !any_tile_loading()) {
    return;
  }
  waiting_for_meshes_ = true;
  render_deferred_ = false;
  mesh_wait_timer_.start(bound_ms);
  update_widget_repaints();
}

bool Lightbox::any_tile_loading() const {
  return std::any_of(viewers_.begin(), viewers_.end(),
                     [](const QSharedPointer<Viewer>& viewer) { return viewer->get_shape() && !viewer->is_mesh_ready(); });
}

void Lightbox::finish_mesh_wait() {
  if (!waiting_for_meshes_) {
    return;
  }
  // The flag must be cleared before the widget repaints are updated, since they read it. The timer
  // is stopped as well because the wait can also end early, from handle_new_mesh or
  // display_shapes.
  waiting_for_meshes_ = false;
  mesh_wait_timer_.stop();
  update_widget_repaints();
  if (render_deferred_) {
    render_deferred_ = false;
    render_soon();
  }
}

void Lightbox::insert_shape_into_viewer(std::shared_ptr<Shape> shape, int tile) {
  // A tile number outside the grid is ignored.
  if (tile < 0 || tile >= viewers_.size()) {
    return;
  }
  viewers_[tile]->display_shape(shape);
  check_for_first_draw();
}

void Lightbox::check_for_first_draw() {
  if (!first_draw_) {
    return;
  }
  // The loop runs on to the end, so the last ready tile wins: with tiles 0, 1 and 2 ready the
  // camera is fitted to tile 2.
  int ready = -1;
  for (int i = 0; i < viewers_.size(); i++) {
    if (viewers_[i]->is_viewer_ready()) {
      ready = i;
    }
  }
  if (ready < 0) {
    return;
  }
  // Cleared so that later shapes leave the user's view alone; restore_initial_view sets it again.
  first_draw_ = false;
  // The camera fits the tile's props from their bounds alone: nothing is drawn for it (the
  // grid is drawn once, complete, by the render that shows the tiles).
  vtkRenderer* renderer = viewers_[ready]->get_renderer();
  if (renderer->GetRenderWindow()) {
    renderer->Render();
  }
  renderer->ResetCamera();
  renderer->GetActiveCamera()->GetPosition(initial_position_.data());
}

void Lightbox::handle_new_mesh() {
  // Only a tile that now shows its complete meshes has changed; the others would draw
  // what they drew before.
  bool changed = false;
  for (const auto& viewer : viewers_) {
    // Readiness is compared before and after the call, so a tile that was complete already, or
    // still lacks a mesh, does not cause a redraw.
    const bool was_ready = viewer->is_mesh_ready();
    viewer->handle_new_mesh();
    changed = changed || (!was_ready && viewer->is_mesh_ready());
  }
  if (waiting_for_meshes_ && !any_tile_loading()) {
    // Ending the wait may schedule a render, and so may the change below; render_soon merges the
    // two into one. While other tiles are still loading during a wait, the scheduled render is
    // only marked as deferred.
    finish_mesh_wait();
  }
  if (changed) {
    render_soon();
  }
  check_for_first_draw();
}

void Lightbox::render_soon() {
  if (render_soon_) {
    return;
  }
  render_soon_ = true;
  // Meshes finished together arrive as a burst of queued reports: the ones already queued
  // are taken before the timer fires, and the grid is drawn once for all of them.
  QTimer::singleShot(0, this, [this] {
    if (render_soon_) {
      // Cleared first: a render that is held or deferred now is asked for again later, and
      // must then be able to schedule itself anew.
      render_soon_ = false;
      render();
    }
  });
}

void Lightbox::redraw() { render(); }

bool Lightbox::render_waits() {
  // Holds are checked first, so a render asked for during both a hold and a wait is noted as
  // pending only. When the hold ends it calls render, which comes back here and passes the request
  // on to the wait.
  if (render_holds_ > 0) {
    render_pending_ = true;
    return true;
  }
  if (waiting_for_meshes_) {
    render_deferred_ = true;
    return true;
  }
  return false;
}

void Lightbox::render() {
  if (!render_window_ || render_waits()) {
    return;
  }
  // Cancels a render that is scheduled but not yet run: its timer still fires, finds the flag off
  // and does nothing.
  render_soon_ = false;
  render_window_->Render();
}

void Lightbox::redraw_particles() {
  if (!render_window_ || render_waits()) {
    return;
  }
  render_soon_ = false;
  // With particle frames off there is no kept picture to draw over, so the whole window is
  // rendered.
  if (!kept_scene_) {
    render_window_->Render();
    return;
  }
  std::vector<vtkProp*> particles;
  for (const auto& viewer : viewers_) {
    for (vtkProp* prop : viewer->get_particle_props()) {
      particles.push_back(prop);
    }
  }
  kept_scene_->render(render_window_, particles);
}

void Lightbox::set_particle_frames(bool on) {
  if (!on) {
    // Switching on twice keeps the picture already held; only switching off drops it.
    kept_scene_.reset();
  } else if (!kept_scene_) {
    kept_scene_ = std::make_unique<KeptSceneImage>();
  }
}

Lightbox::RenderHold::RenderHold(Lightbox& lightbox, bool render_on_release)
    : lightbox_(lightbox), render_on_release_(render_on_release) {
  // Only the first of several nested holds changes anything for the widget, as the inner ones find
  // its repaints already off.
  if (lightbox_.render_holds_++ == 0) {
    lightbox_.update_widget_repaints();
  }
}

Lightbox::RenderHold::~RenderHold() {
  // Inner holds end here, so only the outermost one's render_on_release counts.
  if (--lightbox_.render_holds_ > 0) {
    return;
  }
  lightbox_.update_widget_repaints();
  const bool pending = lightbox_.render_pending_;
  // The request is cleared even when this release does not render, because the caller then draws
  // next; left set, it would cause an extra render at the end of some later hold.
  lightbox_.render_pending_ = false;
  if (pending && render_on_release_) {
    lightbox_.render();
  }
}

void Lightbox::clear_renderers() {
  // Only the tiles are emptied. The shape list stays, so display_shapes can fill them again.
  for (const auto& viewer : viewers_) {
    viewer->clear_viewer();
  }
}

void Lightbox::reset_camera() {
  if (!viewers_.empty()) {
    viewers_[0]->reset_camera();
  }
}

void Lightbox::restore_initial_view() {
  // A new camera's orientation, as the grid's renderer made it.
  auto fresh = vtkSmartPointer<vtkCamera>::New();
  // The shared camera is changed in place rather than replaced, because every tile's renderer
  // already points to it.
  camera_->SetPosition(fresh->GetPosition());
  camera_->SetFocalPoint(fresh->GetFocalPoint());
  camera_->SetViewUp(fresh->GetViewUp());
  first_draw_ = true;
}

void Lightbox::reset_camera_clipping_range() {
  // One camera has one clipping range, so a range fitted to a single tile could cut shapes in the
  // others. Tiles reaching from 0 to 10 and from -5 to 4 along an axis give a box from -5 to 10.
  vtkBoundingBox box;
  for (const auto& viewer : viewers_) {
    double bounds[6];
    viewer->get_renderer()->ComputeVisiblePropBounds(bounds);
    // A tile without visible props reports uninitialized bounds, which the box ignores.
    box.AddBounds(bounds);
  }
  double bounds[6];
  box.GetBounds(bounds);
  renderer_->ResetCameraClippingRange(bounds);
}

void Lightbox::update_feature_range(Viewer* only) {
  if (!visualizer_ || visualizer_->get_feature_map().empty() || !visualizer_->get_uniform_feature_range()) {
    return;
  }
  // Until a tile has reported values of this feature the computed range is that of an
  // earlier one (or 0 to 0): the tiles keep their own.
  if (!visualizer_->feature_range_known()) {
    // With `only` given, just that tile takes the range, which spares the others when a single
    // tile has to be brought up to date.
    return;
  }
  if (only) {
    only->update_feature_range(visualizer_->get_feature_range());
    return;
  }
  for (const auto& viewer : viewers_) {
    viewer->update_feature_range(visualizer_->get_feature_range());
  }
}

vtkSmartPointer<vtkLookupTable> Lightbox::glyph_lut() {
  return session_ ? glyph_tables_->table(session_->get_glyph_lut()) : nullptr;
}

void Lightbox::set_glyph_lut(vtkSmartPointer<vtkLookupTable> lut) {
  for (const auto& viewer : viewers_) {
    viewer->set_glyph_lut(lut);
  }
}

void Lightbox::update_interactor_style() {
  if (!render_window_ || !render_window_->GetInteractor()) {
    return;
  }
  const bool slices =
      session_ && session_->get_image_name() != "-none-" && !session_->get_image_3d_mode();
  vtkInteractorObserver* wanted = slices ? static_cast<vtkInteractorObserver*>(slice_style_.GetPointer())
                                         : static_cast<vtkInteractorObserver*>(style_.GetPointer());
  vtkRenderWindowInteractor* interactor = render_window_->GetInteractor();
  // Returning here when the style is already in place also spares the camera: it is reset only on
  // a real switch between slices and 3D, so repeated calls keep the user's view.
  if (interactor->GetInteractorStyle() == wanted) {
    return;
  }
  interactor->SetInteractorStyle(wanted);
  if (!viewers_.empty()) {
    viewers_[0]->reset_camera();
  }
}

void Lightbox::handle_pick(int* position, bool one, bool ctrl) {
  if (ctrl) {
    for (int i = 0; i < viewers_.size(); i++) {
      PickResult result = viewers_[i]->handle_ctrl_click(position);
      // A domain of -1 means the tile was not hit. The first tile that is hit ends the search, and
      // its number is turned into a list index: with start row 2 and four columns, tile 3 is shape
      // 11.
      if (result.domain_ != -1) {
        result.shape_index_ = get_start_shape() + i;
        if (visualizer_) {
          visualizer_->handle_ctrl_click(result);
        }
        return;
      }
    }
    return;
  }
  int particle = -1;
  for (const auto& viewer : viewers_) {
    const int picked = viewer->handle_pick(position);
    // Every tile is asked and the last hit wins. If none is hit, particle stays -1 and is passed
    // on as such to the selection that `one` chooses.
    if (picked != -1) {
      particle = picked;
    }
  }
  if (!visualizer_) {
    return;
  }
  if (one) {
    visualizer_->set_selected_point_one(particle);
  } else {
    visualizer_->set_selected_point_two(particle);
  }
}

void Lightbox::handle_hover(int*) {}

void Lightbox::handle_key(int*, std::string key_symbol) {
  if (key_symbol != "Up" && key_symbol != "Down") {
    return;
  }
  const SliceView::SliceChange change = key_symbol == "Up" ? SliceView::Up : SliceView::Down;
  if (session_ && session_->get_image_sync_slice()) {
    if (viewers_.empty() || !viewers_[0]->get_shape()) {
      return;
    }
    SliceView& first = viewers_[0]->slice_view();
    first.change_slice(change);
    // With synchronized slices tile 0 leads. Its new position goes through its shape's transform
    // into a common space, then through each other shape's inverse into that shape's own
    // coordinates. If the first transform adds 10 to z and another adds 3, position 5 becomes 15
    // and then 12. Tiles without a shape are skipped.
    std::array<double, 3> world = first.get_slice_position();
    vtkSmartPointer<vtkTransform> transform = viewers_[0]->get_shape()->get_transform(0);
    transform->Update();
    transform->TransformPoint(world.data(), world.data());
    for (int i = 1; i < viewers_.size(); i++) {
      std::shared_ptr<Shape> shape = viewers_[i]->get_shape();
      if (!shape) {
        continue;
      }
      vtkSmartPointer<vtkTransform> inverse = shape->get_inverse_transform(0);
      inverse->Update();
      itk::Point<double, 3> point;
      inverse->TransformPoint(world.data(), point.GetDataPointer());
      viewers_[i]->slice_view().set_slice_position(point);
    }
  } else {
    // Without synchronization every tile steps from its own current slice, so their differences
    // remain.
    for (const auto& viewer : viewers_) {
      viewer->slice_view().change_slice(change);
    }
  }
}

void Lightbox::handle_right_click(int*, vtkRenderer* renderer) {
  for (int i = 0; i < viewers_.size(); i++) {
    // The renderer identifies the tile. A click on an empty tile emits nothing, since no shape in
    // the list belongs to it.
    if (viewers_[i]->get_renderer() == renderer && viewers_[i]->get_shape()) {
      Q_EMIT right_click(get_start_shape() + i);
    }
  }
}

void Lightbox::set_shared_window_and_level(double window, double level) {
  // The values reach the tiles only while the session shares window and level; otherwise the call
  // changes nothing here.
  if (!session_ || !session_->get_image_share_window_and_level()) {
    return;
  }
  for (const auto& viewer : viewers_) {
    viewer->slice_view().set_window_and_level(window, level);
  }
}

void Lightbox::handle_timer_callback() {
  // The counter wraps to 0 after frame 18, so it stays a valid index, also for setup_renderers,
  // which reads it for new tiles.
  timer_callback_count_ = (timer_callback_count_ + 1) % kSpinnerFrames;
  for (const auto& viewer : viewers_) {
    viewer->set_loading_screen(spinner_images_[timer_callback_count_]);
  }
  if (renderer_->GetRenderWindow()) {
    renderer_->GetRenderWindow()->Render();
  }
}

}  // namespace zorvane
