/*
 * Holds a shape's particles per domain as flat vectors (x, y, z of each point in turn) and derives
 * from them the world particles that callers see. Without a transform these are copies of the raw
 * world particles; with one they are rebuilt from the local particles, and the raw world ones are
 * not consulted. Setting particles or the transform refreshes the derived list, while the
 * Procrustes transforms and the alignment type are merely stored, so set those before the call
 * that triggers the rebuild.
 */
#include "Analyze/Particles.h"

#include <vtkMatrix4x4.h>
#include <vtkTransform.h>

#include <array>
#include <ostream>
#include <stdexcept>

#include "Durable/AtomicSave.h"

namespace zorvane {

namespace {

//! The upper three rows of a linear transform's matrix, applied as VTK applies them
//! (same products in the same order, so results match vtkTransform::TransformPoint).
struct Affine {
  double m[3][4];

  // Copies the numbers, so later changes to the transform do not reach this object. The pointer
  // must not be null.
  explicit Affine(vtkTransform* transform) {
    vtkMatrix4x4* matrix = transform->GetMatrix();
    for (int r = 0; r < 3; r++) {
      for (int c = 0; c < 4; c++) {
        m[r][c] = matrix->GetElement(r, c);
      }
    }
  }

  void apply(double p[3]) const {
    const double x = m[0][0] * p[0] + m[0][1] * p[1] + m[0][2] * p[2] + m[0][3];
    const double y = m[1][0] * p[0] + m[1][1] * p[1] + m[1][2] * p[2] + m[1][3];
    const double z = m[2][0] * p[0] + m[2][1] * p[1] + m[2][2] * p[2] + m[2][3];
    // Written back after all three sums, because each needs the old coordinates. A quarter turn
    // about z takes (1, 2, 0) to (-2, 1, 0); storing x early would make y -2.
    p[0] = x;
    p[1] = y;
    p[2] = z;
  }
};

// A point is its three coordinates and nothing else, so a point list is x, y, z of every
// point in a row and converts with one block copy.
static_assert(sizeof(Particles::PointType) == 3 * sizeof(double), "a point holds exactly three doubles");

Eigen::VectorXd points_to_vector(const Particles::PointList& points) {
  // front() is undefined on an empty list. Otherwise the map merely views the points' memory, and
  // the conversion on return makes the copy that outlives them.
  if (points.empty()) {
    return Eigen::VectorXd();
  }
  return Eigen::Map<const Eigen::VectorXd>(points.front().GetDataPointer(),
                                           static_cast<Eigen::Index>(points.size() * 3));
}

}  // namespace

Particles::Particles() = default;
Particles::~Particles() = default;
Particles::Particles(const Particles& other) = default;
Particles& Particles::operator=(const Particles& other) = default;
Particles::Particles(Particles&& other) noexcept = default;
Particles& Particles::operator=(Particles&& other) noexcept = default;

void Particles::set_vector(std::vector<Eigen::VectorXd>& list, int domain, Eigen::VectorXd values) {
  // Setting domain 2 in an empty list creates domains 0 and 1 as empty vectors. The domain must
  // not be negative.
  if (static_cast<int>(list.size()) < domain + 1) {
    list.resize(static_cast<size_t>(domain) + 1);
  }
  list[static_cast<size_t>(domain)] = std::move(values);
  if (transform_) {
    transform_global_particles();
    return;
  }
  // Without a transform the shown world particles are the raw ones: only the domain set
  // changes them. A live optimization refills every shape's particles ten times a second,
  // so the other domains are not copied again.
  transformed_world_particles_.resize(world_particles_.size());
  // Compared by address: new local particles leave the shown ones alone while there is no
  // transform. The resize above keeps the domain index in range here.
  if (&list == &world_particles_) {
    transformed_world_particles_[static_cast<size_t>(domain)] = list[static_cast<size_t>(domain)];
  }
}

void Particles::set_local_particles(int domain, const PointList& particles) {
  set_vector(local_particles_, domain, points_to_vector(particles));
}

void Particles::set_local_particles(int domain, const Eigen::VectorXd& particles) {
  set_vector(local_particles_, domain, particles);
}

void Particles::set_world_particles(int domain, const PointList& particles) {
  set_vector(world_particles_, domain, points_to_vector(particles));
}

void Particles::set_world_particles(int domain, const Eigen::VectorXd& particles) {
  set_vector(world_particles_, domain, particles);
}

void Particles::set_particles(int domain, PointList particles, bool local) {
  if (local) {
    set_local_particles(domain, particles);
  } else {
    set_world_particles(domain, particles);
  }
}

Particles::PointList Particles::get_local_points(int domain) const {
  return eigen_to_point_vector(local_particles_[domain]);
}

Particles::PointList Particles::get_world_points(int domain) const {
  // Reads the derived list, so the points come back with any transform applied. The domain is not
  // range-checked.
  return eigen_to_point_vector(transformed_world_particles_[domain]);
}

Particles::PointList Particles::eigen_to_point_vector(const Eigen::VectorXd& values) {
  PointList points;
  // Integer division drops an incomplete last point: 7 values give 2 points.
  const Eigen::Index count = values.size() / 3;
  points.reserve(static_cast<size_t>(count));
  for (Eigen::Index i = 0; i < count; i++) {
    PointType p;
    p[0] = values[i * 3];
    p[1] = values[i * 3 + 1];
    p[2] = values[i * 3 + 2];
    points.push_back(p);
  }
  return points;
}

std::vector<Eigen::Index> Particles::get_world_domain_sizes() const {
  std::vector<Eigen::Index> sizes;
  sizes.reserve(transformed_world_particles_.size());
  for (const auto& domain : transformed_world_particles_) {
    // Counts values, not points: a domain of 100 points reports 300.
    sizes.push_back(domain.size());
  }
  return sizes;
}

Eigen::VectorXd Particles::get_combined_local_particles() const { return combine(local_particles_); }

Eigen::VectorXd Particles::get_combined_global_particles() const { return combine(transformed_world_particles_); }

Eigen::VectorXd Particles::combine(const std::vector<Eigen::VectorXd>& particles) {
  Eigen::Index total = 0;
  for (const auto& domain : particles) {
    total += domain.size();
  }
  // Sized up front because a segment can be assigned only within existing storage. Domains follow
  // one another in index order, the layout set_combined_global_particles splits again.
  Eigen::VectorXd combined(total);
  Eigen::Index offset = 0;
  for (const auto& domain : particles) {
    combined.segment(offset, domain.size()) = domain;
    offset += domain.size();
  }
  return combined;
}

void Particles::set_combined_global_particles(const Eigen::VectorXd& particles) {
  if (world_particles_.empty()) {
    world_particles_.push_back(particles);
    return;
  }
  Eigen::Index needed = 0;
  for (const auto& domain : world_particles_) {
    needed += domain.size();
  }
  // Checked before any domain is written, so a short vector changes nothing. Domains of 6 and 9
  // values need 15; values beyond that are ignored.
  if (particles.size() < needed) {
    throw std::invalid_argument("Combined particle vector is too short");
  }
  Eigen::Index offset = 0;
  for (auto& domain : world_particles_) {
    domain = particles.segment(offset, domain.size());
    offset += domain.size();
  }
  // The values are shown as given, without applying the transform. If one is set, the next rebuild
  // replaces them with transformed local particles.
  transformed_world_particles_ = world_particles_;
}

int Particles::get_domain_for_combined_id(int id) const {
  if (id < 0) {
    return 0;
  }
  Eigen::Index sum = 0;
  for (size_t d = 0; d < world_particles_.size(); d++) {
    // The id counts points across domains. With 6 and 9 values (2 and 3 points), id 1 lies in
    // domain 0 and id 2 in domain 1. An id that is negative or past the end also yields 0.
    sum += world_particles_[d].size() / 3;
    if (sum > id) {
      return static_cast<int>(d);
    }
  }
  return 0;
}

void Particles::set_transform(vtkSmartPointer<vtkTransform> transform) {
  // Keeps the pointer, not a copy: editing the transform in place shows up at the next rebuild.
  // Null brings back the raw world particles.
  transform_ = transform;
  transform_global_particles();
}

void Particles::set_procrustes_transforms(const std::vector<vtkSmartPointer<vtkTransform>>& transforms) {
  procrustes_transforms_ = transforms;
}

void Particles::set_alignment_type(int alignment_type) { alignment_type_ = alignment_type; }

void Particles::transform_global_particles() {
  transformed_world_particles_.clear();
  if (!transform_) {
    transformed_world_particles_ = world_particles_;
    return;
  }

  const Affine alignment(transform_);
  const int procrustes_count = static_cast<int>(procrustes_transforms_.size());
  for (int i = 0; i < static_cast<int>(local_particles_.size()); i++) {
    // Everything that depends only on the domain is prepared once: the domain's own
    // scale factors and the chosen Procrustes transform with its scaling divided out.
    bool scale_own = false;
    std::array<double, 3> scale{1.0, 1.0, 1.0};
    // The scale comes from the domain's own transform, even when the alignment type picks another
    // domain's for the step below.
    if (i < procrustes_count && procrustes_transforms_[i]) {
      procrustes_transforms_[i]->GetScale(scale.data());
      scale_own = true;
    }

    // -1 lets each domain use its own Procrustes transform; another value names one domain whose
    // transform serves all. An index outside the list or a null entry skips the step.
    const int k = alignment_type_ == -1 ? i : alignment_type_;
    bool use_procrustes = false;
    // A placeholder, since Affine has no default constructor; it is applied only once replaced
    // below.
    Affine procrustes = alignment;
    if (k >= 0 && k < procrustes_count && procrustes_transforms_[k]) {
      auto copy = vtkSmartPointer<vtkTransform>::New();
      // Works on a copy, as the scaling below would otherwise change the stored transform. A scale
      // of 2 is cancelled by 0.5, because the domain's own scale has already been applied to the
      // point. No scale factor may be 0.
      copy->DeepCopy(procrustes_transforms_[k]);
      double s[3];
      copy->GetScale(s);
      copy->Scale(1.0 / s[0], 1.0 / s[1], 1.0 / s[2]);
      procrustes = Affine(copy);
      use_procrustes = true;
    }

    Eigen::VectorXd values = local_particles_[i];
    const Eigen::Index count = values.size() / 3;
    for (Eigen::Index p = 0; p < count; p++) {
      double point[3] = {values[p * 3], values[p * 3 + 1], values[p * 3 + 2]};
      // The order matters: alignment first, then the domain's scale, then the chosen Procrustes
      // transform, which would give other positions if its translation were scaled too.
      alignment.apply(point);
      if (scale_own) {
        point[0] *= scale[0];
        point[1] *= scale[1];
        point[2] *= scale[2];
      }
      if (use_procrustes) {
        procrustes.apply(point);
      }
      values[p * 3] = point[0];
      values[p * 3 + 1] = point[1];
      values[p * 3 + 2] = point[2];
    }
    transformed_world_particles_.push_back(values);
  }
}

Eigen::VectorXd Particles::get_difference_vectors(const Particles& other) const {
  const Eigen::VectorXd a = get_combined_global_particles();
  const Eigen::VectorXd b = other.get_combined_global_particles();
  // An empty result means the totals differ, so check the size before use. Otherwise the vectors
  // lead from this object's particles to the other's.
  if (a.size() != b.size()) {
    return Eigen::VectorXd();
  }
  return b - a;
}

bool Particles::save_particles_file(const std::string& filename, const Eigen::VectorXd& points) {
  try {
    AtomicSave::writeStream(
        filename,
        [&](std::ostream& out) {
          for (Eigen::Index i = 0; i < points.size(); i++) {
            out << points[i];
            // Ends the line after every third value, giving one point per line: 6 values make two
            // lines.
            out << ((i + 1) % 3 == 0 ? "\n" : "    ");
          }
        },
        "Unable to open " + filename + " for writing", "Unable to write " + filename, false);
  } catch (const std::exception&) {
    // Failures thrown while opening or writing become false here; their message is not passed on.
    return false;
  }
  return true;
}

}  // namespace zorvane
