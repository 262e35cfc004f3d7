/*
 * Puts named per-vertex scalar arrays on a surface mesh: sampled from an image, interpolated from
 * particles, painted inside a sphere, or taken from the nearest points of another mesh.
 * set_poly_data has to supply the surface first; until then the writing methods change nothing.
 * Two caches save work between calls. The interpolation records are dropped when the surface is
 * set, while the point locator is compared with the current surface at each paint stroke. Arrays
 * are found by name, so writing one under an existing name replaces it, except in
 * get_or_create_array, which keeps it.
 */
#include "Analyze/StudioMesh.h"

#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkKdTreePointLocator.h>
#include <vtkMath.h>
#include <vtkPointData.h>
#include <vtkPointLocator.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkStaticPointLocator.h>
#include <vtkVariant.h>

#include <algorithm>
#include <iostream>

#include "Analyze/FeatureImageSampler.h"

namespace zorvane {

namespace {
const char* const FFC_PAINT = "ffc_paint";
}

StudioMesh::StudioMesh() = default;
StudioMesh::~StudioMesh() = default;

void StudioMesh::set_poly_data(vtkSmartPointer<vtkPolyData> poly_data) {
  poly_data_ = poly_data;
  // The records describe arrays attached to the previous surface and would say nothing about the
  // new one.
  interpolated_.clear();
}

void StudioMesh::apply_feature_map(const std::string& name, const FeatureImagePointer& image) {
  if (!poly_data_ || name.empty()) {
    return;
  }
  const FeatureImageSampler sampler(image);
  const vtkIdType count = poly_data_->GetNumberOfPoints();
  auto values = vtkSmartPointer<vtkFloatArray>::New();
  values->SetName(name.c_str());
  values->SetNumberOfComponents(1);
  values->SetNumberOfTuples(count);
  for (vtkIdType i = 0; i < count; i++) {
    double p[3];
    poly_data_->GetPoint(i, p);
    // The image is sampled at the vertex's own coordinates, so mesh and image must share one
    // coordinate space.
    values->SetValue(i, sampler.sample(p[0], p[1], p[2]));
  }
  poly_data_->GetPointData()->AddArray(values);
  // Makes this array the active one. The interpolation, painting and copying methods below leave
  // the active choice to their callers.
  poly_data_->GetPointData()->SetActiveScalars(name.c_str());
}

// Each vertex gets the mean of up to 8 nearest particles, weighted by inverse squared distance.
// Particles at distances 1 and 2 with values 10 and 20 weigh 1 and 0.25, which gives (10 + 5) /
// 1.25 = 12.
void StudioMesh::interpolate_scalars_to_mesh(const std::string& name, const Eigen::VectorXd& positions,
                                             const Eigen::VectorXf& values) {
  const vtkIdType particle_count = positions.size() / 3;
  if (particle_count == 0) {
    return;
  }
  if (particle_count != values.size()) {
    std::cerr << "Warning, mismatch of points and scalar values\n";
    return;
  }
  if (!poly_data_) {
    return;
  }
  const vtkMTimeType surface_modified = poly_data_->GetPoints() ? poly_data_->GetPoints()->GetMTime() : 0;
  // The work is skipped only if the array on the mesh is still the one made here, unmodified, and
  // the surface points, values and positions are unchanged. An array put there by another method
  // under this name fails the pointer comparison. Code that writes into the array in place must
  // call Modified(), since SetValue alone does not advance the time compared here.
  const auto previous = interpolated_.find(name);
  if (previous != interpolated_.end() && previous->second.array &&
      poly_data_->GetPointData()->GetAbstractArray(name.c_str()) == previous->second.array.GetPointer() &&
      previous->second.array->GetMTime() == previous->second.modified &&
      previous->second.surface_modified == surface_modified && previous->second.values == values &&
      previous->second.positions == positions) {
    return;
  }
  // Particle positions in VTK's default single precision: distances are measured to the
  // rounded positions.
  auto points = vtkSmartPointer<vtkPoints>::New();
  points->SetNumberOfPoints(particle_count);
  for (vtkIdType i = 0; i < particle_count; i++) {
    points->SetPoint(i, positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]);
  }
  auto point_set = vtkSmartPointer<vtkPolyData>::New();
  point_set->SetPoints(points);
  auto locator = vtkSmartPointer<vtkPointLocator>::New();
  locator->SetDataSet(point_set);
  locator->SetDivisions(100, 100, 100);
  locator->BuildLocator();

  const vtkIdType vertex_count = poly_data_->GetNumberOfPoints();
  auto scalars = vtkSmartPointer<vtkFloatArray>::New();
  scalars->SetName(name.c_str());
  scalars->SetNumberOfComponents(1);
  scalars->SetNumberOfTuples(vertex_count);
  auto closest = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType i = 0; i < vertex_count; i++) {
    double vertex[3];
    poly_data_->GetPoint(i, vertex);
    locator->FindClosestNPoints(8, vertex, closest);
    // Fewer than 8 particles give fewer ids, and only that many weights are filled, so both loops
    // stop at `found`.
    const vtkIdType found = closest->GetNumberOfIds();
    float weights[8];
    float weight_sum = 0.0f;
    bool exact = false;
    float exact_value = 0.0f;
    for (vtkIdType k = 0; k < found; k++) {
      const vtkIdType id = closest->GetId(k);
      double particle[3];
      points->GetPoint(id, particle);
      const double dx = vertex[0] - particle[0];
      const double dy = vertex[1] - particle[1];
      const double dz = vertex[2] - particle[2];
      // A particle exactly on the vertex would get an infinite weight and turn the mean into NaN,
      // so its value is taken directly. If several coincide, the last one found wins.
      if (dx == 0.0 && dy == 0.0 && dz == 0.0) {
        weights[k] = 0.0f;
        exact = true;
        exact_value = values[id];
      } else {
        weights[k] = 1.0f / static_cast<float>(dx * dx + dy * dy + dz * dz);
      }
      weight_sum += weights[k];
    }
    float value = 0.0f;
    for (vtkIdType k = 0; k < found; k++) {
      value += (weights[k] / weight_sum) * values[closest->GetId(k)];
    }
    // This has to come after the sum: when every particle found lies on the vertex, weight_sum is
    // 0 and the sum is NaN until it is overwritten here.
    if (exact) {
      value = exact_value;
    }
    scalars->SetValue(i, value);
  }
  poly_data_->GetPointData()->AddArray(scalars);
  // The array's time is read after the fill, so the changes made while building it do not count as
  // later edits.
  interpolated_[name] = Interpolated{positions, values, scalars.GetPointer(), scalars->GetMTime(), surface_modified};
}

// `fill` applies only to a new array; an existing one keeps its values. The result is null without
// surface points, and also when the name belongs to an array that is not a vtkFloatArray, so
// callers must check it.
vtkSmartPointer<vtkFloatArray> StudioMesh::get_or_create_array(const std::string& name, float fill) {
  if (!poly_data_ || poly_data_->GetNumberOfPoints() == 0 || !poly_data_->GetPointData()) {
    return nullptr;
  }
  vtkPointData* point_data = poly_data_->GetPointData();
  if (!point_data->HasArray(name.c_str())) {
    auto array = vtkSmartPointer<vtkFloatArray>::New();
    array->SetName(name.c_str());
    array->SetNumberOfComponents(1);
    array->SetNumberOfTuples(poly_data_->GetNumberOfPoints());
    array->FillValue(fill);
    point_data->AddArray(array);
  }
  return vtkFloatArray::SafeDownCast(point_data->GetAbstractArray(name.c_str()));
}

void StudioMesh::paint_ffc(const double center[3], double radius, bool inclusive) {
  if (!poly_data_) {
    return;
  }
  // The locator keeps the data set it was built on alive, so comparing objects tells
  // whether the poly data has been replaced since.
  if (!locator_ || locator_->GetDataSet() != poly_data_.Get()) {
    locator_ = vtkSmartPointer<vtkStaticPointLocator>::New();
    locator_->SetDataSet(poly_data_);
    locator_->BuildLocator();
  }
  // A new paint array starts at 1 everywhere, so an inclusive stroke shows only where an earlier
  // exclusive stroke wrote 0. Where strokes overlap, the latest one wins.
  auto paint = get_or_create_array(FFC_PAINT, 1.0f);
  if (!paint) {
    return;
  }
  auto inside = vtkSmartPointer<vtkIdList>::New();
  locator_->FindPointsWithinRadius(radius, center, inside);
  const float value = inclusive ? 1.0f : 0.0f;
  for (vtkIdType i = 0; i < inside->GetNumberOfIds(); i++) {
    paint->SetValue(inside->GetId(i), value);
  }
  // SetValue does not mark the array as changed, so without this call VTK could go on showing the
  // colours from before the stroke.
  paint->Modified();
}

bool StudioMesh::has_ffc_paint() const {
  return poly_data_ && poly_data_->GetPointData() && poly_data_->GetPointData()->HasArray(FFC_PAINT);
}

bool StudioMesh::has_point_array(const std::string& name) const {
  return poly_data_ && poly_data_->GetPointData() && poly_data_->GetPointData()->HasArray(name.c_str());
}

void StudioMesh::apply_scalars(const std::shared_ptr<StudioMesh>& other) {
  if (!poly_data_ || !other || !other->poly_data_) {
    return;
  }
  vtkPolyData* source = other->poly_data_;
  vtkPointData* source_data = source->GetPointData();
  const int array_count = source_data ? source_data->GetNumberOfArrays() : 0;
  // An empty source has no closest point to read a value from.
  if (array_count == 0 || source->GetNumberOfPoints() == 0) {
    return;
  }
  auto locator = vtkSmartPointer<vtkKdTreePointLocator>::New();
  locator->SetDataSet(source);
  locator->BuildLocator();

  const vtkIdType vertex_count = poly_data_->GetNumberOfPoints();
  std::vector<vtkAbstractArray*> from(static_cast<size_t>(array_count));
  std::vector<vtkSmartPointer<vtkFloatArray>> to(static_cast<size_t>(array_count));
  for (int j = 0; j < array_count; j++) {
    from[j] = source_data->GetAbstractArray(j);
    to[j] = vtkSmartPointer<vtkFloatArray>::New();
    const char* array_name = from[j]->GetName();
    to[j]->SetName(array_name ? array_name : "");
    to[j]->SetNumberOfComponents(1);
    to[j]->SetNumberOfTuples(vertex_count);
  }
  for (vtkIdType i = 0; i < vertex_count; i++) {
    double p[3];
    poly_data_->GetPoint(i, p);
    // The lookup goes from this mesh's vertices to the source, so the two may differ in vertex
    // count. Several vertices can share one source point, and some source points may go unused.
    const vtkIdType c = locator->FindClosestPoint(p);
    for (int j = 0; j < array_count; j++) {
      to[j]->SetValue(i, from[j]->GetVariantValue(c).ToFloat());
    }
  }
  // Added last: an array of the same name on this mesh may be one of the sources.
  for (const auto& array : to) {
    poly_data_->GetPointData()->AddArray(array);
  }
}

double StudioMesh::get_largest_dimension_size() const {
  if (!poly_data_) {
    return -1.0;
  }
  double bounds[6];
  poly_data_->GetBounds(bounds);
  // Clamping one axis is enough to keep the maximum at 0 or more. VTK gives an empty mesh the
  // inverted bounds 1 and -1, an extent of -2 per axis, so the result is 0, distinct from the -1
  // for no surface.
  const double dx = std::max(0.0, bounds[1] - bounds[0]);
  return std::max({dx, bounds[3] - bounds[2], bounds[5] - bounds[4]});
}

}  // namespace zorvane
