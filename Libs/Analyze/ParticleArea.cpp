/*
 * Splits a mesh's surface among particles by geodesic distance and keeps the split on the mesh
 * itself, as a point array that carries it from one call to the next. Once that array is written,
 * triangle areas can be summed per particle, and colours or areas, looked up by particle index,
 * can be painted onto the vertices. The readers index the array by mesh point, so the points must
 * not change between the assignment and the later calls.
 */
#include "Analyze/ParticleArea.h"

#include <Eigen/Geometry>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkIntArray.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <limits>
#include <stdexcept>

#include "Common/Logging.h"
#include "Common/ParallelFor.h"
#include "Geometry/HeatGeodesics.h"
#include "Mesh/Mesh.h"

namespace zorvane {

namespace {

const char* const kClosestParticle = "closest_particle";

vtkIntArray* closestParticles(vtkPolyData* mesh) {
  // SafeDownCast gives null for an absent array and for one of another type, so both end in the
  // exception. The mesh keeps ownership of the result, which must not be used after the array is
  // replaced.
  auto* array = vtkIntArray::SafeDownCast(mesh->GetPointData()->GetArray(kClosestParticle));
  if (!array) {
    throw std::invalid_argument("The mesh has no \"closest_particle\" array: assign the vertex particles first");
  }
  return array;
}

// Best particle per vertex: the smallest distance, and of equal distances the lowest
// particle index, as a loop over the particles in order would leave it. A distance
// must beat the largest finite double to count at all.
struct Closest {
  std::vector<double> distance;
  std::vector<int> particle;
  explicit Closest(size_t n) : distance(n, std::numeric_limits<double>::max()), particle(n, -1) {}

  void offer(size_t vertex, double d, int k) {
    // A vertex holding 2.5 from particle 7 switches to particle 3 at 2.5 but not to particle 9.
    // The check for an index of at least 0 stops a tie with the initial distance from claiming an
    // unreached vertex.
    if (d < distance[vertex] || (d == distance[vertex] && particle[vertex] >= 0 && k < particle[vertex])) {
      distance[vertex] = d;
      particle[vertex] = k;
    }
  }
};

}  // namespace

void ParticleArea::assign_vertex_particles(vtkSmartPointer<vtkPolyData> mesh,
                                           std::vector<itk::Point<double, 3>> particles) {
  ZV_LOG_DEBUG("Assigning vertex particles");
  const vtkIdType n = mesh->GetNumberOfPoints();
  auto closest = vtkSmartPointer<vtkIntArray>::New();
  closest->SetName(kClosestParticle);
  closest->SetNumberOfComponents(1);
  closest->SetNumberOfTuples(n);

  Mesh surface(mesh);
  Eigen::MatrixXd V;
  Eigen::MatrixXi F;
  surface.getIGLMesh(V, F);
  // Built once, since it depends on the mesh alone; each particle enters later as a face and its
  // weights.
  const geometry::HeatGeodesicSolver solver(V, F, 1.0);

  // Each particle's point on its closest face, found before the parallel loop (the
  // mesh's locator is built on first use).
  const size_t count = particles.size();
  std::vector<int> faces(count);
  std::vector<Eigen::Vector3d> weights(count);
  for (size_t k = 0; k < count; k++) {
    const auto& p = particles[k];
    faces[k] = surface.getClosestFace(p);
    Eigen::Vector3d w = surface.computeBarycentricCoordinates(Eigen::Vector3d(p[0], p[1], p[2]), faces[k]);
    // A particle off the surface projects just outside its face now and then: keep the
    // source inside the face.
    w = w.cwiseMax(0.0);
    // Clamping can push the sum above 1, so the weights are rescaled: (-0.1, 0.6, 0.5) becomes (0,
    // 0.6, 0.5) and then about (0, 0.545, 0.455). If nothing positive is left, the face's centre
    // is used instead of dividing by zero.
    weights[k] = w.sum() > 0.0 ? Eigen::Vector3d(w / w.sum()) : Eigen::Vector3d::Constant(1.0 / 3.0);
  }

  const size_t vertices = static_cast<size_t>(n);
  // Each thread fills its own table, so offer needs no lock. The price is one distance and one
  // index per vertex for every thread that takes part.
  tbb::enumerable_thread_specific<Closest> perThread([vertices] { return Closest(vertices); });
  zorvane::parallelFor(tbb::blocked_range<size_t>(0, count, 1), [&](const tbb::blocked_range<size_t>& range) {
    Closest& best = perThread.local();
    for (size_t k = range.begin(); k < range.end(); k++) {
      const Eigen::VectorXd d = solver.computeDistance(faces[k], weights[k]);
      for (size_t j = 0; j < vertices; j++) {
        best.offer(j, d[static_cast<Eigen::Index>(j)], static_cast<int>(k));
      }
    }
  });
  // The merge rule is order-free (minimum, then lowest index): the result equals the
  // serial loop's whatever the threads did.
  Closest merged(vertices);
  for (const Closest& part : perThread) {
    for (size_t j = 0; j < vertices; j++) {
      if (part.particle[j] >= 0) {
        merged.offer(j, part.distance[j], part.particle[j]);
      }
    }
  }
  for (size_t j = 0; j < vertices; j++) {
    closest->SetValue(static_cast<vtkIdType>(j), merged.particle[j]);
  }
  // The mesh is touched last, so an exception during the solves leaves an earlier assignment in
  // place.
  mesh->GetPointData()->RemoveArray(kClosestParticle);
  mesh->GetPointData()->AddArray(closest);
}

void ParticleArea::assign_vertex_colors(vtkSmartPointer<vtkPolyData> mesh, std::vector<RgbColor> colors) {
  ZV_LOG_DEBUG("Assigning vertex colors");
  vtkIntArray* closest = closestParticles(mesh);
  const vtkIdType n = mesh->GetNumberOfPoints();
  auto array = vtkSmartPointer<vtkUnsignedCharArray>::New();
  array->SetName("colors");
  array->SetNumberOfComponents(3);
  array->SetNumberOfTuples(n);
  for (vtkIdType i = 0; i < n; i++) {
    const int k = closest->GetValue(i);
    const bool known = k >= 0 && static_cast<size_t>(k) < colors.size();
    const RgbColor color = known ? colors[static_cast<size_t>(k)] : RgbColor{128, 128, 128};
    array->SetTypedComponent(i, 0, color.red);
    array->SetTypedComponent(i, 1, color.green);
    array->SetTypedComponent(i, 2, color.blue);
  }
  mesh->GetPointData()->RemoveArray("colors");
  mesh->GetPointData()->AddArray(array);
}

void ParticleArea::assign_vertex_areas(vtkSmartPointer<vtkPolyData> mesh, Eigen::VectorXd areas) {
  ZV_LOG_DEBUG("Assigning vertex areas");
  vtkIntArray* closest = closestParticles(mesh);
  const vtkIdType n = mesh->GetNumberOfPoints();
  auto array = vtkSmartPointer<vtkFloatArray>::New();
  array->SetName("particle_area");
  array->SetNumberOfComponents(1);
  array->SetNumberOfTuples(n);
  for (vtkIdType i = 0; i < n; i++) {
    const int k = closest->GetValue(i);
    const bool known = k >= 0 && k < areas.size();
    // Each vertex gets its particle's whole value, not a share of it, so adding up this array over
    // the vertices does not give a total area.
    array->SetValue(i, known ? static_cast<float>(areas[k]) : 0.0f);
  }
  mesh->GetPointData()->RemoveArray("particle_area");
  mesh->GetPointData()->AddArray(array);
}

std::vector<RgbColor> ParticleArea::colors_from_lut(vtkSmartPointer<vtkLookupTable> lut) {
  std::vector<RgbColor> colors;
  const vtkIdType count = lut->GetNumberOfColors();
  for (vtkIdType i = 0; i < count; i++) {
    double rgba[4];
    // Alpha is read but dropped. Truncation turns 0.5 into 127, and a component must reach 1.0 to
    // give 255. Entry i becomes the colour of particle i in assign_vertex_colors.
    lut->GetTableValue(i, rgba);
    colors.push_back(RgbColor{static_cast<unsigned char>(rgba[0] * 255), static_cast<unsigned char>(rgba[1] * 255),
                           static_cast<unsigned char>(rgba[2] * 255)});
  }
  return colors;
}

Eigen::VectorXd ParticleArea::compute_particle_triangle_areas(vtkSmartPointer<vtkPolyData> mesh,
                                                              std::vector<itk::Point<double, 3>> particles) {
  vtkIntArray* closest = closestParticles(mesh);
  // Just the number of particles is used; which vertex belongs to which particle comes from the
  // array, so pass the list that was assigned.
  const Eigen::Index count = static_cast<Eigen::Index>(particles.size());
  Eigen::VectorXd areas = Eigen::VectorXd::Zero(count);
  auto ids = vtkSmartPointer<vtkIdList>::New();
  for (vtkIdType c = 0; c < mesh->GetNumberOfCells(); c++) {
    mesh->GetCellPoints(c, ids);
    if (ids->GetNumberOfIds() < 3) {
      continue;
    }
    Eigen::Vector3d corner[3];
    for (int k = 0; k < 3; k++) {
      mesh->GetPoint(ids->GetId(k), corner[k].data());
    }
    // Half the cross product's length is the area spanned by the cell's first three points. With
    // legs 3 and 4 it is 6, so each corner carries 2; corners assigned to particles 0, 0 and 1
    // give them 4 and 2.
    const double third = 0.5 * (corner[1] - corner[0]).cross(corner[2] - corner[0]).norm() / 3.0;
    for (int k = 0; k < 3; k++) {
      const int particle = closest->GetValue(ids->GetId(k));
      if (particle >= 0 && particle < count) {
        areas[particle] += third;
      }
    }
  }
  const double sum = areas.sum();
  if (sum > 0.0) {
    // Corners without a particle added nothing, so the sum covers assigned area alone. For areas 4
    // and 2 the factor is 2 / 6 * 100, giving about 133.3 and 66.7, which average 100.
    areas *= static_cast<double>(count) / sum * 100.0;
  }
  return areas;
}

}  // namespace zorvane
