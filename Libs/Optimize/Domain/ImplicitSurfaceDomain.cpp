#include "Optimize/Domain/ImplicitSurfaceDomain.h"

#include <cmath>

#include "Common/Logging.h"
#include "Optimize/Domain/ImageDomainGrids.h"

namespace zorvane {

template <class T>
ImplicitSurfaceDomain<T>::ImplicitSurfaceDomain() = default;

template <class T>
ImplicitSurfaceDomain<T>::~ImplicitSurfaceDomain() = default;

template <class T>
bool ImplicitSurfaceDomain<T>::ApplyConstraints(PointType& p, int idx, bool) const {
  const bool changed = this->ApplyConstraints(p);

  const float epsilon = static_cast<float>(static_cast<double>(m_Tolerance) * 0.001);
  // A particle is projected where its move ended, and again where the particle system
  // stores it, and once more when a rejected move puts it back: the distance sampled at
  // the end of a projection is kept for the particle and read at the same position. A
  // position found is kept over the next trial position, so that the particle's own
  // position survives any number of rejected moves.
  const float* known = this->m_DistanceCache.FindAndKeep(idx, p);
  float f = known ? *known : this->Sample(p);
  if (!(std::abs(f) > m_Tolerance || epsilon > 1.0)) {
    if (!known) {
      this->m_DistanceCache.Store(idx, p, f);
    }
    return changed;
  }

  // Newton steps along the gradient. The accepted error doubles after every 10001
  // steps, so on a distance image the loop always ends; where the gradient stays
  // shorter than epsilon (an image that is flat near the surface) or a value is not a
  // number, it would not, so it gives up after ten doublings or at the first such value.
  constexpr int stepsPerDoubling = 10001;
  constexpr int maxDoublings = 10;
  double multiplier = 1.0;
  int steps = 0;
  int doublings = 0;
  float gradientLength = 0.0f;
  bool converged = true;
  do {
    // The way points of the projection are nobody's position: sampled without the
    // particle, so they leave its kept gradients alone.
    const auto sampled = this->SampleGradientAtPoint(p, -1);
    const double g[3] = {sampled[0], sampled[1], sampled[2]};
    gradientLength = static_cast<float>(std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]));
    if (!std::isfinite(gradientLength)) {
      converged = false;
      break;
    }
    const double step = f / (static_cast<double>(gradientLength) + epsilon);
    for (unsigned int k = 0; k < 3; ++k) {
      p[k] = p[k] - step * g[k];
    }
    f = this->Sample(p);
    if (!std::isfinite(f)) {
      converged = false;
      break;
    }
    if (++steps == stepsPerDoubling) {
      if (doublings == maxDoublings) {
        converged = false;
        break;
      }
      multiplier *= 2.0;
      steps = 0;
      ++doublings;
    }
  } while (std::abs(f) > m_Tolerance * multiplier || epsilon > gradientLength);

  if (!converged) {
    if (!m_NonConvergenceWarned.set.exchange(true)) {
      ZV_LOG_WARNING("Projection onto the surface did not converge at {} (later points of this domain are "
                     "logged at debug level)",
                     imagegrid::pointText(p));
    } else {
      ZV_LOG_DEBUG("Projection onto the surface did not converge at {}", imagegrid::pointText(p));
    }
  } else {
    this->m_DistanceCache.Store(idx, p, f);
  }
  return changed;
}

template <class T>
typename ImplicitSurfaceDomain<T>::PointType ImplicitSurfaceDomain<T>::UpdateParticlePosition(
    const PointType& p, int idx, VectorDoubleType& update) const {
  PointType q;
  for (unsigned int k = 0; k < 3; ++k) {
    q[k] = p[k] - update[k];
  }
  this->ApplyConstraints(q, idx, false);
  return q;
}

template <class T>
typename ImplicitSurfaceDomain<T>::PointType ImplicitSurfaceDomain<T>::GetZeroCrossingPoint() const {
  return this->m_ZeroCrossingPoint;
}

template <class T>
void ImplicitSurfaceDomain<T>::SetTolerance(float tolerance) {
  if (m_Tolerance != tolerance) {
    m_Tolerance = tolerance;
  }
}

template <class T>
float ImplicitSurfaceDomain<T>::GetTolerance() const {
  return m_Tolerance;
}

template class ImplicitSurfaceDomain<float>;

}  // namespace zorvane
