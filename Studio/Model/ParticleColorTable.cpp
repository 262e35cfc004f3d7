#include "Model/ParticleColorTable.h"

#include <Eigen/Core>

#include <algorithm>

#include "Model/ParticleColors.h"

namespace zorvane {

namespace {

//! The hue ramp a colour table builds from its default ranges: hue 0 to 0.66667.
constexpr double kRampLastHue = 0.66667;
//! The distance colouring's table: 256 entries of hue 0 to 1.
constexpr int kDistanceColors = 256;

//! Entries first..n-1 of the table in the plain colouring (the ramp colours all entries).
void apply_plain_colors(ColorTable& table, int plain, int first, int n) {
  if (plain == ParticleColors::Original) {
    const int count = table.size();
    for (int i = 0; i < count; i++) {
      table.colors[static_cast<size_t>(i)] = ColorTable::hue_ramp_entry(i, count, 0.0, kRampLastHue);
    }
    return;
  }
  const ColorTable distinct = ParticleColors::construct_distinct();
  const int colors = distinct.size();
  for (int i = first; i < n; i++) {
    table.colors[static_cast<size_t>(i)] = distinct.colors[static_cast<size_t>(i % colors)];
  }
}

//! The distance colouring of selected particle one: nothing when the mean does not hold it.
void apply_single_selected_point(ColorTable& table, const ParticleColorTable::Inputs& inputs) {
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

  const int n = inputs.particles;
  // Particles the mean does not hold have no distance: they keep the plain colouring.
  const int covered = static_cast<int>(std::min<Eigen::Index>(n, mean_count));
  for (int i = 0; i < covered; i++) {
    // The nearest particles take the end of the hue range, the farthest its start.
    ColorTable::Rgba color = ColorTable::hue_ramp_color(farthest - distances[static_cast<size_t>(i)], farthest,
                                                        kDistanceColors, 0.0, 1.0);
    color[3] = 1.0;
    table.colors[static_cast<size_t>(i)] = color;
  }
  if (covered < n) {
    if (inputs.plain == ParticleColors::Original) {
      // The ramp colours of the uncovered entries, leaving the distance colours alone.
      for (int i = covered; i < n; i++) {
        table.colors[static_cast<size_t>(i)] = ColorTable::hue_ramp_entry(i, n + 1, 0.0, kRampLastHue);
      }
    } else {
      apply_plain_colors(table, inputs.plain, covered, n);
    }
  }
  if (p < n) {
    table.colors[static_cast<size_t>(p)] = {1, 1, 1, 1};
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

ParticleColorTable::ParticleColorTable() = default;

ParticleColorTable::~ParticleColorTable() = default;

const ColorTable& ParticleColorTable::table(const Inputs& inputs) {
  if (!made_ || !(inputs == inputs_)) {
    inputs_ = inputs;
    if (!inputs_.measures_distances()) {
      inputs_.mean.reset();
    }
    table_ = make(inputs_);
    made_ = true;
  }
  return table_;
}

ColorTable ParticleColorTable::make(const Inputs& inputs) {
  const int n = std::max(inputs.particles, 0);
  ColorTable table;
  table.range_min = 0.0;
  table.range_max = static_cast<double>(n + 1);
  // Every entry starts opaque black: the colourings below leave some unset (the last, which
  // belongs to no particle, and all of them when a selection has no mean to measure against).
  // An unset entry would be transparent, and one transparent entry makes the whole table count
  // as translucent: every particle is then drawn in the translucent pass, where overlapping
  // spheres blend instead of hiding one another, and each frame costs several extra passes
  // over the window.
  table.colors.assign(static_cast<size_t>(n + 1), ColorTable::Rgba{0, 0, 0, 1});

  const int one = inputs.selected_one;
  const int two = inputs.selected_two;
  if (inputs.show_good_bad && one < 0 && inputs.analysis && static_cast<int>(inputs.good_bad.size()) == n) {
    for (int i = 0; i < n; i++) {
      table.colors[static_cast<size_t>(i)] =
          inputs.good_bad[static_cast<size_t>(i)] ? ColorTable::Rgba{0, 1, 0, 1} : ColorTable::Rgba{1, 0, 0, 1};
    }
  } else if (one >= 0) {
    if (two < 0) {
      apply_single_selected_point(table, inputs);
    } else {
      if (one < n) {
        table.colors[static_cast<size_t>(one)] = {1, 1, 1, 1};
      }
      if (two < n) {
        table.colors[static_cast<size_t>(two)] = {1, 1, 0, 1};
      }
    }
  } else {
    apply_plain_colors(table, inputs.plain, 0, n);
  }
  return table;
}

}  // namespace zorvane
