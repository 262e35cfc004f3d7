#pragma once

#include <vtkCommand.h>
#include <vtkSmartPointer.h>

#include <array>
#include <vector>

class vtkActor;
class vtkPlaneSource;
class vtkPolyDataMapper;
class vtkSphereSource;

namespace zorvane {

class PlaneConstraint;
class PlaneWidget;
class StudioHandleWidget;
class Viewer;

//! The texts of the plane-point menu.
namespace actions {
extern const char* const FLIP_PLANE;
extern const char* const DELETE_PLANE;
extern const char* const APPLY_PLANE;
}  // namespace actions

//! Writes the point handles' positions back into the planes at every step of a drag.
class PlaneCallback : public vtkCommand {
 public:
  static PlaneCallback* New() { return new PlaneCallback; }
  void set_widget(PlaneWidget* widget) { widget_ = widget; }
  void Execute(vtkObject* caller, unsigned long event, void* data) override;

 private:
  PlaneWidget* widget_ = nullptr;
};

//! The cutting planes of one viewer tile: a draggable handle per defining point (while
//! plane editing is on) and a translucent outlined quad per complete plane. Every change is
//! written into the shape's constraints and announced through the session. GUI thread only.
class PlaneWidget {
 public:
  //! Plane colours, red/green/blue 0..255.
  static const std::array<std::array<int, 3>, 6> colors;

  explicit PlaneWidget(Viewer* viewer);
  ~PlaneWidget();
  PlaneWidget(const PlaneWidget&) = delete;
  PlaneWidget& operator=(const PlaneWidget&) = delete;

  //! Rebuilds points and quads unless a store is in progress.
  void update();
  void clear_planes();
  void update_glyph_properties();
  void update_plane_points();
  void update_planes();
  int count_complete_planes();
  //! Tile pixels per world unit at the size of mesh `domain`.
  double get_offset_scale(int domain);
  void store_positions();

  void handle_right_click(int domain, int plane, int point);
  void set_plane_offset(int domain, int plane, int offset);
  //! Re-seats a plane on its mesh after an offset drag and clears the offset.
  void finalize_plane_offset(int domain, int plane);
  void flip_plane(int domain, int plane);
  void delete_plane(int domain, int plane);
  //! Copies the plane to the same domain of every other shape.
  void apply_plane(int domain, int plane);
  PlaneConstraint& get_plane_reference(int domain, int plane);

  // Read by tests.
  const std::vector<vtkSmartPointer<StudioHandleWidget>>& get_handles() const { return handles_; }
  const std::vector<vtkSmartPointer<vtkPlaneSource>>& get_plane_sources() const { return plane_sources_; }
  const std::vector<vtkSmartPointer<vtkPolyDataMapper>>& get_plane_mappers() const { return plane_mappers_; }
  const std::vector<vtkSmartPointer<vtkActor>>& get_plane_actors() const { return plane_actors_; }

 private:
  vtkSmartPointer<StudioHandleWidget> create_handle();
  void assign_handle_to_domain(vtkSmartPointer<StudioHandleWidget> handle, int domain);
  //! Domains that both the project and the shape's constraints have.
  int number_of_plane_domains();
  void drop_last_handle();

  bool block_update_ = false;
  Viewer* viewer_;
  vtkSmartPointer<vtkSphereSource> sphere_;
  std::vector<vtkSmartPointer<StudioHandleWidget>> handles_;
  std::vector<vtkSmartPointer<vtkPlaneSource>> plane_sources_;
  std::vector<vtkSmartPointer<vtkPolyDataMapper>> plane_mappers_;
  std::vector<vtkSmartPointer<vtkActor>> plane_actors_;
  vtkSmartPointer<PlaneCallback> callback_;
};

}  // namespace zorvane
