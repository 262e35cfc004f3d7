/*
 * Judges whether a measure agrees between two models by testing two values against an absolute or
 * relative tolerance, and logs both values and the verdict on the caller's stream.
 */
#include "Particles/EvaluationComparison.h"

#include <cmath>
#include <ostream>

#include "Common/Zorvane.h"

namespace zorvane {
namespace evaluation {

bool compareCompactness(std::ostream& out, double a, double b) {
  out << "Comparing compactness: " << a << " vs " << b << ": ";
  if (epsEqual(a, b, 0.07)) {
    out << "ok\n";
    return true;
  }
  out << "different\n";
  return false;
}

bool compareGeneralization(std::ostream& out, double a, double b) {
  const double d = std::fabs(a - b);
  out << "Comparing generalization: " << a << " vs " << b << ": ";
  // Both conditions must hold for a difference: 0.2 against 0.25 is 25 % off but only 0.05 apart,
  // so it is ok.
  if ((d > 0.1 * a || d > 0.1 * b) && !epsEqual(a, b, 0.1)) {
    out << "different (" << d << ")\n";
    return false;
  }
  out << "ok\n";
  return true;
}

bool compareSpecificity(std::ostream& out, double a, double b) {
  const double d = std::fabs(a - b);
  out << "Comparing specificity: " << a << " vs " << b << ": ";
  if (d > 0.25 * a || d > 0.25 * b) {
    out << "different (" << d << ")\n";
    return false;
  }
  out << "ok\n";
  return true;
}

}  // namespace evaluation
}  // namespace zorvane
