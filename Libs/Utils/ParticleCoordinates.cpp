/*
 * Finds the first particle coordinate that cannot be used and words the message about such a
 * value, with numbers formatted through one helper.
 */
#include "Utils/ParticleCoordinates.h"

#include <sstream>

namespace zorvane {

namespace {

std::string shortText(double value) {
  std::ostringstream text;
  // Default stream precision is six significant digits: 1234567 reads 1.23457e+06.
  text << value;
  return text.str();
}

}  // namespace

std::string particleCoordinateRangeText() {
  return "particle coordinates must lie between " + shortText(-maxParticleCoordinate) + " and " +
         shortText(maxParticleCoordinate);
}

std::string unusableParticleCoordinateText(double value) {
  // Tested first, so that NaN and infinities are not called too large.
  if (!std::isfinite(value)) {
    return shortText(value) + " is not a finite number";
  }
  return shortText(value) + " is too large: " + particleCoordinateRangeText();
}

std::int64_t findUnusableParticleCoordinate(const double* values, std::int64_t count) {
  for (std::int64_t i = 0; i < count; i++) {
    if (!isUsableParticleCoordinate(values[i])) {
      return i;
    }
  }
  return -1;
}

}  // namespace zorvane
