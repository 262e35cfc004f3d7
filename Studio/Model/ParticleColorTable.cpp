#include "Model/ParticleColorTable.h"

#include <vtkLookupTable.h>
#include <vtkSmartPointer.h>

#include <Eigen/Core>

#include <algorithm>

#include "Model/ParticleColors.h"

namespace zorvane {

namespace {

//! Entries first..n-1 of the table in the plain colouring.
void apply_plain_colors(vtkLookupTable* lut, int plain, int first, int n) {
  if (plain == ParticleColors::Original) {
    // The table's own hue ramp over all its entries.
    lut->ForceBuild();
    return;
  }
  const vtkSmartPointer<vtkLookupTable> distinct = ParticleColors::construct_distinct();
  const int colors = static_cast<int>(distinct->GetNumberOfTableValues());
  for (int i = first; i < n; i++) {
    lut->SetTableValue(i, distinct->GetTableValue(i % colors));
  }
}

//! The distance colouring of selected particle one: nothing when the mean does not hold it.
void apply_single_selected_point(vtkLookupTable* lut, const ParticleColorTable::Inputs& inputs) {
  static const Eigen::VectorXd no_mean;
  const Eigen::VectorXd& mean = inputs.mean ? *inputs.mean : no_mean;
  const int p = inputs.selected_one;
  if (p < 0 || 3 * static_cast<Eigen::Index>(p) + 2 >= mean.size()) {
    return;
  }
  const Eigen::Vector3d selected = mean.segment<3>(3 * p);
  const Eigen::Index mean_count = mean.size() / 3;
  std::vector<double> distances(static_cast<size_t>(mean_count));
  double farthest = 0;
  for (Eigen::Index j = 0; j < mean_count; j++) {
    distances[static_cast<size_t>(j)] = (mean.segment<3>(3 * j) - selected).norm();
    farthest = std::max(farthest, distances[static_cast<size_t>(j)]);
  }

  auto distance_lut = vtkSmartPointer<vtkLookupTable>::New();
  distance_lut->SetTableRange(0, farthest);
  distance_lut->SetHueRange(0, 1);
  distance_lut->SetSaturationRange(1, 1);
  distance_lut->SetValueRange(1, 1);
  distance_lut->Build();

  const int n = inputs.particles;
  // Particles the mean does not hold have no distance: they keep the plain colouring.
  const int covered = static_cast<int>(std::min<Eigen::Index>(n, mean_count));
  for (int i = 0; i < covered; i++) {
    const unsigned char* rgba = distance_lut->MapValue(farthest - distances[static_cast<size_t>(i)]);
    lut->SetTableValue(i, rgba[0] / 255.0f, rgba[1] / 255.0f, rgba[2] / 255.0f, 1.0);
  }
  if (covered < n) {
    if (inputs.plain == ParticleColors::Original) {
      // The ramp colours of the uncovered entries, leaving the distance colours alone.
      auto ramp = vtkSmartPointer<vtkLookupTable>::New();
      ramp->SetNumberOfTableValues(n + 1);
      ramp->SetTableRange(0.0, static_cast<double>(n + 1));
      ramp->ForceBuild();
      for (int i = covered; i < n; i++) {
        lut->SetTableValue(i, ramp->GetTableValue(i));
      }
    } else {
      apply_plain_colors(lut, inputs.plain, covered, n);
    }
  }
  if (p < n) {
    lut->SetTableValue(p, 1, 1, 1, 1);
  }
}

}  // namespace

bool ParticleColorTable::Inputs::operator==(const Inputs& other) const {
  if (particles != other.particles || analysis != other.analysis || good_bad != other.good_bad ||
      show_good_bad != other.show_good_bad || selected_one != other.selected_one ||
      selected_two != other.selected_two || plain != other.plain) {
    return false;
  }
  if (!measures_distances()) {
    return true;
  }
  const bool has = mean && mean->size() > 0;
  const bool other_has = other.mean && other.mean->size() > 0;
  if (has != other_has) {
    return false;
  }
  return !has || *mean == *other.mean;
}

struct ParticleColorTable::Made {
  vtkSmartPointer<vtkLookupTable> table;
};

ParticleColorTable::ParticleColorTable() : made_(std::make_unique<Made>()) {}

ParticleColorTable::~ParticleColorTable() = default;

vtkSmartPointer<vtkLookupTable> ParticleColorTable::table(const Inputs& inputs) {
  if (!made_->table || !(inputs == inputs_)) {
    inputs_ = inputs;
    if (!inputs_.measures_distances()) {
      inputs_.mean.reset();
    }
    made_->table = make(inputs_);
  }
  return made_->table;
}

vtkSmartPointer<vtkLookupTable> ParticleColorTable::make(const Inputs& inputs) {
  const int n = std::max(inputs.particles, 0);
  auto lut = vtkSmartPointer<vtkLookupTable>::New();
  lut->SetNumberOfTableValues(n + 1);
  lut->SetTableRange(0.0, static_cast<double>(n + 1));
  // Every entry starts opaque black: the colourings below leave some unset (the last, which
  // belongs to no particle, and all of them when a selection has no mean to measure against).
  // An unset entry is transparent, and one transparent entry makes the whole table count as
  // translucent: every particle is then drawn in the translucent pass, where overlapping
  // spheres blend instead of hiding one another, and each frame costs several extra passes
  // over the window.
  for (int i = 0; i <= n; i++) {
    lut->SetTableValue(i, 0, 0, 0, 1);
  }

  const int one = inputs.selected_one;
  const int two = inputs.selected_two;
  if (inputs.show_good_bad && one < 0 && inputs.analysis && static_cast<int>(inputs.good_bad.size()) == n) {
    for (int i = 0; i < n; i++) {
      if (inputs.good_bad[static_cast<size_t>(i)]) {
        lut->SetTableValue(i, 0, 1, 0, 1);
      } else {
        lut->SetTableValue(i, 1, 0, 0, 1);
      }
    }
  } else if (one >= 0) {
    if (two < 0) {
      apply_single_selected_point(lut, inputs);
    } else {
      if (one < n) {
        lut->SetTableValue(one, 1, 1, 1, 1);
      }
      if (two < n) {
        lut->SetTableValue(two, 1, 1, 0, 1);
      }
    }
  } else {
    apply_plain_colors(lut, inputs.plain, 0, n);
  }
  lut->Modified();
  return lut;
}

}  // namespace zorvane
