// The tile's compare meshes (a second mesh drawn over each domain, or the distance to it as a
// field on the shape's surface) and the clipping planes of its plane constraints. The rest of
// the tile is in Viewer.cpp; its feature map in ViewerFeatureMap.cpp.
#include <vtkActor.h>
#include <vtkDataArray.h>
#include <vtkPlane.h>
#include <vtkPlaneCollection.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <algorithm>
#include <exception>
#include <vector>

#include "Analyze/MeshGroup.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Common/Logging.h"
#include "Mesh/Mesh.h"
#include "Model/Session.h"
#include "Optimize/Constraints/Constraints.h"
#include "Utils/StudioUtils.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {

namespace {

//! Whether the mapper's clipping planes are `planes`, in order, by origin and normal.
bool same_planes(vtkPlaneCollection* current, const std::vector<vtkSmartPointer<vtkPlane>>& planes) {
  // A null collection counts as zero planes, so a mapper that was never clipped matches an empty
  // wanted list and is left alone.
  const int count = current ? current->GetNumberOfItems() : 0;
  if (count != static_cast<int>(planes.size())) {
    return false;
  }
  for (int k = 0; k < count; k++) {
    vtkPlane* a = current->GetItem(k);
    vtkPlane* b = planes[static_cast<size_t>(k)];
    // The values are compared exactly and not the pointers, because transform_plane makes new
    // plane objects on every call and pointers would never match. A rounding difference counts as
    // a change and merely costs a replacement.
    if (!std::equal(a->GetOrigin(), a->GetOrigin() + 3, b->GetOrigin()) ||
        !std::equal(a->GetNormal(), a->GetNormal() + 3, b->GetNormal())) {
      return false;
    }
  }
  return true;
}

//! The display mode of the meshes the compare popup asks for.
DisplayMode compare_display_mode(const CompareSettings& compare) {
  // Original wins when both boxes are checked; with neither checked the mode falls through to
  // Reconstructed.
  if (compare.original_checked_) {
    return DisplayMode::Original;
  }
  if (compare.groomed_checked_) {
    return DisplayMode::Groomed;
  }
  return DisplayMode::Reconstructed;
}

}  // namespace

// The mean takes precedence over the shape's own meshes. Without a visualizer or a mean the group
// is replaced by an empty one, so meshes from an earlier setting do not linger.
void Viewer::fill_compare_meshes() {
  const CompareSettings compare = session_->get_compare_settings();
  if (compare.mean_shape_checked_) {
    std::shared_ptr<Shape> mean = visualizer_ ? visualizer_->get_mean_shape() : nullptr;
    *compare_meshes_ = mean ? mean->get_meshes(DisplayMode::Reconstructed, false) : MeshGroup();
  } else {
    *compare_meshes_ = shape_->get_meshes(compare_display_mode(compare), false);
  }
}

void Viewer::compute_surface_distance(int domain, vtkSmartPointer<vtkPolyData> poly_data) {
  // The compare group can hold fewer domains than the shape, or none at all; such a domain gets no
  // distance field.
  if (domain >= static_cast<int>(compare_meshes_->meshes().size()) || !compare_meshes_->meshes()[domain]) {
    return;
  }
  vtkSmartPointer<vtkPolyData> target = compare_meshes_->meshes()[domain]->get_poly_data();
  if (!target) {
    return;
  }
  const CompareSettings compare = session_->get_compare_settings();
  if (compare.mean_shape_checked_) {
    // The mean lies in its own frame: bring it into the shape's.
    auto inverse = vtkSmartPointer<vtkTransform>::New();
    // Inverse() changes the transform in place, so it is applied to a copy and the visualizer's
    // own object keeps its direction.
    inverse->DeepCopy(visualizer_->get_transform(shape_, compare_display_mode(compare),
                                                 visualizer_->get_alignment_domain(), domain));
    inverse->Inverse();
    auto filter = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
    filter->SetInputData(target);
    filter->SetTransform(inverse);
    filter->Update();
    target = filter->GetOutput();
  }
  try {
    Mesh surface(poly_data);
    // The distance is measured from the points of the surface to the cells of the target, so both
    // must be in the same frame by now. Only the first returned array is used.
    const std::vector<vtkSmartPointer<vtkDataArray>> fields = surface.distance(Mesh(target), Mesh::PointToCell);
    if (!fields.empty() && fields[0]) {
      surface.setField("distance", fields[0], Mesh::Point);
    }
  } catch (const std::exception& e) {
    // A failed measurement is logged and goes no further: the surface is then left without a new
    // distance field.
    ZV_LOG_ERROR("Unable to compute the surface distance: {}", e.what());
  }
}

void Viewer::insert_compare_meshes() {
  if (!session_ || !shape_) {
    return;
  }
  const CompareSettings compare = session_->get_compare_settings();
  // In distance mode the comparison is shown as a field on the shape's surface, so no second mesh
  // is set up.
  if (!compare.compare_enabled_ || compare.surface_distance_mode_ || !compare_meshes_->valid()) {
    return;
  }
  const DisplayMode mode = compare_display_mode(compare);
  const int schemes = static_cast<int>(color_schemes_.schemes.size());
  const auto& meshes = compare_meshes_->meshes();
  // Bounded by both lists, since meshes and actors can differ in number; an actor beyond the last
  // mesh is not touched here.
  for (size_t i = 0; i < meshes.size() && i < compare_actors_.size(); i++) {
    vtkSmartPointer<vtkPolyData> poly_data = meshes[i]->get_poly_data();
    if (!poly_data) {
      continue;
    }
    vtkSmartPointer<vtkTransform> transform =
        visualizer_->get_transform(shape_, mode, visualizer_->get_alignment_domain(), static_cast<int>(i));
    if (is_reverse(transform)) {
      poly_data = StudioUtils::reverse_poly_data(poly_data);
    }
    // The mean already lies in the frame the shape is moved into, so it is drawn with a new
    // transform, which is the identity.
    if (compare.mean_shape_checked_) {
      transform = vtkSmartPointer<vtkTransform>::New();
    }
    compare_actors_[i]->SetUserTransform(transform);
    compare_mappers_[i]->SetInputData(poly_data);
    // The extra 1 steps past the tile's own scheme, and the modulo wraps at the end of the list:
    // with 4 schemes and scheme_ 3, domain 0 takes (0 + 3 + 1) % 4 = 0.
    const int c = (static_cast<int>(i) + scheme_ + 1) % schemes;
    const auto& foreground = color_schemes_.schemes[c].foreground;
    vtkActor* actor = compare_actors_[i];
    actor->SetMapper(compare_mappers_[i]);
    actor->GetProperty()->SetDiffuseColor(foreground[0], foreground[1], foreground[2]);
    actor->GetProperty()->SetSpecular(0.2);
    actor->GetProperty()->SetSpecularPower(15);
    actor->GetProperty()->SetOpacity(compare.opacity_);
  }
}

vtkSmartPointer<vtkPlane> Viewer::transform_plane(vtkSmartPointer<vtkPlane> plane,
                                                  vtkSmartPointer<vtkTransform> transform) {
  transform->Update();
  double origin[3], normal[3];
  plane->GetOrigin(origin);
  plane->GetNormal(normal);
  // The tip has to be computed before the origin is overwritten by its transformed value below.
  double tip[3] = {origin[0] + normal[0], origin[1] + normal[1], origin[2] + normal[2]};
  transform->TransformPoint(origin, origin);
  transform->TransformPoint(tip, tip);
  auto moved = vtkSmartPointer<vtkPlane>::New();
  moved->SetOrigin(origin);
  // Subtracting the two mapped points cancels the translation. Moving by (5, 0, 0) takes origin
  // (0, 0, 0) and normal (0, 0, 1) to origin (5, 0, 0) and tip (5, 0, 1), so the normal stays (0,
  // 0, 1). It is not normalised: a uniform scale of 2 gives it length 2.
  moved->SetNormal(tip[0] - origin[0], tip[1] - origin[1], tip[2] - origin[2]);
  return moved;
}

void Viewer::update_clipping_planes() {
  for (size_t i = 0; i < surface_mappers_.size(); i++) {
    std::vector<vtkSmartPointer<vtkPlane>> planes;
    // Without a shape or session, or in the Reconstructed mode, the list stays empty, which takes
    // any earlier planes off the mapper below.
    if (shape_ && session_ && session_->get_display_mode() != DisplayMode::Reconstructed) {
      const int domain = static_cast<int>(i);
      for (const PlaneConstraint& plane : shape_->get_constraints(domain).getPlaneConstraints()) {
        // Only a constraint with exactly three points defines a plane; others are skipped.
        if (plane.points().size() != 3) {
          continue;
        }
        // VTK mappers clip in world coordinates, so the plane, kept in the shape's frame, needs
        // the domain's display transform. A new alignment domain thus calls for another update.
        auto transform = visualizer_->get_transform(shape_, visualizer_->get_alignment_domain(), domain);
        planes.push_back(transform_plane(plane.getVTKPlane(), transform));
      }
    }
    // Replacing the planes marks the mapper modified even when they are the same.
    if (same_planes(surface_mappers_[i]->GetClippingPlanes(), planes)) {
      continue;
    }
    surface_mappers_[i]->RemoveAllClippingPlanes();
    // Added in list order, which same_planes relies on at the next call.
    for (const auto& plane : planes) {
      surface_mappers_[i]->AddClippingPlane(plane);
    }
  }
}

}  // namespace zorvane
