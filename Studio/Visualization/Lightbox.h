#pragma once

#include <vtkSmartPointer.h>
#include <vtkWeakPointer.h>

#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Model/Preferences.h"

class vtkCamera;
class vtkImageData;
class vtkLookupTable;
class vtkOrientationMarkerWidget;
class vtkRenderWindow;
class vtkRenderWindowInteractor;
class vtkRenderer;

namespace zorvane {

class KeptSceneImage;
class LookupTableCache;
class Session;
class Shape;
class StudioInteractorStyle;
class StudioSliceInteractorStyle;
class Viewer;
class Visualizer;

//! The grid of viewer tiles inside the main window's one render window: columns x visible
//! rows of tiles, each a `Viewer` with its own renderer, all sharing one camera. Shows a
//! window of the shape list starting at a start row, owns the orientation marker and the
//! two interactor styles, and routes the picks, keys, right clicks and window/level drags
//! the styles report. GUI thread only.
class Lightbox : public QObject {
  Q_OBJECT

 public:
  Lightbox();
  ~Lightbox() override;

  // ---- set-up ----

  //! Attaches the window (once, before it is shown) and builds the tiles.
  void set_render_window(vtkRenderWindow* render_window);
  vtkRenderWindow* get_render_window() const { return render_window_; }
  void set_visualizer(Visualizer* visualizer) { visualizer_ = visualizer; }
  //! Keeps the session and hands it to every tile. The tiles draw particles with the
  //! session's particle colour table, and follow it whenever a new one is stored.
  void set_session(QSharedPointer<Session> session);
  void set_interactor(vtkRenderWindowInteractor* interactor) { interactor_ = interactor; }

  // ---- layout and scrolling (need the render window) ----

  void set_tile_layout(int columns, int rows);
  //! Rows needed to show every shape.
  int get_num_rows() const;
  int get_num_rows_visible() const { return visible_rows_; }
  void set_start_row(int row);
  //! The index of the shape in the top-left tile.
  int get_start_shape() const { return start_row_ * columns_; }

  // ---- shapes and tiles ----

  //! Keeps the list and shows it; does not render (callers follow with `redraw`).
  void set_shapes(std::vector<std::shared_ptr<Shape>> shapes);
  std::vector<std::shared_ptr<Shape>> get_shapes() const { return shapes_; }
  QVector<QSharedPointer<Viewer>> get_viewers() const { return viewers_; }

  void setup_renderers();
  void display_shapes();
  void insert_shape_into_viewer(std::shared_ptr<Shape> shape, int tile);
  //! Fits the shared camera once, to the last tile that is ready at the first draw.
  void check_for_first_draw();
  //! Lets every tile take the meshes that arrived; the grid is drawn once control returns
  //! to the event loop, and only when a tile changed.
  void handle_new_mesh();
  //! Whether renders wait for the surfaces of the shapes just shown (see display_shapes).
  bool is_waiting_for_meshes() const { return waiting_for_meshes_; }
  //! Keeps the grid's picture until every tile that shows a shape has its surfaces, or
  //! `bound_ms` pass: the tiles of a project just opened are drawn complete, once, instead
  //! of empty first and again for every surface that arrives. Nothing waits when no tile
  //! is loading.
  void wait_for_meshes(int bound_ms);
  //! Renders the grid's window (or, while renders are held, marks it for the release).
  void redraw();
  //! As `redraw`, after a change of the tiles' particles alone: while particle frames are
  //! on, the particles are drawn over the kept picture of everything else when that is
  //! still what the tiles show (KeptSceneImage).
  void redraw_particles();
  //! Particle frames, for the redraws of a run that streams its particles into the tiles;
  //! off frees the kept picture.
  void set_particle_frames(bool on);
  bool particle_frames() const { return kept_scene_ != nullptr; }

  //! Holds the renders of the grid's window while it lives: one change that passes
  //! through several redraws (new glyph sizes, a refill, a new layout) draws once at the
  //! end, since only the last picture is ever seen. Holds nest; the release of the
  //! outermost one renders when a render was asked for, unless the caller renders next
  //! anyway (`render_on_release` false).
  class RenderHold {
   public:
    explicit RenderHold(Lightbox& lightbox, bool render_on_release = true);
    ~RenderHold();
    RenderHold(const RenderHold&) = delete;
    RenderHold& operator=(const RenderHold&) = delete;

   private:
    Lightbox& lightbox_;
    bool render_on_release_;
  };
  void clear_renderers();
  //! The camera position taken at the first draw.
  std::array<double, 3> initPos() const { return initial_position_; }
  void reset_camera();
  //! The shared camera looks along the direction of a new grid's again (down the z axis, y
  //! up), and the next first draw fits it: a new project does not inherit the turn the user
  //! gave the one before.
  void restore_initial_view();
  //! One clipping range for the shared camera from the union of every tile's bounds.
  void reset_camera_clipping_range();
  //! The tiles take the uniform feature range (when it applies): all of them, or `only`.
  void update_feature_range(Viewer* only = nullptr);
  //! Hands the table to every tile (the session's table when it changes, see set_session).
  void set_glyph_lut(vtkSmartPointer<vtkLookupTable> lut);
  //! The VTK table of the session's particle colour table (Session::get_glyph_lut), the same
  //! one while the colours stay the same; null without a session.
  vtkSmartPointer<vtkLookupTable> glyph_lut();
  void set_orientation_marker(Preferences::OrientationMarkerType type, Preferences::OrientationMarkerCorner corner);
  void set_orientation_marker_viewport();
  //! The slice style while an image shows as 2D slices, else the 3D style.
  void update_interactor_style();

  // ---- input routing from the interactor styles ----

  void handle_pick(int* position, bool one, bool ctrl);
  void handle_hover(int* position);
  void handle_key(int* position, std::string key_symbol);
  void handle_right_click(int* position, vtkRenderer* renderer);
  void set_shared_window_and_level(double window, double level);

 Q_SIGNALS:
  //! The shape-list index of the shape whose tile was right-clicked.
  void right_click(int index);

 public Q_SLOTS:
  //! Advances the loading spinner one frame and hands it to every tile.
  void handle_timer_callback();

 private:
  friend class LightboxTestAccess;

  //! Tile width and height in normalized window coordinates, in single precision.
  std::array<float, 2> tile_size() const;
  void load_spinner_frames();
  //! Renders the window now, or after the last hold when renders are held.
  void render();
  //! Whether a render asked for now waits (held, or waiting for the surfaces); marks it.
  bool render_waits();
  //! Renders the window once control returns to the event loop, unless it is rendered
  //! before: many requests in a row draw it once.
  void render_soon();
  //! Whether a tile shows a shape whose meshes have not all arrived.
  bool any_tile_loading() const;
  //! Ends the wait for the new shapes' surfaces and draws what a render asked for meanwhile.
  void finish_mesh_wait();
  //! The render widget's own repaints (a resize, an expose, the interactor's renders) wait as
  //! the grid's renders do, while renders are held or wait for surfaces: a repaint asked for
  //! meanwhile is drawn by the render at the end.
  void update_widget_repaints();

  vtkSmartPointer<vtkRenderer> renderer_;
  vtkCamera* camera_ = nullptr;
  std::vector<std::shared_ptr<Shape>> shapes_;
  QVector<QSharedPointer<Viewer>> viewers_;
  vtkRenderWindow* render_window_ = nullptr;
  vtkRenderWindowInteractor* interactor_ = nullptr;
  //! The interactor whose renders wait (see update_widget_repaints), and the observer that
  //! notes the renders it skipped.
  vtkWeakPointer<vtkRenderWindowInteractor> repaint_interactor_;
  unsigned long repaint_observer_ = 0;

  int columns_ = 4;
  int visible_rows_ = 4;
  int start_row_ = 0;
  bool first_draw_ = true;
  int render_holds_ = 0;
  bool render_pending_ = false;
  bool render_soon_ = false;
  bool waiting_for_meshes_ = false;
  bool render_deferred_ = false;
  //! Bounds the wait for the new shapes' surfaces.
  QTimer mesh_wait_timer_;

  vtkSmartPointer<StudioInteractorStyle> style_;
  vtkSmartPointer<StudioSliceInteractorStyle> slice_style_;
  Visualizer* visualizer_ = nullptr;

  std::vector<vtkSmartPointer<vtkImageData>> spinner_images_;
  QTimer loading_timer_;
  int timer_callback_count_ = 0;

  std::array<double, 3> initial_position_{{0, 0, 0}};

  vtkSmartPointer<vtkOrientationMarkerWidget> orientation_marker_widget_;
  Preferences::OrientationMarkerType orientation_marker_type_ = Preferences::None;
  Preferences::OrientationMarkerCorner orientation_marker_corner_ = Preferences::UpperRight;

  QSharedPointer<Session> session_;
  //! While particle frames are on.
  std::unique_ptr<KeptSceneImage> kept_scene_;
  //! The VTK tables made of the session's particle colour tables.
  std::unique_ptr<LookupTableCache> glyph_tables_;
};

}  // namespace zorvane
