#include "Visualization/LandmarkWidget.h"

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkHandleWidget.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolygonalHandleRepresentation3D.h>
#include <vtkPolygonalSurfacePointPlacer.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkFollower.h>
#include <vtkPolyDataCollection.h>
#include <vtkTransform.h>

#include <QColor>
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Model/Session.h"
#include "Project/LandmarkDefinition.h"
#include "Project/Project.h"
#include "Utils/StudioUtils.h"
#include "Visualization/ParticleSphereMapper.h"
#include "Visualization/Viewer.h"

namespace zorvane {

namespace {

using Definitions = std::vector<std::vector<LandmarkDefinition>>;

//! The definition of a row's domain and landmark index; none when the project lacks it.
const LandmarkDefinition* find_definition(const Definitions& definitions, int domain, int index) {
  if (domain < 0 || domain >= static_cast<int>(definitions.size())) {
    return nullptr;
  }
  const auto& list = definitions[domain];
  if (index < 0 || index >= static_cast<int>(list.size())) {
    return nullptr;
  }
  return &list[index];
}

//! A colour text (name or hexadecimal RGB) as red, green, blue in 0..1; black when it names
//! no colour.
void parse_color(const std::string& text, double rgb[3]) {
  const QColor color(QString::fromStdString(text));
  rgb[0] = color.isValid() ? color.red() / 255.0 : 0.0;
  rgb[1] = color.isValid() ? color.green() / 255.0 : 0.0;
  rgb[2] = color.isValid() ? color.blue() / 255.0 : 0.0;
}

//! A landmark's share of its shape's size (the largest side of its surfaces' bounding
//! box) while the shape has no particles: about the size of particle glyphs of a model of
//! a hundred-odd particles, large enough to see and to click.
constexpr double kLandmarkShareOfShape = 0.04;

//! The radius landmarks are drawn at: the particles' glyph size once the shape has
//! particles; before, that size has no useful value (a default or automatic size with
//! nothing to measure) and a share of the shape's size is taken instead.
double landmark_radius(const Viewer& viewer) {
  auto shape = viewer.get_shape();
  if (!shape) {
    return viewer.get_glyph_size();
  }
  for (const Eigen::Index count : shape->get_world_domain_sizes()) {
    if (count > 0) {
      return viewer.get_glyph_size();
    }
  }
  const MeshGroup meshes = viewer.get_meshes();
  double extent = 0.0;
  if (meshes.valid()) {
    for (const auto& mesh : meshes.meshes()) {
      vtkPolyData* poly_data = mesh ? mesh->get_poly_data().GetPointer() : nullptr;
      if (!poly_data || poly_data->GetNumberOfPoints() < 1) {
        continue;
      }
      double bounds[6];
      poly_data->GetBounds(bounds);
      for (int axis = 0; axis < 3; axis++) {
        extent = std::max(extent, bounds[2 * axis + 1] - bounds[2 * axis]);
      }
    }
  }
  return extent > 0.0 && std::isfinite(extent) ? kLandmarkShareOfShape * extent : viewer.get_glyph_size();
}

void drop_handle(vtkHandleWidget* handle) {
  handle->SetEnabled(0);
  handle->SetInteractor(nullptr);
}

}  // namespace

void LandmarkCallback::Execute(vtkObject*, unsigned long, void*) {
  if (widget_) {
    widget_->store_positions();
  }
}

LandmarkWidget::LandmarkWidget(Viewer* viewer) : viewer_(viewer) {
  sphere_ = vtkSmartPointer<vtkSphereSource>::New();
  callback_ = vtkSmartPointer<LandmarkCallback>::New();
  callback_->set_widget(this);

  glyph_points_ = vtkSmartPointer<vtkPoints>::New();
  glyph_points_->SetDataTypeToDouble();
  glyph_point_set_ = vtkSmartPointer<vtkPolyData>::New();
  glyph_point_set_->SetPoints(glyph_points_);
  glyph_point_set_->GetPointData()->SetScalars(vtkSmartPointer<vtkFloatArray>::New());

  glyph_point_set_->SetVerts(vtkSmartPointer<vtkCellArray>::New());

  glyph_lut_ = vtkSmartPointer<vtkLookupTable>::New();
  glyph_mapper_ = vtkSmartPointer<ParticleSphereMapper>::New();
  glyph_mapper_->SetInputData(glyph_point_set_);
  glyph_mapper_->SetLookupTable(glyph_lut_);
  glyph_mapper_->SetColorModeToMapScalars();
  glyph_mapper_->ScalarVisibilityOn();

  glyph_actor_ = vtkSmartPointer<vtkActor>::New();
  glyph_actor_->SetMapper(glyph_mapper_);
  glyph_actor_->GetProperty()->SetSpecularColor(1.0, 1.0, 1.0);
  glyph_actor_->GetProperty()->SetDiffuse(0.8);
  glyph_actor_->GetProperty()->SetSpecular(0.3);
  glyph_actor_->GetProperty()->SetSpecularPower(10.0);
}

LandmarkWidget::~LandmarkWidget() { clear_landmark_handles(); }

bool LandmarkWidget::is_drag_mode() {
  auto session = viewer_->get_session();
  return session && session->get_landmark_drag_mode() && session->get_landmarks_active();
}

bool LandmarkWidget::is_glyph_mode() {
  auto session = viewer_->get_session();
  if (!session) {
    return true;
  }
  return !session->get_landmarks_active() ||
         (!session->get_landmark_drag_mode() && !session->get_show_landmark_labels());
}

void LandmarkWidget::clear_landmark_handles() {
  while (!handles_.empty()) {
    drop_handle(handles_.back());
    handles_.pop_back();
  }
}

void LandmarkWidget::update_landmarks() {
  if (is_glyph_mode()) {
    clear_landmark_handles();
    update_glyphs();
    return;
  }
  if (auto renderer = viewer_->get_renderer()) {
    renderer->RemoveActor(glyph_actor_);
  }
  auto shape = viewer_->get_shape();
  auto session = viewer_->get_session();
  if (!shape || !session->get_show_landmarks()) {
    clear_landmark_handles();
    return;
  }

  Eigen::MatrixXd& landmarks = shape->landmarks();
  const size_t rows = static_cast<size_t>(landmarks.rows());
  while (handles_.size() < rows) {
    handles_.push_back(create_handle());
  }
  while (handles_.size() > rows) {
    handles_.back()->SetEnabled(0);
    handles_.back()->SetInteractor(nullptr);
    handles_.pop_back();
  }

  const Definitions definitions = session->get_project()->get_all_landmark_definitions();
  const bool drag = is_drag_mode();
  for (size_t i = 0; i < rows; i++) {
    const int domain = static_cast<int>(landmarks(i, 0));
    const int index = static_cast<int>(landmarks(i, 1));
    // A row without a definition stays in the matrix (it is the user's placement) and is
    // shown as an invisible landmark, so that handle i keeps showing row i.
    const LandmarkDefinition* definition = find_definition(definitions, domain, index);

    vtkHandleWidget* handle = handles_[i];
    handle->CreateDefaultRepresentation();
    auto* rep = vtkPolygonalHandleRepresentation3D::SafeDownCast(handle->GetRepresentation());

    auto transform = viewer_->get_landmark_transform(domain);
    transform->Update();
    double position[3] = {landmarks(i, 2), landmarks(i, 3), landmarks(i, 4)};
    transform->TransformPoint(position, position);
    rep->SetWorldPosition(position);

    rep->SetLabelVisibility(session->get_show_landmark_labels());
    rep->SetLabelText(definition ? definition->name_.c_str() : "");
    rep->GetLabelTextActor()->GetProperty()->SetColor(1.0, 1.0, 1.0);

    assign_handle_to_domain(handles_[i], domain);

    double color[3] = {0, 0, 0};
    if (definition) {
      parse_color(definition->color_, color);
    }
    vtkProperty* property = rep->GetProperty();
    property->SetColor(color);
    property->SetSpecularColor(1.0, 1.0, 1.0);
    property->SetDiffuse(0.8);
    property->SetSpecular(0.3);
    property->SetSpecularPower(10.0);

    if (definition && definition->visible_) {
      // Drawn while disabled; takes input only in drag mode.
      handle->SetShowInactive(true);
      handle->SetEnabled(1);
      handle->SetEnabled(0);
      if (drag) {
        handle->SetEnabled(1);
      }
    } else {
      handle->SetShowInactive(false);
      handle->SetEnabled(1);
      handle->SetEnabled(0);
    }
  }

  update_glyph_properties();
}

void LandmarkWidget::update_glyphs() {
  auto renderer = viewer_->get_renderer();
  auto shape = viewer_->get_shape();
  auto session = viewer_->get_session();
  if (!shape || !session || !session->get_show_landmarks()) {
    if (renderer) {
      renderer->RemoveActor(glyph_actor_);
    }
    return;
  }

  const Definitions definitions = session->get_project()->get_all_landmark_definitions();
  Eigen::MatrixXd& landmarks = shape->landmarks();
  const int n = static_cast<int>(landmarks.rows());

  auto* scalars = vtkFloatArray::SafeDownCast(glyph_point_set_->GetPointData()->GetScalars());
  // The number of table values is also the number of colours. Setting the number of colours
  // first would make the table skip its resize (it sees that number already), leaving it
  // with the storage of the previous count: none after a shape without landmarks.
  glyph_lut_->SetNumberOfTableValues(n);
  glyph_lut_->SetTableRange(0, n);
  glyph_mapper_->SetScalarRange(0, n);

  // The glyphs are rebuilt aside and replace the shown ones only when they differ: a tile
  // shown again with the same landmarks leaves them (and a run's kept picture) untouched.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetDataType(glyph_points_->GetDataType());
  std::vector<float> values;
  // One transform per domain, not per row: a shape may carry a great many landmarks.
  std::vector<vtkSmartPointer<vtkTransform>> transforms;
  for (int i = 0; i < n; i++) {
    const int domain = static_cast<int>(landmarks(i, 0));
    const LandmarkDefinition* definition = find_definition(definitions, domain, static_cast<int>(landmarks(i, 1)));
    if (!definition || !definition->visible_) {
      continue;
    }
    // A row with a definition has a domain of the project (find_definition checks it).
    if (static_cast<int>(transforms.size()) <= domain) {
      transforms.resize(static_cast<size_t>(domain) + 1);
    }
    auto& transform = transforms[static_cast<size_t>(domain)];
    if (!transform) {
      transform = viewer_->get_landmark_transform(domain);
    }
    double position[3] = {landmarks(i, 2), landmarks(i, 3), landmarks(i, 4)};
    transform->TransformPoint(position, position);
    points->InsertNextPoint(position);
    values.push_back(static_cast<float>(i));
    double color[4] = {0, 0, 0, 1.0};
    parse_color(definition->color_, color);
    StudioUtils::set_table_value(glyph_lut_, i, color);
  }

  bool same = points->GetNumberOfPoints() == glyph_points_->GetNumberOfPoints() &&
              static_cast<vtkIdType>(values.size()) == scalars->GetNumberOfTuples();
  for (vtkIdType k = 0; same && k < points->GetNumberOfPoints(); k++) {
    double a[3];
    double b[3];
    points->GetPoint(k, a);
    glyph_points_->GetPoint(k, b);
    same = std::equal(a, a + 3, b) && scalars->GetValue(k) == values[static_cast<size_t>(k)];
  }
  if (!same) {
    glyph_points_->DeepCopy(points);
    scalars->Reset();
    for (float value : values) {
      scalars->InsertNextValue(value);
    }
    // The impostor mapper draws the vertices: one per point.
    const vtkIdType count = glyph_points_->GetNumberOfPoints();
    auto verts = vtkSmartPointer<vtkCellArray>::New();
    verts->AllocateExact(count, count);
    for (vtkIdType k = 0; k < count; k++) {
      verts->InsertNextCell(1, &k);
    }
    glyph_point_set_->SetVerts(verts);
    glyph_points_->Modified();
    scalars->Modified();
    glyph_point_set_->Modified();
  }

  // Without glyphs the actor is hidden: it draws nothing, and a hidden actor's glyphs
  // following the particles' size leave the tile's picture unchanged.
  glyph_actor_->SetVisibility(glyph_points_->GetNumberOfPoints() > 0);
  if (renderer) {
    renderer->AddActor(glyph_actor_);
  }
}

vtkSmartPointer<vtkHandleWidget> LandmarkWidget::create_handle() {
  auto handle = vtkSmartPointer<vtkHandleWidget>::New();
  auto rep = vtkSmartPointer<vtkPolygonalHandleRepresentation3D>::New();
  rep->SetHandle(sphere_->GetOutput());

  auto placer = vtkSmartPointer<vtkPolygonalSurfacePointPlacer>::New();
  for (const auto& actor : viewer_->get_unclipped_surface_actors()) {
    placer->AddProp(actor);
  }
  MeshGroup meshes = viewer_->get_meshes();
  if (meshes.valid()) {
    for (const auto& mesh : meshes.meshes()) {
      placer->GetPolys()->AddItem(mesh->get_poly_data());
    }
  }
  placer->SetDistanceOffset(0);
  rep->SetPointPlacer(placer);

  handle->EnableAxisConstraintOff();
  auto renderer = viewer_->get_renderer();
  handle->SetDefaultRenderer(renderer);
  if (renderer && renderer->GetRenderWindow()) {
    handle->SetInteractor(renderer->GetRenderWindow()->GetInteractor());
  }
  handle->SetRepresentation(rep);
  handle->AllowHandleResizeOff();
  rep->GetSelectedProperty()->SetColor(1.0, 1.0, 1.0);
  handle->AddObserver(vtkCommand::InteractionEvent, callback_);
  handle->EnabledOn();
  return handle;
}

void LandmarkWidget::assign_handle_to_domain(vtkSmartPointer<vtkHandleWidget> handle, int domain) {
  handle->CreateDefaultRepresentation();
  auto* rep = vtkPolygonalHandleRepresentation3D::SafeDownCast(handle->GetRepresentation());
  if (!rep) {
    return;
  }
  auto placer = vtkSmartPointer<vtkPolygonalSurfacePointPlacer>::New();
  placer->SetDistanceOffset(0);
  const auto actors = viewer_->get_unclipped_surface_actors();
  if (domain >= 0 && domain < static_cast<int>(actors.size())) {
    placer->AddProp(actors[domain]);
  }
  MeshGroup meshes = viewer_->get_meshes();
  if (meshes.valid() && domain >= 0 && domain < static_cast<int>(meshes.meshes().size())) {
    placer->GetPolys()->AddItem(meshes.meshes()[domain]->get_poly_data());
  }
  rep->SetPointPlacer(placer);
}

void LandmarkWidget::update_glyph_properties() {
  const int quality = static_cast<int>(viewer_->get_glyph_quality());
  sphere_->SetThetaResolution(quality);
  sphere_->SetPhiResolution(quality);
  const double radius = landmark_radius(*viewer_);
  sphere_->SetRadius(radius);
  sphere_->Update();
  // The glyph actor has no transform of its own: its points are already in view coordinates.
  glyph_mapper_->set_sphere_radius(radius, 1.0);
}

void LandmarkWidget::store_positions() {
  auto shape = viewer_->get_shape();
  if (!shape) {
    return;
  }
  Eigen::MatrixXd& landmarks = shape->landmarks();
  for (size_t i = 0; i < handles_.size() && static_cast<Eigen::Index>(i) < landmarks.rows(); i++) {
    auto* rep = vtkPolygonalHandleRepresentation3D::SafeDownCast(handles_[i]->GetRepresentation());
    if (!rep) {
      continue;
    }
    double position[3];
    rep->GetWorldPosition(position);
    const int domain = static_cast<int>(landmarks(i, 0));
    auto inverse = vtkSmartPointer<vtkTransform>::New();
    inverse->DeepCopy(viewer_->get_landmark_transform(domain));
    inverse->Inverse();
    inverse->Update();
    inverse->TransformPoint(position, position);
    landmarks(i, 2) = position[0];
    landmarks(i, 3) = position[1];
    landmarks(i, 4) = position[2];
  }
}

}  // namespace zorvane
