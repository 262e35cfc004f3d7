// One tile of the viewer grid: the shape it shows, its surfaces, particle glyphs, actors,
// annotations, camera and picking. Its feature map, the feature range and the difference
// vectors are in ViewerFeatureMap.cpp; compare meshes and clipping planes in
// ViewerCompareAndClipping.cpp.
#include "Visualization/Viewer.h"

#include <vtkActor.h>
#include <vtkArrowSource.h>
#include <vtkCamera.h>
#include <vtkCell.h>
#include <vtkCellArray.h>
#include <vtkCellPicker.h>
#include <vtkCornerAnnotation.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkGlyph3D.h>
#include <vtkIdTypeArray.h>
#include <vtkImageData.h>
#include <vtkLinearTransform.h>
#include <vtkLookupTable.h>
#include <vtkMatrix4x4.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataCollection.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolygonalSurfacePointPlacer.h>
#include <vtkPropCollection.h>
#include <vtkPropPicker.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkReverseSense.h>
#include <vtkScalarBarActor.h>
#include <vtkSphereSource.h>
#include <vtkTextProperty.h>
#include <vtkTransform.h>
#include <vtkTransformPolyDataFilter.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include <Eigen/Core>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Common/Logging.h"
#include "Model/Session.h"
#include "Optimize/Constraints/Constraints.h"
#include "Project/Subject.h"
#include "Utils/StudioUtils.h"
#include "Visualization/LandmarkWidget.h"
#include "Visualization/PaintWidget.h"
#include "Visualization/ParticleSphereMapper.h"
#include "Visualization/PlaneWidget.h"
#include "Visualization/RemovedProps.h"
#include "Visualization/SliceView.h"
#include "Visualization/SurfacePaint.h"
#include "Visualization/UnclippedSurfaceMapper.h"
#include "Visualization/Visualizer.h"

namespace zorvane {

// The same grey has two uses: it colours the unclipped surface, seen where the clipped copy is cut
// away, and it is entry 0 of the free-form tables, seen where a surface is painted as excluded.
const double Viewer::EXCLUDED_COLOR[4] = {0.45, 0.45, 0.45, 1.0};

namespace {

//! Gives `actor` the transform unless it already has an equal one: a new object, even an
//! equal one, marks the actor modified.
void set_user_transform(vtkActor* actor, vtkTransform* transform) {
  vtkLinearTransform* current = actor->GetUserTransform();
  // A null on either side, or a differing matrix, falls through to the assignment. When the
  // matrices agree the actor keeps its old transform object, so changing the new object in place
  // afterwards would not move the actor.
  if (current && transform && current != transform &&
      StudioUtils::same_matrix(current->GetMatrix(), transform->GetMatrix())) {
    return;
  }
  actor->SetUserTransform(transform);
}

//! Sets the mapper's input unless it is already that data: setting it again connects a
//! new producer and marks the mapper modified.
void set_input(vtkPolyDataMapper* mapper, vtkPolyData* poly_data) {
  if (mapper->GetInput() != poly_data) {
    mapper->SetInputData(poly_data);
  }
}

void set_glyph_lighting(vtkActor* actor) {
  actor->GetProperty()->SetSpecularColor(1.0, 1.0, 1.0);
  actor->GetProperty()->SetDiffuse(0.8);
  actor->GetProperty()->SetSpecular(0.3);
  actor->GetProperty()->SetSpecularPower(10.0);
}

}  // namespace

Viewer::Viewer() : meshes_(std::make_unique<MeshGroup>()), compare_meshes_(std::make_unique<MeshGroup>()) {
  slice_view_ = std::make_unique<SliceView>(this);

  cell_picker_ = vtkSmartPointer<vtkCellPicker>::New();
  // Both pickers hit just what is on their lists, which update_actors refills with the unclipped
  // surfaces of the shown domains.
  cell_picker_->PickFromListOn();
  prop_picker_ = vtkSmartPointer<vtkPropPicker>::New();
  prop_picker_->PickFromListOn();
  point_placer_ = vtkSmartPointer<vtkPolygonalSurfacePointPlacer>::New();
  point_placer_->SetDistanceOffset(0);

  landmark_widget_ = std::make_shared<LandmarkWidget>(this);
  plane_widget_ = std::make_shared<PlaneWidget>(this);
  paint_widget_ = vtkSmartPointer<PaintWidget>::New();
  paint_widget_->set_viewer(this);

  // particle glyphs
  glyph_points_ = vtkSmartPointer<vtkPoints>::New();
  glyph_points_->SetDataTypeToDouble();
  glyph_point_set_ = vtkSmartPointer<vtkPolyData>::New();
  glyph_point_set_->SetPoints(glyph_points_);
  glyph_point_set_->GetPointData()->SetScalars(vtkSmartPointer<vtkFloatArray>::New());

  sphere_source_ = vtkSmartPointer<vtkSphereSource>::New();
  reverse_sphere_ = vtkSmartPointer<vtkReverseSense>::New();
  reverse_sphere_->SetInputConnection(sphere_source_->GetOutputPort());
  reverse_sphere_->ReverseCellsOn();
  reverse_sphere_->ReverseNormalsOff();

  glyphs_ = vtkSmartPointer<vtkGlyph3D>::New();
  glyphs_->SetInputData(glyph_point_set_);
  glyphs_->ScalingOn();
  glyphs_->ClampingOff();
  glyphs_->SetScaleModeToDataScalingOff();
  glyphs_->SetSourceConnection(sphere_source_->GetOutputPort());
  // Adds the InputPointIds array to the output, without which handle_pick could not tell which
  // glyph a hit cell belongs to.
  glyphs_->GeneratePointIdsOn();

  glyph_mapper_ = vtkSmartPointer<vtkPolyDataMapper>::New();
  glyph_mapper_->SetInputConnection(glyphs_->GetOutputPort());
  glyph_pick_actor_ = vtkSmartPointer<vtkActor>::New();
  glyph_pick_actor_->SetMapper(glyph_mapper_);

  sphere_points_ = vtkSmartPointer<vtkPolyData>::New();
  sphere_points_->SetPoints(glyph_points_);
  sphere_points_->SetVerts(vtkSmartPointer<vtkCellArray>::New());
  sphere_mapper_ = vtkSmartPointer<ParticleSphereMapper>::New();
  sphere_mapper_->SetInputData(sphere_points_);
  glyph_actor_ = vtkSmartPointer<vtkActor>::New();
  set_glyph_lighting(glyph_actor_);
  glyph_actor_->SetMapper(sphere_mapper_);

  // the feature lookup table
  surface_lut_ = vtkSmartPointer<vtkLookupTable>::New();
  surface_lut_->SetTableRange(0, 1);
  // Hue runs from blue at 0 to red at 1. This is the starting table; set_color_series refills the
  // same object, so the mappers and the scalar bar that hold it need no new connection.
  surface_lut_->SetHueRange(0.667, 0.0);
  surface_lut_->SetSaturationRange(1, 1);
  surface_lut_->SetValueRange(1, 1);
  surface_lut_->IndexedLookupOff();
  surface_lut_->Build();

  // difference arrows: each arrow moved back by its length so that its tip sits on the point
  arrow_source_ = vtkSmartPointer<vtkArrowSource>::New();
  arrow_source_->SetTipResolution(6);
  arrow_source_->SetShaftResolution(6);
  // By default vtkTransform applies the step added last to a point first, so these calls act from
  // the bottom up. The tip at x = 1 goes to -1, -0.5, 0.5 and ends at 0; the tail at x = 0 goes to
  // 0, 0.5, -0.5 and ends at -1. The two half turns cancel out, leaving a plain shift by -1.
  auto flip = vtkSmartPointer<vtkTransform>::New();
  flip->Translate(-0.5, 0, 0);
  flip->RotateY(180);
  flip->Translate(0.5, 0, 0);
  flip->RotateY(180);
  arrow_flip_filter_ = vtkSmartPointer<vtkTransformPolyDataFilter>::New();
  arrow_flip_filter_->SetTransform(flip);
  arrow_flip_filter_->SetInputConnection(arrow_source_->GetOutputPort());

  arrow_glyphs_ = vtkSmartPointer<vtkGlyph3D>::New();
  arrow_glyphs_->SetSourceConnection(arrow_flip_filter_->GetOutputPort());
  arrow_glyphs_->SetInputData(glyph_point_set_);
  arrow_glyphs_->ScalingOn();
  arrow_glyphs_->ClampingOff();
  arrow_glyphs_->SetVectorModeToUseVector();
  arrow_glyphs_->SetScaleModeToScaleByVector();
  arrow_glyphs_->SetColorModeToColorByScalar();

  arrow_glyph_mapper_ = vtkSmartPointer<vtkPolyDataMapper>::New();
  arrow_glyph_mapper_->SetInputConnection(arrow_glyphs_->GetOutputPort());
  arrow_glyph_mapper_->SetColorModeToMapScalars();
  arrow_glyph_mapper_->ScalarVisibilityOn();
  arrow_glyph_actor_ = vtkSmartPointer<vtkActor>::New();
  set_glyph_lighting(arrow_glyph_actor_);
  arrow_glyph_actor_->SetMapper(arrow_glyph_mapper_);

  // Has to come after the widgets, sources, filters and mappers above, since it sets values on
  // them. No renderer is set yet, so the glyph size is not fitted to a scene here.
  update_glyph_properties();

  scalar_bar_actor_ = vtkSmartPointer<vtkScalarBarActor>::New();
  scalar_bar_actor_->SetTitle("");
  scalar_bar_actor_->SetLookupTable(surface_lut_);
  scalar_bar_actor_->SetOrientationToVertical();
  scalar_bar_actor_->SetMaximumNumberOfColors(1000);
  scalar_bar_actor_->GetPositionCoordinate()->SetCoordinateSystemToNormalizedViewport();
  scalar_bar_actor_->GetPositionCoordinate()->SetValue(.9, .1);
  scalar_bar_actor_->SetWidth(0.1);
  scalar_bar_actor_->SetHeight(0.7);
  scalar_bar_actor_->SetLabelFormat("%.1f");
  scalar_bar_actor_->GetTitleTextProperty()->SetFontFamilyAsString("Arial");
  scalar_bar_actor_->GetTitleTextProperty()->SetFontSize(4);
  scalar_bar_actor_->GetLabelTextProperty()->SetFontFamilyAsString("Arial");
  scalar_bar_actor_->GetLabelTextProperty()->SetFontSize(4);
  scalar_bar_actor_->GetLabelTextProperty()->SetJustificationToCentered();
  scalar_bar_actor_->GetLabelTextProperty()->SetColor(1, 1, 1);

  corner_annotation_ = vtkSmartPointer<vtkCornerAnnotation>::New();
  corner_annotation_->SetLinearFontScaleFactor(2);
  corner_annotation_->SetNonlinearFontScaleFactor(1);
  corner_annotation_->SetMaximumFontSize(32);
  corner_annotation_->SetMaximumLineHeight(0.03);
  corner_annotation_->GetTextProperty()->SetColor(0.5, 0.5, 0.5);
}

Viewer::~Viewer() = default;

MeshGroup Viewer::get_meshes() const { return *meshes_; }


void Viewer::set_renderer(vtkSmartPointer<vtkRenderer> renderer) { renderer_ = renderer; }

void Viewer::set_loading_screen(vtkSmartPointer<vtkImageData>) {}

vtkSmartPointer<vtkFloatArray> Viewer::get_particle_scalars() const {
  return vtkFloatArray::SafeDownCast(glyph_point_set_->GetPointData()->GetScalars());
}

// Shows a shape in up to two rounds. If its meshes are incomplete, the first call draws the
// particles alone and sets loading_displayed_; further calls return early until the meshes are
// there, and handle_new_mesh then calls again for the full picture. The session, the visualizer
// and the renderer must be set beforehand, as they are used without a check.
void Viewer::display_shape(std::shared_ptr<Shape> shape) {
  visible_ = true;
  shape_ = shape;
  const DisplayMode mode = session_->get_display_mode();
  *meshes_ = shape_->get_meshes(mode, false);

  const CompareSettings compare = session_->get_compare_settings();
  if (compare.compare_enabled_) {
    fill_compare_meshes();
  }

  const bool complete = meshes_->valid();
  bool go_on = complete || !loading_displayed_;
  if (compare.compare_enabled_) {
    go_on = compare_meshes_->valid() && (complete || !loading_displayed_);
  }
  if (!go_on) {
    mesh_ready_ = false;
    return;
  }

  mesh_ready_ = true;
  // The range of this shape's own values of the feature shown is gathered afresh: what the
  // tile showed before says nothing about them.
  feature_values_range_valid_ = false;
  update_annotations();
  // Paired with the release at the end: props that are put back in between keep their graphics
  // buffers, and the rest are freed.
  removed_props_.remove_all(renderer_);

  if (shape_->get_subject() && shape_->get_subject()->is_fixed()) {
    double blue[3] = {0, 0, 1};
    StudioUtils::add_viewport_border(renderer_, blue);
  }

  number_of_domains_ = session_->get_domains_per_shape();
  if (complete) {
    // The larger count wins: a session with 1 domain and a group of 2 meshes needs 2 sets of
    // actors. While loading, the session's count stands alone.
    number_of_domains_ = std::max(number_of_domains_, static_cast<int>(meshes_->meshes().size()));
  }
  initialize_surfaces();

  if (!complete) {
    mesh_ready_ = false;
    viewer_ready_ = false;
    loading_displayed_ = true;
    update_points();
  } else {
    viewer_ready_ = true;
    loading_displayed_ = false;
    for (int i = 0; i < number_of_domains_ && i < static_cast<int>(meshes_->meshes().size()); i++) {
      const MeshHandle& mesh = meshes_->meshes()[i];
      vtkSmartPointer<vtkPolyData> poly_data = mesh ? mesh->get_poly_data() : nullptr;
      if (!poly_data) {
        continue;
      }
      // Difference vectors take the feature table for themselves.
      const std::string feature_map =
          session_->should_difference_vectors_show() ? std::string() : get_displayed_feature_map();
      if (!feature_map.empty() && !poly_data->GetPointData()->GetArray(feature_map.c_str())) {
        shape_->load_feature(mode, feature_map);
      }

      vtkSmartPointer<vtkTransform> transform = visualizer_->get_transform(shape_, visualizer_->get_alignment_domain(), i);
      // A mirroring transform would turn the surface inside out, so such a domain shows a reversed
      // copy and not the mesh's own data.
      if (is_reverse(transform)) {
        poly_data = StudioUtils::reverse_poly_data(poly_data);
      }

      // What is already set stays: a tile shown again with nothing changed keeps its
      // surfaces' buffers (and a run's kept picture of them).
      set_user_transform(surface_actors_[i], transform);
      set_user_transform(unclipped_surface_actors_[i], transform);
      set_input(surface_mappers_[i], poly_data);
      set_input(unclipped_surface_mappers_[i], poly_data);

      // Neighbouring domains take successive schemes, wrapping round: with 4 schemes, scheme 3
      // gives domain 0 entry 3 and domain 1 entry 0. set_color_scheme uses the same rule, and the
      // two have to agree or a redisplay would change the colours.
      const int scheme = (scheme_ + i) % static_cast<int>(color_schemes_.schemes.size());
      const auto& foreground = color_schemes_.schemes[scheme].foreground;
      vtkActor* actor = surface_actors_[i];
      actor->SetMapper(surface_mappers_[i]);
      actor->GetProperty()->SetDiffuseColor(foreground[0], foreground[1], foreground[2]);
      actor->GetProperty()->SetSpecular(0.2);
      actor->GetProperty()->SetSpecularPower(15);
      actor->GetProperty()->SetOpacity(1.0);

      if (compare.compare_enabled_ && compare.surface_distance_mode_) {
        compute_surface_distance(i, poly_data);
      }
      if (!feature_map.empty()) {
        set_scalar_visibility(poly_data, surface_mappers_[i], feature_map);
      } else {
        colour_by_ffc(i, poly_data);
      }
    }
    update_points();
    display_vector_field();
  }

  insert_compare_meshes();
  update_image_volume();
  update_clipping_planes();
  update_actors();
  // Comes after update_actors because the glyph size is limited by the bounds of the props now
  // visible, and the surfaces count towards those bounds.
  update_glyph_properties();
  landmark_widget_->clear_landmark_handles();
  plane_widget_->clear_planes();
  landmark_widget_->update_landmarks();
  update_actors();
  update_clipping_planes();
  plane_widget_->update();
  update_ffc_mode();
  // remove_all took the annotation out with the rest, and update_actors does not manage it, so it
  // is put back here.
  renderer_->AddViewProp(corner_annotation_);
  removed_props_.release(renderer_);
}

// Colours a surface by its ffc_paint values through the domain's two-entry table. The domain must
// have a mesh, and initialize_surfaces must have made its mapper and table.
void Viewer::colour_by_ffc(int domain, vtkSmartPointer<vtkPolyData> poly_data) {
  const DisplayMode mode = session_->get_display_mode();
  if (mode != DisplayMode::Reconstructed) {
    auto& ffc = shape_->get_constraints(domain).getFreeformConstraint();
    // When this surface is itself the constraint's definition, as after a stroke in
    // handle_ffc_paint, it already carries the paint and is not painted from the constraint again.
    if (ffc.getDefinition() != poly_data) {
      try {
        paint_from_free_form_constraint(ffc, poly_data);
      } catch (const std::exception& e) {
        ZV_LOG_ERROR("Unable to apply free form constraints: {}", e.what());
      }
    }
  }
  vtkPolyDataMapper* mapper = surface_mappers_[domain];
  mapper->ScalarVisibilityOn();
  mapper->SetScalarModeToUsePointData();
  // Two entries over the range 0 to 1 split at 0.5: a value of 0.4 gives entry 0, the excluded
  // grey, and 0.5 or more gives entry 1, the domain's own colour.
  mapper->SetScalarRange(0, 1);
  mapper->SetLookupTable(ffc_luts_[domain]);
  // The mesh keeps the array: painting writes into it later.
  auto paint = meshes_->meshes()[domain]->get_or_create_array("ffc_paint", 1.0f);
  // Setting the active scalars marks the surface modified even when they already are.
  vtkPointData* point_data = poly_data->GetPointData();
  if (!point_data->GetScalars() || point_data->GetArray("ffc_paint") != point_data->GetScalars()) {
    point_data->SetActiveScalars("ffc_paint");
  }
  if (!poly_data->GetPointData()->GetArray("ffc_paint")) {
    // A reversed copy for a mirrored domain carries its own arrays.
    poly_data->GetPointData()->AddArray(paint);
    poly_data->GetPointData()->SetActiveScalars("ffc_paint");
  }
}

// Moves a tile from its loading state to the full display. It does nothing once the meshes are
// shown or when the tile is empty, and an incomplete group leaves the tile waiting, so calling it
// early or repeatedly causes no redisplay.
void Viewer::handle_new_mesh() {
  if (mesh_ready_ || !shape_) {
    return;
  }
  if (shape_->get_meshes(session_->get_display_mode(), false).valid()) {
    display_shape(shape_);
  }
}

void Viewer::clear_viewer() {
  clear_viewer_keeping_buffers();
  release_removed_props();
}

// Empties the tile but holds on to the removed props' buffers, so that a display_shape that
// follows can reuse them. A release has to end this: display_shape does it when it runs to its
// end, but not when it returns early, and release_removed_props covers the other cases.
void Viewer::clear_viewer_keeping_buffers() {
  removed_props_.remove_all(renderer_);
  shape_ = nullptr;
  visible_ = false;
  mesh_ready_ = false;
  viewer_ready_ = false;
  loading_displayed_ = false;
  landmark_widget_->update_landmarks();
}

void Viewer::release_removed_props() { removed_props_.release(renderer_); }

// Makes one set of mappers, actors and tables per domain. The vectors grow here but do not shrink:
// going from 3 domains to 1 keeps 3 sets, and update_actors shows the first. Going from 1 to 3
// replaces the existing set as well, so the old actors must be out of the renderer by then, which
// remove_all in display_shape sees to.
void Viewer::initialize_surfaces() {
  if (static_cast<int>(surface_mappers_.size()) >= number_of_domains_) {
    return;
  }
  const size_t n = number_of_domains_;
  surface_mappers_.resize(n);
  surface_actors_.resize(n);
  unclipped_surface_mappers_.resize(n);
  unclipped_surface_actors_.resize(n);
  ffc_luts_.resize(n);
  compare_mappers_.resize(n);
  compare_actors_.resize(n);
  for (size_t i = 0; i < n; i++) {
    surface_mappers_[i] = vtkSmartPointer<vtkPolyDataMapper>::New();
    surface_actors_[i] = vtkSmartPointer<vtkActor>::New();
    surface_actors_[i]->SetMapper(surface_mappers_[i]);

    auto unclipped = vtkSmartPointer<UnclippedSurfaceMapper>::New();
    // The mapper keeps a plain pointer to this actor, so the two are made, and later replaced,
    // together.
    unclipped->set_covering_actor(surface_actors_[i]);
    unclipped_surface_mappers_[i] = unclipped;
    // Both copies read the same polydata, whose active scalars may hold paint; with scalars off
    // this copy stays plain grey.
    unclipped_surface_mappers_[i]->ScalarVisibilityOff();
    unclipped_surface_actors_[i] = vtkSmartPointer<vtkActor>::New();
    unclipped_surface_actors_[i]->GetProperty()->SetColor(EXCLUDED_COLOR[0], EXCLUDED_COLOR[1], EXCLUDED_COLOR[2]);
    unclipped_surface_actors_[i]->SetMapper(unclipped_surface_mappers_[i]);

    compare_mappers_[i] = vtkSmartPointer<vtkPolyDataMapper>::New();
    compare_actors_[i] = vtkSmartPointer<vtkActor>::New();
    compare_actors_[i]->SetMapper(compare_mappers_[i]);

    ffc_luts_[i] = vtkSmartPointer<vtkLookupTable>::New();
    ffc_luts_[i]->SetHueRange(.667, 0.0);
    ffc_luts_[i]->SetNumberOfTableValues(2);
    ffc_luts_[i]->SetRange(0, 1);
    ffc_luts_[i]->SetValueRange(0, 1);
    ffc_luts_[i]->SetTableRange(0, 1);
    ffc_luts_[i]->Build();
  }
  set_color_scheme(scheme_);
}

// Refills the glyph points, their scalars and the glyph-to-particle list from the shape, then sets
// the colouring and the transform. Particles of hidden domains and those the slice view rejects
// are left out of the points, not merely made invisible.
void Viewer::update_points() {
  if (!shape_) {
    return;
  }
  const bool reconstructed = session_->get_display_mode() == DisplayMode::Reconstructed;
  std::vector<Eigen::VectorXd> domains =
      reconstructed ? shape_->get_particles_for_display() : shape_->get_particles().get_local_particles();
  vtkIdType total = 0;
  for (const auto& values : domains) {
    total += values.size() / 3;
  }

  // The particles' own values of the feature shown. Without them they keep the particle
  // colours: a particle index is no value of the feature.
  Eigen::VectorXf features;
  if (showing_feature_map() && !session_->get_show_difference_vectors()) {
    const std::string feature_map = get_displayed_feature_map();
    shape_->load_feature(session_->get_display_mode(), feature_map);
    features = shape_->get_point_features(feature_map);
  }
  // All or nothing: features are indexed by particle over the whole shape, so a list shorter than
  // the total is not used. With 256 particles and 128 values, the scalars are the particle indices
  // 0 to 255.
  const bool feature_values = total > 0 && features.size() >= total;
  double drawn_low = std::numeric_limits<double>::max();
  double drawn_high = std::numeric_limits<double>::lowest();

  std::vector<bool> visible = visualizer_->get_domain_particle_visibilities();
  if (visible.size() < domains.size()) {
    visible.resize(domains.size(), true);
  }

  vtkSmartPointer<vtkFloatArray> scalars = get_particle_scalars();
  glyph_particle_indices_.clear();
  if (total < 1) {
    glyph_points_->Reset();
    if (scalars) scalars->Reset();
  } else {
    // Particles alone make the tile ready, even in the loading round, where display_shape has just
    // set this to false.
    viewer_ready_ = true;
    // The range follows the total, hidden particles included, so an index keeps its colour when
    // other particles are hidden: with 128 particles it is 0 to 129 however many are drawn.
    glyphs_->SetRange(0.0, static_cast<double>(total + 1));
    glyph_mapper_->SetScalarRange(0.0, static_cast<double>(total + 1));
    glyph_points_->Reset();
    if (!scalars) {
      scalars = vtkSmartPointer<vtkFloatArray>::New();
      glyph_point_set_->GetPointData()->SetScalars(scalars);
    }
    scalars->Reset();
    glyph_points_->Allocate(total);
    scalars->Allocate(total);
    glyph_particle_indices_.reserve(total);
    int j = 0;
    for (size_t i = 0; i < domains.size(); i++) {
      const Eigen::VectorXd& values = domains[i];
      // The counter advances in the loop header, so the continue below skips a particle without
      // losing its number. If domain 0 holds 64 particles and is hidden, the first glyph drawn is
      // particle 64, and glyph_particle_indices_ starts with 64. The test on k + 2 drops an
      // incomplete last triple, in line with the division by 3 above.
      for (Eigen::Index k = 0; k + 2 < values.size(); k += 3, j++) {
        const double x = values[k], y = values[k + 1], z = values[k + 2];
        if (!visible[i] || !slice_view_->should_point_show(x, y, z)) {
          continue;
        }
        glyph_points_->InsertNextPoint(x, y, z);
        const float value = feature_values ? features[j] : static_cast<float>(j);
        scalars->InsertNextValue(value);
        glyph_particle_indices_.push_back(j);
        drawn_low = std::min(drawn_low, static_cast<double>(value));
        drawn_high = std::max(drawn_high, static_cast<double>(value));
      }
    }
  }

  // Difference magnitudes replace these scalars right after (display_vector_field).
  particles_feature_coloured_ =
      showing_feature_map() && (feature_values || session_->get_show_difference_vectors());
  if (particles_feature_coloured_) {
    // Just the particles drawn count towards the range. If none was drawn, low and high still hold
    // their extreme starting values, low above high, and nothing is added.
    if (feature_values && drawn_low <= drawn_high) {
      add_feature_values_range(drawn_low, drawn_high);
    }
    glyph_mapper_->SetScalarRange(surface_lut_->GetTableRange());
    glyph_point_set_->GetPointData()->SetScalars(scalars);
    glyphs_->SetColorModeToColorByScalar();
    glyphs_->SetScaleModeToDataScalingOff();
    glyph_mapper_->SetColorModeToMapScalars();
    glyph_mapper_->ScalarVisibilityOn();
    glyph_mapper_->SetLookupTable(surface_lut_);
  } else if (showing_feature_map() && glyph_lut_) {
    // The shape has no particle values for the feature shown. The mapper may still hold
    // surface_lut_ from an earlier display, so it is given the particle table back.
    glyph_mapper_->SetLookupTable(glyph_lut_);
  }

  auto identity = vtkSmartPointer<vtkTransform>::New();
  glyph_actor_->SetUserTransform(identity);
  arrow_glyph_actor_->SetUserTransform(identity);
  bool reverse = false;
  // Centering moves the actors and not the points. The identity set above undoes the alignment of
  // an earlier display when centering is off.
  if (visualizer_->get_center()) {
    auto alignment = shape_->get_alignment(visualizer_->get_alignment_domain());
    glyph_actor_->SetUserTransform(alignment);
    arrow_glyph_actor_->SetUserTransform(alignment);
    reverse = is_reverse(alignment);
  }
  if (!session_->get_show_difference_vectors()) {
    if (reverse) {
      glyphs_->SetSourceConnection(reverse_sphere_->GetOutputPort());
    } else {
      glyphs_->SetSourceConnection(sphere_source_->GetOutputPort());
    }
  }
  // Inserting points does not raise their modification time; without this call the glyph filter
  // could keep its old output.
  glyph_points_->Modified();
  update_sphere_glyphs();
}

std::vector<vtkProp*> Viewer::get_particle_props() const { return {glyph_actor_, arrow_glyph_actor_}; }

void Viewer::update_glyph_properties() {
  if (renderer_) {
    double bounds[6];
    renderer_->ComputeVisiblePropBounds(bounds);
    // Without a visible prop VTK reports inverted bounds; keep the size then.
    if (bounds[0] <= bounds[1] && bounds[2] <= bounds[3] && bounds[4] <= bounds[5]) {
      const double extent = ((bounds[1] - bounds[0]) + (bounds[3] - bounds[2]) + (bounds[5] - bounds[4])) / 3.0;
      // The size is kept between 1% and 25% of the mean extent and written back. Bounds of 100 by
      // 80 by 60 have a mean of 80, so a size of 0.5 becomes 0.8 and one of 30 becomes 20.
      glyph_size_ = std::min(0.25 * extent, std::max(0.01 * extent, glyph_size_));
    }
  }
  double scale = glyph_size_;
  if (session_ && session_->get_show_difference_vectors() && !scale_arrows_) {
    // The source arrow is one unit long, so a factor of 1 draws a vector at its true length.
    scale = 1.0;
  }
  glyphs_->SetScaleFactor(scale);
  arrow_glyphs_->SetScaleFactor(scale);

  const int resolution = static_cast<int>(glyph_quality_);
  sphere_source_->SetThetaResolution(resolution);
  sphere_source_->SetPhiResolution(resolution);
  arrow_source_->SetTipResolution(resolution);
  arrow_source_->SetShaftResolution(resolution);

  // The glyphs are built by the next render, which updates what it draws: building them
  // here as well would build them twice per change (the particles' next redraw moves
  // them again anyway), and hidden arrows not at all.
  update_sphere_glyphs();
  landmark_widget_->update_glyph_properties();
  plane_widget_->update_glyph_properties();
}

// Chooses how the particles are drawn. With arrows visible they are the tessellated output of
// glyphs_; otherwise they are impostor spheres drawn from the bare points and set up here to match
// what glyphs_ would give. Since it copies the scalars, table, range and scale from the glyph
// side, it has to run again after a change to one of them.
void Viewer::update_sphere_glyphs() {
  // Done before the early return, because picks go through this actor in both modes and it must
  // lie where the drawn one does.
  glyph_pick_actor_->SetUserTransform(glyph_actor_->GetUserTransform());
  if (arrows_visible_) {
    glyph_actor_->SetMapper(glyph_mapper_);
    return;
  }

  vtkPoints* points = glyph_point_set_->GetPoints();
  sphere_points_->SetPoints(points);
  sphere_points_->GetPointData()->SetScalars(glyph_point_set_->GetPointData()->GetScalars());
  const vtkIdType count = points ? points->GetNumberOfPoints() : 0;
  // The cells just number the points 0, 1, 2 and so on, so they depend on the count alone:
  // particles that merely move keep the old cells.
  if (sphere_points_->GetNumberOfVerts() != count) {
    auto verts = vtkSmartPointer<vtkCellArray>::New();
    verts->AllocateExact(count, count);
    for (vtkIdType i = 0; i < count; i++) {
      verts->InsertNextCell(1, &i);
    }
    sphere_points_->SetVerts(verts);
  }

  // The colours the glyph filter's spheres would take: the input scalars through the
  // same table and range.
  sphere_mapper_->SetLookupTable(glyph_mapper_->GetLookupTable());
  sphere_mapper_->SetScalarRange(glyph_mapper_->GetScalarRange());
  sphere_mapper_->SetScalarVisibility(glyph_mapper_->GetScalarVisibility());
  sphere_mapper_->SetColorMode(glyph_mapper_->GetColorMode());
  sphere_mapper_->SetUseLookupTableScalarRange(glyph_mapper_->GetUseLookupTableScalarRange());

  // A glyph is the source sphere scaled by the scale factor, and then by the actor.
  double actor_scale = 1.0;
  // The cube root of the determinant gives the mean scale, with the sign dropped for a mirror. A
  // uniform scale of -2 has determinant -8 and so a factor of 2. With a source radius of 0.5 and a
  // scale factor of 4, the sphere has radius 2 in point coordinates and 4 in the scene.
  if (vtkLinearTransform* transform = glyph_actor_->GetUserTransform()) {
    transform->Update();
    // An affine matrix's determinant is that of its linear part.
    actor_scale = std::cbrt(std::abs(transform->GetMatrix()->Determinant()));
  }
  sphere_mapper_->set_sphere_radius(sphere_source_->GetRadius() * glyphs_->GetScaleFactor(), actor_scale);
  glyph_actor_->SetMapper(sphere_mapper_);
}

void Viewer::set_glyph_size_and_quality(double size, double quality) {
  glyph_size_ = size;
  glyph_quality_ = quality;
  update_glyph_properties();
}

void Viewer::set_scale_arrows(bool scale) {
  scale_arrows_ = scale;
  update_glyph_properties();
}

// The index must lie within the list: the foregrounds wrap round it, but the background is looked
// up directly. Before a renderer is set, the surface and label colours change and the background
// does not.
void Viewer::set_color_scheme(int scheme) {
  scheme_ = scheme;
  const int count = static_cast<int>(color_schemes_.schemes.size());
  for (size_t i = 0; i < surface_actors_.size(); i++) {
    const auto& foreground = color_schemes_.schemes[(i + scheme) % count].foreground;
    surface_actors_[i]->GetProperty()->SetDiffuseColor(foreground[0], foreground[1], foreground[2]);
    const double allowed[4] = {foreground[0], foreground[1], foreground[2], 1.0};
    StudioUtils::set_table_value(ffc_luts_[i], 0, EXCLUDED_COLOR);
    StudioUtils::set_table_value(ffc_luts_[i], 1, allowed);
  }
  const auto& background = color_schemes_.schemes[scheme].background;
  if (renderer_) {
    renderer_->SetBackground(background[0], background[1], background[2]);
  }
  // Labels turn black on a light background and white on a dark one. A background of 0.9, 0.9, 0.3
  // has a mean of 0.7 and gets black; a mean of exactly 0.5 gets white.
  const double mean = (static_cast<double>(background[0]) + background[1] + background[2]) / 3.0;
  if (mean > 0.5) {
    scalar_bar_actor_->GetLabelTextProperty()->SetColor(0, 0, 0);
  } else {
    scalar_bar_actor_->GetLabelTextProperty()->SetColor(1, 1, 1);
  }
}

void Viewer::set_color_series(ColorMap color_series) {
  color_series_ = color_series;
  color_series_.construct_lookup_table(surface_lut_);
}

void Viewer::set_glyph_lut(vtkSmartPointer<vtkLookupTable> lut) {
  // The session hands out the same table while the colouring stays: nothing to rebuild.
  if (lut == glyph_lut_) {
    return;
  }
  glyph_lut_ = lut;
  // While arrows or feature values set the glyph colours, the new table is just remembered;
  // connecting it would recolour them.
  if (!arrows_visible_ && !particles_feature_coloured_) {
    glyph_mapper_->SetLookupTable(glyph_lut_);
  }
  update_sphere_glyphs();
}

void Viewer::set_show_glyphs(bool show) {
  show_glyphs_ = show;
  update_actors();
}

void Viewer::set_show_surface(bool show) {
  show_surface_ = show;
  update_actors();
}

void Viewer::update_actors() {
  if (!visible_) {
    return;
  }
  const bool surfaces = show_surface_ && meshes_->valid();
  const bool compare = surfaces && session_->get_compare_settings().compare_enabled_ &&
                       !session_->get_compare_settings().surface_distance_mode_;
  const int shown_domains = surfaces ? std::min(number_of_domains_, static_cast<int>(surface_actors_.size())) : 0;

  std::vector<vtkProp*> managed = {glyph_actor_, arrow_glyph_actor_, scalar_bar_actor_};
  for (size_t i = 0; i < surface_actors_.size(); i++) {
    managed.insert(managed.end(), {surface_actors_[i], unclipped_surface_actors_[i], compare_actors_[i]});
  }
  std::vector<vtkProp*> wanted;
  if (show_glyphs_) {
    wanted.push_back(glyph_actor_);
    if (arrows_visible_) {
      wanted.push_back(arrow_glyph_actor_);
    }
  }
  // The bar describes colours the tile draws: a shape without values of the feature shown
  // has none (its surfaces stay uncoloured, its particles keep their colours).
  if ((show_glyphs_ && arrows_visible_) || (showing_feature_map() && feature_values_range_valid_)) {
    wanted.push_back(scalar_bar_actor_);
  }
  for (int i = 0; i < shown_domains; i++) {
    // The unclipped copy goes in before the one that covers it, since the order of adding is the
    // order of drawing. The comparison of held and wanted props below is therefore sensitive to
    // order too.
    wanted.push_back(unclipped_surface_actors_[i]);
    wanted.push_back(surface_actors_[i]);
    if (compare) {
      wanted.push_back(compare_actors_[i]);
    }
  }

  // The actors the tile holds, in its order; when they already are the wanted ones they
  // stay as they are (taking them out and back would change nothing but their order
  // among the other props).
  std::vector<vtkProp*> held;
  vtkPropCollection* props = renderer_->GetViewProps();
  vtkCollectionSimpleIterator it;
  props->InitTraversal(it);
  while (vtkProp* prop = props->GetNextProp(it)) {
    if (std::find(managed.begin(), managed.end(), prop) != managed.end()) {
      held.push_back(prop);
    }
  }
  if (held != wanted) {
    // Those that come back keep their buffers; the others are freed.
    RemovedProps removed;
    for (vtkProp* prop : managed) {
      removed.remove(renderer_, prop);
    }
    for (vtkProp* prop : wanted) {
      renderer_->AddActor(prop);
    }
    removed.release(renderer_);
  }

  cell_picker_->InitializePickList();
  prop_picker_->InitializePickList();
  point_placer_->RemoveAllProps();
  point_placer_->GetPolys()->RemoveAllItems();
  for (int i = 0; i < shown_domains; i++) {
    surface_actors_[i]->GetProperty()->BackfaceCullingOff();
    unclipped_surface_actors_[i]->GetProperty()->BackfaceCullingOff();
    // Picks go to the unclipped copy, which is whole, so a click also lands where the clipped copy
    // is cut away.
    cell_picker_->AddPickList(unclipped_surface_actors_[i]);
    prop_picker_->AddPickList(unclipped_surface_actors_[i]);
    point_placer_->AddProp(unclipped_surface_actors_[i]);
    if (i < static_cast<int>(meshes_->meshes().size()) && meshes_->meshes()[i] && meshes_->meshes()[i]->get_poly_data()) {
      point_placer_->GetPolys()->AddItem(meshes_->meshes()[i]->get_poly_data());
    }
  }

  slice_view_->update_renderer();
  update_opacities();
}

void Viewer::update_opacities() {
  const std::vector<float> opacities = visualizer_->get_opacities();
  // Applied just when there is one value per set of actors; otherwise the surface opacities stay
  // as they are. Both copies get the same value, and below 1 UnclippedSurfaceMapper stops leaving
  // out the lower one.
  if (!opacities.empty() && opacities.size() == surface_mappers_.size()) {
    for (size_t i = 0; i < opacities.size(); i++) {
      unclipped_surface_actors_[i]->GetProperty()->SetOpacity(opacities[i]);
      surface_actors_[i]->GetProperty()->SetOpacity(opacities[i]);
    }
  }
  glyph_actor_->GetProperty()->SetOpacity(1.0);
}

void Viewer::update_annotations() {
  if (!shape_) {
    return;
  }
  const std::vector<std::string> annotations = shape_->get_annotations();
  for (int corner = 0; corner < 4 && corner < static_cast<int>(annotations.size()); corner++) {
    corner_annotation_->SetText(corner, annotations[corner].c_str());
  }
  corner_annotation_->GetTextProperty()->SetColor(0.5, 0.5, 0.5);
}

void Viewer::update_image_volume() {
  if (!session_ || !shape_) {
    return;
  }
  slice_view_->set_orientation(static_cast<int>(session_->get_image_axis()));
  if (meshes_->valid() && meshes_->meshes()[0]) {
    slice_view_->set_mesh(meshes_->meshes()[0]->get_poly_data());
  }
  const std::string image_name = session_->get_image_name();
  if (image_name == current_image_name_) {
    return;
  }
  current_image_name_ = image_name;
  slice_view_->set_volume(image_name == "-none-" ? nullptr : shape_->get_image_volume(image_name));
  slice_view_->update_renderer();
  slice_view_->update_camera();
  // The slice view has a say in which particles show, so a changed volume means filtering them
  // again.
  update_points();
}

void Viewer::update_ffc_mode() {
  if (!session_ || !renderer_) {
    return;
  }
  paint_widget_->SetDefaultRenderer(renderer_);
  paint_widget_->SetCurrentRenderer(renderer_);
  paint_widget_->SetRenderer(renderer_);
  if (renderer_->GetRenderWindow()) {
    paint_widget_->SetInteractor(renderer_->GetRenderWindow()->GetInteractor());
  }
  // Switched off first even if it is to stay on, so that enabling it is a real change of state,
  // made with the renderer and interactor given above.
  paint_widget_->SetEnabled(0);
  paint_widget_->SetEnabled(session_->get_ffc_paint_active() ? 1 : 0);
  // A session size of 50 gives 5.0, which is then taken as a percentage of the mesh's largest
  // dimension: 10 on a mesh 200 across. Without meshes the 5.0 is used as it is.
  double brush = session_->get_ffc_paint_size() * 0.1;
  if (meshes_->valid()) {
    brush = brush / 100.0 * meshes_->meshes()[0]->get_largest_dimension_size();
  }
  paint_widget_->set_brush_size(brush);
  paint_widget_->SetPointPlacer(point_placer_);
}

// Lasts until update_actors next rebuilds the tile's props, which adds the bar again if the tile's
// state calls for it.
void Viewer::remove_scalar_bar() { renderer_->RemoveActor(scalar_bar_actor_); }

void Viewer::update_landmarks() { landmark_widget_->update_landmarks(); }

PaintWidget* Viewer::get_paint_widget() const { return paint_widget_; }

void Viewer::update_planes() {
  update_actors();
  update_clipping_planes();
  plane_widget_->update();
}

void Viewer::reset_camera() {
  slice_view_->update_camera();
  renderer_->ResetCameraClippingRange();
  renderer_->ResetCamera();
  if (renderer_->GetRenderWindow()) {
    renderer_->GetRenderWindow()->Render();
  }
}

void Viewer::reset_camera(std::array<double, 3>) { renderer_->ResetCamera(); }

int Viewer::handle_pick(int* xy) {
  if (!renderer_) {
    return -1;
  }
  // A first pick over the whole scene finds the front prop, so a particle hidden behind a surface
  // gives -1.
  auto prop_picker = vtkSmartPointer<vtkPropPicker>::New();
  prop_picker->Pick(xy[0], xy[1], 0, renderer_);
  if (prop_picker->GetActor() != glyph_actor_) {
    return -1;
  }
  // The glyph under the position, as the glyph filter's tessellated spheres (or arrows)
  // lie: the glyph actor draws impostors, which have no cells to hit.
  glyphs_->Update();
  auto cell_picker = vtkSmartPointer<vtkCellPicker>::New();
  cell_picker->PickFromListOn();
  cell_picker->AddPickList(glyph_pick_actor_);
  cell_picker->Pick(xy[0], xy[1], 0, renderer_);
  if (cell_picker->GetCellId() < 0) {
    return -1;
  }
  auto* ids = vtkIdTypeArray::SafeDownCast(glyphs_->GetOutput()->GetPointData()->GetArray("InputPointIds"));
  if (!ids) {
    return -1;
  }
  vtkCell* cell = glyphs_->GetOutput()->GetCell(cell_picker->GetCellId());
  if (!cell || cell->GetNumberOfPoints() < 1) {
    return -1;
  }
  // The first point of the hit cell is enough: the points of one glyph share the id of the input
  // point it was made from, which is the glyph's place in glyph_points_.
  const vtkIdType glyph = ids->GetValue(cell->GetPointId(0));
  if (glyph < 0 || glyph >= static_cast<vtkIdType>(glyph_particle_indices_.size())) {
    return -1;
  }
  // Report the particle, not the glyph: hidden particles leave gaps in the glyph numbering.
  const int particle = glyph_particle_indices_[glyph];
  ZV_LOG_MESSAGE("picked correspondence point :{}", particle);
  return particle;
}

// Returns -1 for null and for a prop that is not an unclipped surface. Comparing void pointers
// relies on a vtkActor and its vtkProp base having the same address, as they do under VTK's single
// inheritance.
int Viewer::unclipped_domain_of(void* prop) const {
  int domain = -1;
  for (size_t i = 0; i < unclipped_surface_actors_.size(); i++) {
    if (static_cast<void*>(unclipped_surface_actors_[i].GetPointer()) == prop) {
      domain = static_cast<int>(i);
    }
  }
  return domain;
}

// A miss returns the PickResult as constructed. On a hit the picker's world position is taken back
// through the domain's transform, so the result is in that domain's own coordinates.
PickResult Viewer::handle_ctrl_click(int* xy) {
  PickResult result;
  if (!renderer_) {
    return result;
  }
  cell_picker_->Pick(xy[0], xy[1], 0, renderer_);
  vtkActor* picked = cell_picker_->GetActor();
  for (size_t i = 0; picked && i < unclipped_surface_actors_.size(); i++) {
    if (unclipped_surface_actors_[i] == picked) {
      double position[3];
      cell_picker_->GetPickPosition(position);
      get_inverse_landmark_transform(static_cast<int>(i))->TransformPoint(position, position);
      result.pos_ = {position[0], position[1], position[2]};
      result.domain_ = static_cast<int>(i);
      break;
    }
  }
  return result;
}

// The two positions have separate uses: the display one finds the domain, by picking, and the
// world one places the stroke on it.
void Viewer::handle_ffc_paint(double* display_xy, double* world_position) {
  if (!meshes_->valid() || !renderer_) {
    return;
  }
  prop_picker_->Pick(display_xy[0], display_xy[1], 0, renderer_);
  int domain = unclipped_domain_of(prop_picker_->GetViewProp());
  if (domain < 0) {
    // Without a hit the stroke cannot be told to a domain; only a single domain is unambiguous.
    if (meshes_->meshes().size() != 1) {
      return;
    }
    domain = 0;
  }
  double position[3] = {world_position[0], world_position[1], world_position[2]};
  get_inverse_landmark_transform(domain)->TransformPoint(position, position);
  auto mesh = meshes_->meshes()[domain];
  mesh->paint_ffc(position, paint_widget_->get_brush_size(), session_->get_ffc_paint_mode_inclusive());
  auto& ffc = shape_->get_constraints(domain).getFreeformConstraint();
  // Makes the painted mesh the constraint's definition; colour_by_ffc then recognises it and does
  // not paint over the stroke.
  ffc.setDefinition(mesh->get_poly_data());
  if (!ffc.isSet()) {
    // The first stroke makes the constraint: the session announces it.
    const Session::Edit edit(*session_, SessionChange::constraints);
    ffc.setPainted(true);
  }
}

vtkSmartPointer<vtkTransform> Viewer::get_transform(int alignment_domain, int domain) {
  return visualizer_->get_transform(shape_, alignment_domain, domain);
}

vtkSmartPointer<vtkTransform> Viewer::get_landmark_transform(int domain) {
  return get_transform(visualizer_->get_alignment_domain(), domain);
}

vtkSmartPointer<vtkTransform> Viewer::get_inverse_landmark_transform(int domain) {
  auto inverse = vtkSmartPointer<vtkTransform>::New();
  // A deep copy is inverted, so the transform handed out, which an actor may be using, keeps its
  // value.
  inverse->DeepCopy(get_landmark_transform(domain));
  inverse->Inverse();
  inverse->Update();
  return inverse;
}

vtkSmartPointer<vtkTransform> Viewer::get_image_transform() { return get_landmark_transform(0); }

vtkSmartPointer<vtkTransform> Viewer::get_alignment_transform() {
  return shape_->get_alignment(visualizer_->get_alignment_domain());
}

// A negative scale factor marks a mirroring transform, which flips the winding of triangles;
// callers then swap in a reversed surface or sphere. A null transform counts as not mirrored.
bool Viewer::is_reverse(vtkSmartPointer<vtkTransform> transform) {
  if (!transform) {
    return false;
  }
  double scale[3];
  transform->GetScale(scale);
  return scale[0] < 0 || scale[1] < 0 || scale[2] < 0;
}

}  // namespace zorvane
