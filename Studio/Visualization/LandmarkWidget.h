#pragma once

#include <vtkCommand.h>
#include <vtkSmartPointer.h>

#include <vector>

class vtkActor;
class vtkHandleWidget;
class vtkLookupTable;
class vtkPoints;
class vtkPolyData;
class vtkSphereSource;

namespace zorvane {

class LandmarkWidget;
class ParticleSphereMapper;
class Viewer;

//! Writes the handles' positions back into the shape at every step of a landmark drag.
class LandmarkCallback : public vtkCommand {
 public:
  static LandmarkCallback* New() { return new LandmarkCallback; }
  void set_widget(LandmarkWidget* widget) { widget_ = widget; }
  void Execute(vtkObject* caller, unsigned long event, void* data) override;

 private:
  LandmarkWidget* widget_ = nullptr;
};

//! The landmarks of one viewer tile: one glyph actor of coloured spheres (impostors, as the
//! particles are drawn, so that a shape with many landmarks costs a point each) while nothing is
//! edited, or one handle per landmark row, held on its own domain's surface, while the user
//! places landmarks with drag or labels on. Dragged positions go straight into the shape's
//! landmark matrix in the domain's own coordinates. GUI thread only.
class LandmarkWidget {
 public:
  explicit LandmarkWidget(Viewer* viewer);
  ~LandmarkWidget();
  LandmarkWidget(const LandmarkWidget&) = delete;
  LandmarkWidget& operator=(const LandmarkWidget&) = delete;

  //! Rebuilds the glyphs or the handles for the viewer's shape and the session's settings.
  void update_landmarks();
  //! Disables, detaches and drops every handle, the last first.
  void clear_landmark_handles();
  //! The sphere of glyphs and handles follows the viewer's glyph size and quality.
  void update_glyph_properties();
  //! Writes every handle's position into its row's x, y, z (domain coordinates).
  void store_positions();

  // Read by tests and the viewer.
  const std::vector<vtkSmartPointer<vtkHandleWidget>>& get_handles() const { return handles_; }
  vtkSmartPointer<vtkActor> get_glyph_actor() const { return glyph_actor_; }
  vtkSmartPointer<vtkPolyData> get_glyph_point_set() const { return glyph_point_set_; }
  vtkSmartPointer<vtkLookupTable> get_glyph_lut() const { return glyph_lut_; }

 private:
  void update_glyphs();
  vtkSmartPointer<vtkHandleWidget> create_handle();
  void assign_handle_to_domain(vtkSmartPointer<vtkHandleWidget> handle, int domain);
  bool is_glyph_mode();
  bool is_drag_mode();

  Viewer* viewer_;
  std::vector<vtkSmartPointer<vtkHandleWidget>> handles_;
  vtkSmartPointer<vtkSphereSource> sphere_;
  vtkSmartPointer<LandmarkCallback> callback_;
  vtkSmartPointer<vtkPoints> glyph_points_;
  vtkSmartPointer<vtkPolyData> glyph_point_set_;
  vtkSmartPointer<ParticleSphereMapper> glyph_mapper_;
  vtkSmartPointer<vtkActor> glyph_actor_;
  vtkSmartPointer<vtkLookupTable> glyph_lut_;
};

}  // namespace zorvane
