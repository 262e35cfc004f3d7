// The tile's feature map: the feature its surfaces and particles are coloured by, the range
// of the values it shows, the difference vectors of the analysis (arrows on the particles and
// their values spread over the surfaces), and the feature table and colour bar that show them.
// The rest of the tile is in Viewer.cpp; compare meshes and clipping planes in
// ViewerCompareAndClipping.cpp.
#include <vtkArrowSource.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkGlyph3D.h>
#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkPolyDataNormals.h>
#include <vtkScalarBarActor.h>
#include <vtkSphereSource.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/Core>

#include "Analyze/MeshGroup.h"
#include "Analyze/Particles.h"
#include "Analyze/Shape.h"
#include "Analyze/StudioMesh.h"
#include "Model/Session.h"
#include "Visualization/Viewer.h"
#include "Visualization/Visualizer.h"

namespace zorvane {

// Colours the tile by one feature and keeps its colour table, mappers and bar on one range.
// set_scalar_visibility measures an array and add_feature_values_range merges the result into the
// tile's range, which goes to update_difference_lut and on to the visualizer. When a difference
// analysis is shown, display_vector_field refreshes the points, projects the differences onto the
// surface normals, then spreads them over the meshes, in that order because each step reads what
// the one before wrote. The shape's override feature wins over the visualizer's; with neither, the
// name is empty.
std::string Viewer::get_displayed_feature_map() {
  if (shape_ && !shape_->get_override_feature().empty()) {
    return shape_->get_override_feature();
  }
  return visualizer_ ? visualizer_->get_feature_map() : std::string();
}

// Either source is enough, so a shape with an override feature counts as showing a map even when
// the visualizer's own name is empty or there is no visualizer.
bool Viewer::showing_feature_map() {
  return (visualizer_ && !visualizer_->get_feature_map().empty()) ||
         (shape_ && !shape_->get_override_feature().empty());
}

// Selects the array by name on the points and reports its range. When the points have no array of
// that name, nothing is reported and the tile's range stays as the other surfaces left it.
void Viewer::set_scalar_visibility(vtkSmartPointer<vtkPolyData> poly_data, vtkSmartPointer<vtkPolyDataMapper> mapper,
                                   std::string feature_map) {
  poly_data->GetPointData()->SetActiveScalars(feature_map.c_str());
  mapper->SetScalarModeToUsePointData();
  mapper->ScalarVisibilityOn();
  vtkDataArray* array = poly_data->GetPointData()->GetArray(feature_map.c_str());
  if (!array) {
    return;
  }
  double range[2];
  // The range is that of component 0, so an array with several components is measured by its first
  // one, not by its vector length.
  array->GetRange(range, 0);
  add_feature_values_range(range[0], range[1]);
}

void Viewer::add_feature_values_range(double min, double max) {
  // Every domain's surface and the particles add their values: the tile's range covers
  // them all, not only the last one reported.
  if (feature_values_range_valid_) {
    // The held range only widens here: with 2 to 5 held, a report of 1 to 4 gives 1 to 5. A fresh
    // start needs feature_values_range_valid_ cleared first.
    feature_values_range_[0] = std::min(feature_values_range_[0], min);
    feature_values_range_[1] = std::max(feature_values_range_[1], max);
  } else {
    feature_values_range_[0] = min;
    feature_values_range_[1] = max;
    feature_values_range_valid_ = true;
  }
  // The tile's own table is set before the visualizer hears of the range. Passing this as the
  // reporter lets the visualizer bring just this tile in line when its computed range did not
  // widen.
  update_difference_lut(static_cast<float>(feature_values_range_[0]), static_cast<float>(feature_values_range_[1]));
  if (visualizer_) {
    visualizer_->update_feature_range(feature_values_range_[0], feature_values_range_[1], this);
  }
}

// Changes what the table shows but leaves feature_values_range_ alone, so the record of the tile's
// own values is not mixed with a range handed in from outside.
void Viewer::update_feature_range(double* range) {
  update_difference_lut(static_cast<float>(range[0]), static_cast<float>(range[1]));
}

// Switches the tile between two looks. A non-empty difference vector gives arrows and surfaces
// coloured by the signed differences; an empty one, also the result without a session or shape,
// falls through to plain spheres.
void Viewer::display_vector_field() {
  Eigen::VectorXd differences;
  if (session_ && shape_ && session_->should_difference_vectors_show()) {
    differences = shape_->get_particles().get_difference_vectors(session_->get_difference_particles());
  }

  if (differences.size() > 0) {
    auto magnitudes = vtkSmartPointer<vtkFloatArray>::New();
    magnitudes->SetName("magnitudes");
    magnitudes->SetNumberOfComponents(1);
    auto vectors = vtkSmartPointer<vtkFloatArray>::New();
    vectors->SetName("vectors");
    vectors->SetNumberOfComponents(3);

    // The points must be current first: compute_point_differences writes one tuple per point of
    // glyph_points_, and compute_surface_differences then finds those tuples by the same point
    // ids.
    update_points();
    compute_point_differences(differences, magnitudes, vectors);
    compute_surface_differences(magnitudes, vectors);

    glyph_point_set_->GetPointData()->SetVectors(vectors);
    glyph_point_set_->GetPointData()->SetScalars(magnitudes);

    // The sphere glyph draws the backward arrow, the arrow glyph the one ending at the point.
    glyphs_->SetSourceConnection(arrow_source_->GetOutputPort());
    glyphs_->SetScaleModeToScaleByVector();
    glyphs_->SetScaleFactor(1.0);

    // Arrows and surfaces share one table, so a given difference has the same colour on a particle
    // and on the surface beside it.
    glyph_mapper_->SetLookupTable(surface_lut_);
    arrow_glyph_mapper_->SetLookupTable(surface_lut_);
    for (const auto& mapper : surface_mappers_) {
      mapper->SetLookupTable(surface_lut_);
      // The values are interpolated across a triangle and then looked up. Without this the vertex
      // colours would be blended, giving shades between a low and a high vertex that the table
      // does not hold.
      mapper->InterpolateScalarsBeforeMappingOn();
      mapper->SetColorModeToMapScalars();
      mapper->ScalarVisibilityOn();
    }
    arrow_glyphs_->SetColorModeToColorByScalar();
    glyphs_->SetColorModeToColorByScalar();
    glyph_mapper_->SetColorModeToMapScalars();
    glyph_mapper_->ScalarVisibilityOn();
    arrow_glyph_mapper_->SetColorModeToMapScalars();
    arrow_glyph_mapper_->ScalarVisibilityOn();
    arrows_visible_ = true;
    update_sphere_glyphs();
    return;
  }

  // Undoes the arrow set-up above: sphere size no longer depends on the data, and the sphere
  // mapper goes back to the particle colour table.
  glyphs_->ScalingOn();
  glyphs_->ClampingOff();
  glyphs_->SetScaleModeToDataScalingOff();
  glyph_mapper_->SetLookupTable(glyph_lut_);

  glyph_points_->SetDataTypeToDouble();
  glyph_point_set_->SetPoints(glyph_points_);
  // Vectors and magnitudes of an earlier analysis would otherwise stay on the point set, so both
  // are dropped before update_points runs.
  glyph_point_set_->GetPointData()->SetVectors(nullptr);
  glyph_point_set_->GetPointData()->SetScalars(vtkSmartPointer<vtkFloatArray>::New());

  glyphs_->SetInputData(glyph_point_set_);
  glyphs_->SetSourceConnection(sphere_source_->GetOutputPort());
  // Each point of a drawn sphere then carries the id of the glyph point it came from, so a sphere
  // can be traced back to its particle.
  glyphs_->GeneratePointIdsOn();
  update_points();
  arrows_visible_ = false;
  update_sphere_glyphs();
}

// Reduces each particle's difference to its part along the surface normal at the nearest mesh
// vertex, and appends one vector and one signed magnitude per glyph. Both arrays stay empty when
// the shape's meshes are not valid.
void Viewer::compute_point_differences(const Eigen::VectorXd& differences, vtkSmartPointer<vtkFloatArray> magnitudes,
                                       vtkSmartPointer<vtkFloatArray> vectors) {
  if (!shape_ || differences.size() == 0) {
    return;
  }
  const DisplayMode mode = session_->get_display_mode();
  const MeshGroup meshes = shape_->get_meshes(mode, false);
  if (!meshes.valid()) {
    return;
  }

  const size_t domains = meshes.meshes().size();
  // Indexed by domain. A domain without points keeps null entries, so later domains hold their
  // positions and its glyphs are given zeros below.
  std::vector<vtkSmartPointer<vtkDataArray>> normals(domains);
  std::vector<vtkSmartPointer<vtkKdTreePointLocator>> locators(domains);
  for (size_t d = 0; d < domains; d++) {
    vtkSmartPointer<vtkPolyData> poly_data = meshes.meshes()[d]->get_poly_data();
    if (!poly_data || poly_data->GetNumberOfPoints() < 1) {
      continue;
    }
    auto normal_filter = vtkSmartPointer<vtkPolyDataNormals>::New();
    normal_filter->SetInputData(poly_data);
    // Splitting would duplicate vertices along sharp edges to give them several normals; without
    // it each vertex has one.
    normal_filter->SplittingOff();
    normal_filter->Update();
    vtkSmartPointer<vtkPolyData> with_normals = normal_filter->GetOutput();
    normals[d] = with_normals->GetPointData()->GetNormals();
    locators[d] = vtkSmartPointer<vtkKdTreePointLocator>::New();
    // The locator is built on the filter's output, so the vertex id it returns is also the index
    // of that vertex's normal.
    locators[d]->SetDataSet(with_normals);
    locators[d]->BuildLocator();
  }

  // Cumulative particle counts per domain, to find a particle's domain by its index.
  const std::vector<Eigen::VectorXd> particles = mode == DisplayMode::Reconstructed
                                                     ? shape_->get_particles_for_display()
                                                     : shape_->get_particles().get_local_particles();
  // Domains of 128 and 64 particles give 128 and 192. Particle 127 is below the first count and
  // falls in domain 0; particle 128 is not, and falls in domain 1.
  std::vector<Eigen::Index> cumulative;
  Eigen::Index count = 0;
  for (const auto& values : particles) {
    count += values.size() / 3;
    cumulative.push_back(count);
  }

  float low = std::numeric_limits<float>::infinity();
  float high = 0;
  bool any = false;
  const vtkIdType glyphs = glyph_points_->GetNumberOfPoints();
  for (vtkIdType k = 0; k < glyphs; k++) {
    // A glyph carries the index of its particle: hidden particles leave gaps in the glyphs,
    // not in the differences.
    const Eigen::Index j = k < static_cast<vtkIdType>(glyph_particle_indices_.size()) ? glyph_particle_indices_[k] : k;
    size_t domain = 0;
    for (size_t d = 0; d < cumulative.size(); d++) {
      if (cumulative[d] > j) {
        domain = d;
        break;
      }
    }
    // Zeros are inserted instead of skipping the glyph, because tuple k must belong to glyph k.
    // They do not enter low and high.
    if (domain >= domains || !locators[domain] || !normals[domain] || 3 * j + 2 >= differences.size()) {
      vectors->InsertNextTuple3(0, 0, 0);
      magnitudes->InsertNextValue(0);
      continue;
    }
    double point[3];
    glyph_points_->GetPoint(k, point);
    const vtkIdType closest = locators[domain]->FindClosestPoint(point);
    double n[3];
    normals[domain]->GetTuple(closest, n);
    const float dx = static_cast<float>(differences[3 * j]);
    const float dy = static_cast<float>(differences[3 * j + 1]);
    const float dz = static_cast<float>(differences[3 * j + 2]);
    // The dot product with the normal: normal (0, 0, 1) and difference (3, 0, -2) give t = -2 and
    // the vector (0, 0, -2). The sideways 3 is dropped, and the sign tells whether the difference
    // runs with or against the normal.
    float t = static_cast<float>(n[0] * dx + n[1] * dy + n[2] * dz);
    if (std::isnan(t)) {
      t = 0;
    }
    vectors->InsertNextTuple3(n[0] * t, n[1] * t, n[2] * t);
    magnitudes->InsertNextValue(t);
    low = std::min(low, t);
    high = std::max(high, t);
    any = true;
  }

  if (!session_->get_feature_auto_scale()) {
    // A stored minimum above the maximum would invert the table: the range closes at the
    // minimum instead.
    low = static_cast<float>(session_->get_feature_range_min());
    high = std::max(low, static_cast<float>(session_->get_feature_range_max()));
  }
  // If no glyph was measured, low may still be infinity, so nothing is published. Otherwise the
  // range replaces the tile's earlier one instead of widening it, unlike in
  // add_feature_values_range.
  if (any) {
    // The differences are the values the tile colours by.
    feature_values_range_[0] = low;
    feature_values_range_[1] = high;
    feature_values_range_valid_ = true;
    update_difference_lut(low, high);
    if (visualizer_) {
      visualizer_->update_feature_range(low, high, this);
    }
  }
}

// Gives each mesh vertex the average of up to eight nearest glyphs, weighted by the inverse square
// of the distance, and attaches the results to the mesh's poly data.
void Viewer::compute_surface_differences(vtkSmartPointer<vtkFloatArray> magnitudes,
                                         vtkSmartPointer<vtkFloatArray> vectors) {
  if (!shape_) {
    return;
  }
  const MeshGroup meshes = shape_->get_meshes(session_->get_display_mode(), false);
  if (!meshes.valid()) {
    return;
  }

  // The glyph points are the same for every domain: one locator serves them all.
  auto glyph_cloud = vtkSmartPointer<vtkPolyData>::New();
  glyph_cloud->SetPoints(glyph_points_);
  auto locator = vtkSmartPointer<vtkPointLocator>::New();
  locator->SetDataSet(glyph_cloud);
  locator->SetDivisions(100, 100, 100);
  const bool have_glyphs = glyph_points_->GetNumberOfPoints() > 0;
  if (have_glyphs) {
    locator->BuildLocator();
  }
  // The arrays can be shorter than the point set, as when compute_point_differences returned
  // early; ids at or past this count are never read from them.
  const vtkIdType available = std::min(magnitudes->GetNumberOfTuples(), vectors->GetNumberOfTuples());
  auto neighbours = vtkSmartPointer<vtkIdList>::New();

  for (const MeshHandle& mesh : meshes.meshes()) {
    vtkSmartPointer<vtkPolyData> poly_data = mesh->get_poly_data();
    if (!poly_data || poly_data->GetNumberOfPoints() < 1) {
      break;
    }
    const vtkIdType vertices = poly_data->GetNumberOfPoints();
    auto values = vtkSmartPointer<vtkFloatArray>::New();
    values->SetName("surface_difference");
    values->SetNumberOfComponents(1);
    values->SetNumberOfTuples(vertices);
    auto surface_vectors = vtkSmartPointer<vtkFloatArray>::New();
    surface_vectors->SetName("surface_vectors");
    surface_vectors->SetNumberOfComponents(3);
    surface_vectors->SetNumberOfTuples(vertices);

    float* value_out = values->GetPointer(0);
    float* vector_out = surface_vectors->GetPointer(0);
    const float* magnitude_in = magnitudes->GetPointer(0);
    const float* vector_in = vectors->GetPointer(0);
    for (vtkIdType v = 0; v < vertices; v++) {
      double x[3];
      poly_data->GetPoint(v, x);
      if (have_glyphs) {
        locator->FindClosestNPoints(8, x, neighbours);
      } else {
        neighbours->Reset();
      }
      float weights[8];
      // Capped at the size of weights. With no glyphs the list is empty, and the vertex gets zero.
      const vtkIdType found = std::min<vtkIdType>(8, neighbours->GetNumberOfIds());
      float total = 0;
      bool coincident = false;
      float coincident_value = 0;
      for (vtkIdType n = 0; n < found; n++) {
        const vtkIdType id = neighbours->GetId(n);
        double p[3];
        glyph_points_->GetPoint(id, p);
        const double ddx = x[0] - p[0], ddy = x[1] - p[1], ddz = x[2] - p[2];
        // A glyph exactly on the vertex would have an infinite weight and turn the shares into
        // NaN. It gets weight zero, and its magnitude is taken directly after the loop.
        if (ddx == 0 && ddy == 0 && ddz == 0) {
          coincident = true;
          coincident_value = id < available ? magnitude_in[id] : 0.0f;
          weights[n] = 0;
        } else {
          // Glyphs at distances 1 and 2 weigh 1 and 0.25, which makes shares of 0.8 and 0.2;
          // magnitudes 5 and 10 then average to 6.
          weights[n] = static_cast<float>(1.0 / (ddx * ddx + ddy * ddy + ddz * ddz));
        }
        total += weights[n];
      }
      double value = 0;
      double vector[3] = {0, 0, 0};
      // The total is zero when no neighbour was found or the only one lies on the vertex; dividing
      // by it would give NaN.
      if (total > 0) {
        for (vtkIdType n = 0; n < found; n++) {
          const vtkIdType id = neighbours->GetId(n);
          if (id >= available) {
            continue;
          }
          const double share = weights[n] / total;
          value += magnitude_in[id] * share;
          vector[0] += share * vector_in[3 * id];
          vector[1] += share * vector_in[3 * id + 1];
          vector[2] += share * vector_in[3 * id + 2];
        }
      }
      if (coincident) {
        value = coincident_value;
      }
      value_out[v] = static_cast<float>(value);
      vector_out[3 * v] = static_cast<float>(vector[0]);
      vector_out[3 * v + 1] = static_cast<float>(vector[1]);
      vector_out[3 * v + 2] = static_cast<float>(vector[2]);
    }
    // These become the active scalars of the surface, in place of the ones set_scalar_visibility
    // may have chosen.
    poly_data->GetPointData()->SetScalars(values);
    poly_data->GetPointData()->SetVectors(surface_vectors);
  }
}

void Viewer::update_difference_lut(float min, float max) {
  surface_lut_->SetTableRange(min, max);
  surface_lut_->Build();
  for (const auto& mapper : surface_mappers_) {
    mapper->SetLookupTable(surface_lut_);
    // By default a mapper writes its own scalar range into its table when it maps colours, so
    // every mapper sharing this table needs the same range, or one would undo the others.
    mapper->SetScalarRange(min, max);
  }
  arrow_glyph_mapper_->SetLookupTable(surface_lut_);
  arrow_glyph_mapper_->SetScalarRange(min, max);
  glyph_mapper_->SetScalarRange(min, max);
  update_sphere_glyphs();
  scalar_bar_actor_->SetLookupTable(surface_lut_);

  // Narrower ranges get more digits so that neighbouring labels differ: 0 to 250 has no decimals,
  // 0 to 40 one, 0 to 0.5 two, and 0 to 0.02 three significant digits. A width of exactly 100
  // still gets one decimal.
  const double width = static_cast<double>(max) - static_cast<double>(min);
  if (width > 100) {
    scalar_bar_actor_->SetLabelFormat("%.0f");
  } else if (width > 1) {
    scalar_bar_actor_->SetLabelFormat("%.1f");
  } else if (width > 0.1) {
    scalar_bar_actor_->SetLabelFormat("%.2f");
  } else {
    scalar_bar_actor_->SetLabelFormat("%-#6.3g");
  }
  scalar_bar_actor_->Modified();
}

// Points into the table's own storage: the two numbers change with the next update and must not be
// used after the table is gone.
double* Viewer::get_feature_table_range() { return surface_lut_->GetTableRange(); }

std::string Viewer::get_scalar_bar_label_format() const {
  const char* format = scalar_bar_actor_->GetLabelFormat();
  return format ? format : "";
}

}  // namespace zorvane
