/*
 * Shows a shape's plane constraints as draggable point handles and half-transparent sheets, and
 * writes the user's changes back to the shape. `update` fits the handles to the constraints'
 * points first and then the sheets to the planes that have three points. A drag runs the other
 * way: the shared callback calls `store_positions`, which copies the handles into the points.
 * Handles and points are matched by order alone, so both walks go by domain, plane and point.
 * Points are kept in the mesh's own coordinates; the landmark transform is applied for display and
 * undone on storing.
 */
#include "Visualization/PlaneWidget.h"

#include <vtkActor.h>
#include <vtkCutter.h>
#include <vtkPlane.h>
#include <vtkPlaneSource.h>
#include <vtkPointLocator.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolygonalHandleRepresentation3D.h>
#include <vtkPolygonalSurfacePointPlacer.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkReverseSense.h>
#include <vtkSphereSource.h>
#include <vtkFollower.h>
#include <vtkPolyDataCollection.h>
#include <vtkTransform.h>

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QScopedValueRollback>

#include <iostream>

#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Common/Logging.h"
#include "Model/Session.h"
#include "Optimize/Constraints/Constraints.h"
#include "Optimize/Constraints/PlaneConstraint.h"
#include "Project/Project.h"
#include "Visualization/StudioHandleWidget.h"
#include "Visualization/Viewer.h"

namespace zorvane {

namespace actions {
// These labels are also the keys by which `handle_right_click` tells the chosen entry, so they
// must differ from one another.
const char* const FLIP_PLANE = "Flip plane normal";
const char* const DELETE_PLANE = "Delete plane";
const char* const APPLY_PLANE = "Apply plane to all other shapes";
}  // namespace actions

// Red, green and blue from 0 to 255. The loops that step through the colours wrap at a literal 6,
// so a change in the number of entries has to be made there too.
const std::array<std::array<int, 3>, 6> PlaneWidget::colors = {{
    {{226, 149, 61}},
    {{127, 165, 123}},
    {{176, 64, 86}},
    {{84, 78, 171}},
    {{205, 216, 86}},
    {{100, 129, 163}},
}};

namespace {

// `index` must lie within the table, as it is not checked. VTK wants components from 0 to 1, so
// 226 becomes about 0.886.
void set_color(vtkProperty* property, int index) {
  const auto& c = PlaneWidget::colors[static_cast<size_t>(index)];
  property->SetColor(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0);
}

}  // namespace

// Runs on every interaction event of any handle, so the shape follows the drag continuously and
// not just on release.
void PlaneCallback::Execute(vtkObject*, unsigned long, void*) {
  if (widget_) {
    widget_->store_positions();
  }
}

PlaneWidget::PlaneWidget(Viewer* viewer) : viewer_(viewer) {
  sphere_ = vtkSmartPointer<vtkSphereSource>::New();
  callback_ = vtkSmartPointer<PlaneCallback>::New();
  callback_->set_widget(this);
}

PlaneWidget::~PlaneWidget() { clear_planes(); }

void PlaneWidget::update() {
  if (block_update_) {
    return;
  }
  update_plane_points();
  update_planes();
}

void PlaneWidget::drop_last_handle() {
  // Disabled while the interactor is still set, because disabling a VTK widget takes its observers
  // off that interactor.
  handles_.back()->SetEnabled(0);
  handles_.back()->SetInteractor(nullptr);
  handles_.pop_back();
}

// The sources, mappers and actors are parallel vectors: entry i of each belongs to the same sheet,
// so they grow and shrink together. The renderer may already be gone, in which case only the lists
// are emptied.
void PlaneWidget::clear_planes() {
  while (!handles_.empty()) {
    drop_last_handle();
  }
  auto renderer = viewer_->get_renderer();
  while (!plane_actors_.empty()) {
    if (renderer) {
      renderer->RemoveActor(plane_actors_.back());
    }
    plane_actors_.pop_back();
    plane_mappers_.pop_back();
    plane_sources_.pop_back();
  }
}

void PlaneWidget::update_glyph_properties() {
  const int quality = static_cast<int>(viewer_->get_glyph_quality());
  sphere_->SetThetaResolution(quality);
  sphere_->SetPhiResolution(quality);
  sphere_->SetRadius(viewer_->get_glyph_size());
  // The handles were given the sphere's output data, not a pipeline connection, so nothing else
  // would pull the new size through. One update here resizes all the handles at once.
  sphere_->Update();
}

// Takes the smaller count so that a domain index is valid for both the project and the shape: two
// domains in the project but constraints for one give 1. Shape and session are used unchecked, so
// callers must have them.
int PlaneWidget::number_of_plane_domains() {
  auto shape = viewer_->get_shape();
  const int names = viewer_->get_session()->get_project()->get_number_of_domains_per_subject();
  return std::min(names, static_cast<int>(shape->constraints().size()));
}

void PlaneWidget::update_plane_points() {
  auto shape = viewer_->get_shape();
  auto session = viewer_->get_session();
  if (!shape || !session || !session->get_show_planes()) {
    clear_planes();
    return;
  }
  const int domains = number_of_plane_domains();
  size_t count = 0;
  for (int d = 0; d < domains; d++) {
    for (const auto& plane : shape->get_constraints(d).getPlaneConstraints()) {
      count += plane.points().size();
    }
  }
  // Existing handles are reused and only the difference is created or dropped. Afterwards there is
  // exactly one handle per point, which keeps `handles_[h]` below in range.
  while (handles_.size() < count) {
    handles_.push_back(create_handle());
  }
  while (handles_.size() > count) {
    drop_last_handle();
  }

  const bool active = session->get_planes_active();
  size_t h = 0;
  for (int d = 0; d < domains; d++) {
    auto transform = viewer_->get_landmark_transform(d);
    transform->Update();
    int color = 0;
    auto& planes = shape->get_constraints(d).getPlaneConstraints();
    for (size_t j = 0; j < planes.size(); j++) {
      for (size_t k = 0; k < planes[j].points().size(); k++, h++) {
        StudioHandleWidget* handle = handles_[h];
        handle->CreateDefaultRepresentation();
        auto* rep = vtkPolygonalHandleRepresentation3D::SafeDownCast(handle->GetRepresentation());
        double position[3] = {planes[j].points()[k][0], planes[j].points()[k][1], planes[j].points()[k][2]};
        // From the mesh's coordinates to those on screen; `store_positions` applies the inverse.
        transform->TransformPoint(position, position);
        rep->SetWorldPosition(position);
        rep->GetLabelTextActor()->GetProperty()->SetColor(1.0, 1.0, 1.0);
        assign_handle_to_domain(handles_[h], d);
        // These indices are how a handle names its point later, for example to
        // `handle_right_click`. They are rewritten on every pass, since deleting a plane renumbers
        // the ones after it.
        handle->set_domain(d);
        handle->set_plane(static_cast<int>(j));
        handle->set_point(static_cast<int>(k));
        handle->set_plane_widget(this);
        set_color(rep->GetProperty(), color);
        if (active) {
          handle->SetShowInactive(true);
          handle->SetEnabled(1);
          handle->SetEnabled(0);
          handle->SetEnabled(1);
        } else {
          handle->SetShowInactive(false);
          handle->SetEnabled(1);
          handle->SetEnabled(0);
        }
      }
      color = (color + 1) % 6;
    }
  }
  update_glyph_properties();
}

vtkSmartPointer<StudioHandleWidget> PlaneWidget::create_handle() {
  auto handle = vtkSmartPointer<StudioHandleWidget>::New();
  auto rep = vtkSmartPointer<vtkPolygonalHandleRepresentation3D>::New();
  rep->SetHandle(sphere_->GetOutput());
  rep->SetPointPlacer(viewer_->get_point_placer());
  handle->EnableAxisConstraintOff();
  auto renderer = viewer_->get_renderer();
  handle->SetDefaultRenderer(renderer);
  if (renderer && renderer->GetRenderWindow()) {
    handle->SetInteractor(renderer->GetRenderWindow()->GetInteractor());
  }
  handle->SetRepresentation(rep);
  handle->AllowHandleResizeOff();
  rep->GetProperty()->SetLineWidth(1.0);
  rep->GetSelectedProperty()->SetColor(1.0, 1.0, 1.0);
  // One callback object serves all handles. It does not say which handle moved, which is why
  // `store_positions` reads every one of them back.
  handle->AddObserver(vtkCommand::InteractionEvent, callback_);
  handle->EnabledOn();
  return handle;
}

// Gives the handle a placer of its own that knows only this domain's surface, so a drag cannot
// carry the point onto another domain. It replaces the viewer's placer from `create_handle`, and
// is built anew on each update to pick up the current actors and mesh.
void PlaneWidget::assign_handle_to_domain(vtkSmartPointer<StudioHandleWidget> handle, int domain) {
  auto* rep = vtkPolygonalHandleRepresentation3D::SafeDownCast(handle->GetRepresentation());
  if (!rep) {
    return;
  }
  auto placer = vtkSmartPointer<vtkPolygonalSurfacePointPlacer>::New();
  placer->SetDistanceOffset(0);
  const auto actors = viewer_->get_unclipped_surface_actors();
  if (domain < static_cast<int>(actors.size())) {
    placer->AddProp(actors[domain]);
  }
  MeshGroup meshes = viewer_->get_meshes();
  if (meshes.valid() && domain < static_cast<int>(meshes.meshes().size())) {
    placer->GetPolys()->AddItem(meshes.meshes()[domain]->get_poly_data());
  }
  rep->SetPointPlacer(placer);
}

// Three points fix a plane; one with fewer has handles but no sheet. The result is 0 when planes
// are hidden, which makes `update_planes` drop all the sheets.
int PlaneWidget::count_complete_planes() {
  auto shape = viewer_->get_shape();
  auto session = viewer_->get_session();
  if (!shape || !session || !session->get_show_planes()) {
    return 0;
  }
  int count = 0;
  const int domains = number_of_plane_domains();
  for (int d = 0; d < domains; d++) {
    for (const auto& plane : shape->get_constraints(d).getPlaneConstraints()) {
      count += plane.points().size() == 3 ? 1 : 0;
    }
  }
  return count;
}

// Screen pixels per unit of mesh length, by which a plane's offset is divided to get a distance.
// With a window 800 pixels high, a viewport from 0.5 to 1.0 and a mesh of size 100, the scale is
// 800 * 0.5 / 100 = 4, so an offset of 20 moves the plane by 5. Without a mesh for the domain, a
// size of 100 is assumed.
double PlaneWidget::get_offset_scale(int domain) {
  double size = 100.0;
  MeshGroup meshes = viewer_->get_meshes();
  if (meshes.valid() && domain >= 0 && domain < static_cast<int>(meshes.meshes().size())) {
    size = meshes.meshes()[domain]->get_largest_dimension_size();
  }
  auto renderer = viewer_->get_renderer();
  const double height = renderer->GetRenderWindow()->GetSize()[1];
  double viewport[4];
  renderer->GetViewport(viewport);
  return height * (viewport[3] - viewport[1]) / size;
}

void PlaneWidget::update_planes() {
  const size_t n = static_cast<size_t>(count_complete_planes());
  auto renderer = viewer_->get_renderer();
  while (plane_sources_.size() < n) {
    auto source = vtkSmartPointer<vtkPlaneSource>::New();
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputConnection(source->GetOutputPort());
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    actor->GetProperty()->SetOpacity(0.5);
    actor->GetProperty()->SetColor(0, 0, 0.8);
    actor->GetProperty()->SetEdgeColor(1, 1, 1);
    actor->GetProperty()->SetLineWidth(4.0);
    actor->GetProperty()->EdgeVisibilityOn();
    actor->PickableOff();
    plane_sources_.push_back(source);
    plane_mappers_.push_back(mapper);
    plane_actors_.push_back(actor);
  }
  while (plane_sources_.size() > n) {
    if (renderer) {
      renderer->RemoveActor(plane_actors_.back());
    }
    plane_actors_.pop_back();
    plane_mappers_.pop_back();
    plane_sources_.pop_back();
  }

  auto shape = viewer_->get_shape();
  auto session = viewer_->get_session();
  if (!shape || !session || !session->should_show_planes()) {
    return;
  }
  MeshGroup meshes = viewer_->get_meshes();
  if (!meshes.valid()) {
    return;
  }
  const int domains = number_of_plane_domains();
  size_t q = 0;
  int color = 0;
  for (int d = 0; d < domains; d++) {
    auto& planes = shape->get_constraints(d).getPlaneConstraints();
    for (auto& plane : planes) {
      // `q` counts only the sheets drawn, so it falls behind the plane's index once an incomplete
      // plane is passed. Planes with 3, 2 and 3 points use sheets 0 and 1.
      if (plane.points().size() == 3 && q < n && d < static_cast<int>(meshes.meshes().size())) {
        plane.updatePlaneFromPoints();
        const double size = meshes.meshes()[d]->get_largest_dimension_size();
        const double scale = get_offset_scale(d);
        const Eigen::Vector3d centre = plane.getPlanePoint() + plane.getPlaneNormal() * plane.getOffset() / scale;

        // A new source each time, because setting the normal and centre moves the source's origin
        // as well. On a reused source the two corner points would be combined with the origin left
        // by the last placement.
        auto source = vtkSmartPointer<vtkPlaneSource>::New();
        source->SetPoint1(size, 0, 0);
        source->SetPoint2(0, size, 0);
        double normal[3] = {plane.getPlaneNormal()[0], plane.getPlaneNormal()[1], plane.getPlaneNormal()[2]};
        double middle[3] = {centre[0], centre[1], centre[2]};
        source->SetNormal(normal);
        source->SetCenter(middle);
        plane_sources_[q] = source;

        auto transform = viewer_->get_landmark_transform(d);
        // A mirroring transform turns the winding of the cells round, so it is reversed beforehand
        // to come out right on screen.
        if (Viewer::is_reverse(transform)) {
          auto reverse = vtkSmartPointer<vtkReverseSense>::New();
          reverse->ReverseNormalsOff();
          reverse->ReverseCellsOn();
          reverse->SetInputConnection(source->GetOutputPort());
          plane_mappers_[q]->SetInputConnection(reverse->GetOutputPort());
        } else {
          plane_mappers_[q]->SetInputConnection(source->GetOutputPort());
        }
        plane_actors_[q]->SetUserTransform(transform);
        set_color(plane_actors_[q]->GetProperty(), color);
        if (renderer) {
          // Adding an actor the renderer already holds has no effect, so this can run on every
          // update.
          renderer->AddActor(plane_actors_[q]);
        }
        q++;
      }
      color = (color + 1) % 6;
    }
  }
}

void PlaneWidget::store_positions() {
  auto shape = viewer_->get_shape();
  if (!shape) {
    return;
  }
  // The handle being dragged stays in place while the rest of the window follows the edit, which
  // the session announces when `edit` ends (before the flag is restored).
  const QScopedValueRollback<bool> dragged(block_update_);
  // Must stay declared after `dragged`: locals are destroyed in reverse order, and the
  // announcement has to come while the flag is still up.
  const Session::Edit edit(*viewer_->get_session(), SessionChange::planes);
  const int domains = number_of_plane_domains();
  size_t h = 0;
  for (int d = 0; d < domains; d++) {
    auto inverse = viewer_->get_inverse_landmark_transform(d);
    for (auto& plane : shape->get_constraints(d).getPlaneConstraints()) {
      for (auto& point : plane.points()) {
        // With fewer handles than points, as when planes are hidden, the remaining points keep
        // their stored positions.
        if (h >= handles_.size()) {
          break;
        }
        auto* rep = vtkPolygonalHandleRepresentation3D::SafeDownCast(handles_[h++]->GetRepresentation());
        double position[3];
        rep->GetWorldPosition(position);
        inverse->TransformPoint(position, position);
        point = Eigen::Vector3d(position[0], position[1], position[2]);
      }
    }
  }
  // `update` will be blocked during the announcement, so the sheets of this widget are redrawn
  // directly.
  update_planes();
  block_update_ = true;
}

void PlaneWidget::handle_right_click(int domain, int plane, int point) {
  // `popup` returns at once, so the menu cannot live on the stack, and the lambda copies the
  // indices. Qt deletes the menu when it closes.
  auto* menu = new QMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(actions::FLIP_PLANE);
  menu->addAction(actions::DELETE_PLANE);
  menu->addAction(actions::APPLY_PLANE);
  QObject::connect(menu, &QMenu::triggered, menu, [this, domain, plane, point](QAction* action) {
    const std::string text = action->text().toStdString();
    std::cerr << "callback: " << text << domain << "," << plane << "," << point << "\n";
    if (text == actions::FLIP_PLANE) {
      flip_plane(domain, plane);
    } else if (text == actions::DELETE_PLANE) {
      delete_plane(domain, plane);
    } else if (text == actions::APPLY_PLANE) {
      apply_plane(domain, plane);
    }
  });
  menu->popup(QCursor::pos());
}

PlaneConstraint& PlaneWidget::get_plane_reference(int domain, int plane) {
  return viewer_->get_shape()->get_constraints(domain).getPlaneConstraints()[static_cast<size_t>(plane)];
}

void PlaneWidget::flip_plane(int domain, int plane) {
  auto& p = get_plane_reference(domain, plane);
  if (p.points().size() != 3) {
    ZV_LOG_ERROR("Plane doesn't have 3 points");
    return;
  }
  const Session::Edit edit(*viewer_->get_session(), SessionChange::planes);
  // Exchanging two corners reverses the winding and with it the cross product: (0,0,0), (1,0,0),
  // (0,1,0) gives a normal along +z, and the swapped order gives one along -z. The plane itself
  // stays where it is.
  std::swap(p.points()[0], p.points()[2]);
}

void PlaneWidget::delete_plane(int domain, int plane) {
  const Session::Edit edit(*viewer_->get_session(), SessionChange::planes);
  auto& planes = viewer_->get_shape()->get_constraints(domain).getPlaneConstraints();
  planes.erase(planes.begin() + plane);
}

void PlaneWidget::apply_plane(int domain, int plane) {
  const PlaneConstraint& source = get_plane_reference(domain, plane);
  if (source.points().size() != 3) {
    ZV_LOG_ERROR("Can't apply plane that doesn't have 3 points");
    return;
  }
  auto shape = viewer_->get_shape();
  auto session = viewer_->get_session();
  const Session::Edit edit(*session, SessionChange::planes);
  for (const auto& other : session->get_shapes()) {
    if (other == shape) {
      continue;
    }
    // Goes through the coordinates the shapes share: this shape's transform leads there, the other
    // shape's inverse leads back into its own mesh coordinates.
    auto to_common = shape->get_transform(domain);
    auto to_other = other->get_inverse_transform(domain);
    PlaneConstraint copy = source;
    for (auto& point : copy.points()) {
      double p[3] = {point[0], point[1], point[2]};
      to_common->TransformPoint(p, p);
      to_other->TransformPoint(p, p);
      point = Eigen::Vector3d(p[0], p[1], p[2]);
    }
    copy.updatePlaneFromPoints();
    other->get_constraints(domain).getPlaneConstraints().push_back(copy);
  }
}

// A preview: only the drawn sheet moves, while the three points stay put and no session edit is
// made. `finalize_plane_offset` turns the offset into new points.
void PlaneWidget::set_plane_offset(int domain, int plane, int offset) {
  get_plane_reference(domain, plane).setOffset(offset);
  update_planes();
}

void PlaneWidget::finalize_plane_offset(int domain, int plane) {
  MeshGroup meshes = viewer_->get_meshes();
  if (!meshes.valid() || domain >= static_cast<int>(meshes.meshes().size())) {
    return;
  }
  PlaneConstraint& p = get_plane_reference(domain, plane);
  if (p.points().size() != 3) {
    return;
  }
  const Session::Edit edit(*viewer_->get_session(), SessionChange::planes);
  // Copied before the points are snapped, so that the plane can be restored if the result is
  // unusable.
  const PlaneConstraint backup = p;
  vtkSmartPointer<vtkPlane> cut_plane = p.getVTKPlane();
  const double scale = get_offset_scale(domain);
  double origin[3];
  for (int c = 0; c < 3; c++) {
    origin[c] = p.getPlanePoint()[c] + p.getPlaneNormal()[c] * p.getOffset() / scale;
  }
  // The cut is made where the sheet was drawn, using the same shift as `update_planes`, but in
  // mesh coordinates and without the landmark transform, as the points are kept there.
  cut_plane->SetOrigin(origin);

  auto cutter = vtkSmartPointer<vtkCutter>::New();
  cutter->SetInputData(meshes.meshes()[domain]->get_poly_data());
  cutter->SetCutFunction(cut_plane);
  cutter->Update();
  vtkPolyData* cut = cutter->GetOutput();
  // If the shifted plane misses the mesh there is nothing to snap to, and the points stay as they
  // were.
  if (cut->GetNumberOfPoints() > 0) {
    auto locator = vtkSmartPointer<vtkPointLocator>::New();
    locator->SetDataSet(cut);
    locator->BuildLocator();
    for (auto& point : p.points()) {
      double nearest[3];
      // Snaps to the nearest vertex of the cut, which puts the point on both the surface and the
      // shifted plane.
      cut->GetPoint(locator->FindClosestPoint(point.data()), nearest);
      point = Eigen::Vector3d(nearest[0], nearest[1], nearest[2]);
    }
  }
  const auto& points = p.points();
  // On a small cut two points can snap to the same vertex, and three points that are not distinct
  // no longer fix a plane.
  if (points[0] == points[1] || points[0] == points[2] || points[1] == points[2]) {
    ZV_LOG_MESSAGE("Plane finalizing found co-incident points, reverting plane");
    p = backup;
  }
  // Comes after the restore, which brings the old offset back with it. The offset is now either
  // part of the points or given up, and keeping it would shift the sheet again.
  p.setOffset(0);
  if (!block_update_) {
    update_plane_points();
    update_planes();
  }
}

}  // namespace zorvane
