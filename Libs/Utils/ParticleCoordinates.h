#pragma once

// What every reader of particle and landmark files, and every computation on particle
// values, accepts as a coordinate.
//
// Coordinates are lengths in the units of the images (millimetres, as a rule). The shape
// statistics square them, sum the squares over every coordinate of a shape and hand the
// sums to an eigen-solver that squares them again; the evaluation measures square the
// differences of shapes. A coordinate of about 1e154 already makes such a sum infinite,
// and the solver aborts the process on it (or, a little below, never ends). Coordinates
// of at most 1e30 in magnitude keep every one of these sums finite for any number of
// particles a file within the size limit below can hold, and lie far beyond any real
// anatomy.

#include <cmath>
#include <cstdint>
#include <string>

namespace zorvane {

//! The largest magnitude of a particle coordinate accepted.
constexpr double maxParticleCoordinate = 1e30;

//! The largest particle or landmark file read: some 8 million particles in text.
constexpr std::uint64_t maxParticleFileBytes = std::uint64_t(256) << 20;

//! True for a finite value of at most maxParticleCoordinate in magnitude.
inline bool isUsableParticleCoordinate(double value) { return std::abs(value) <= maxParticleCoordinate; }

//! "particle coordinates must lie between -1e+30 and 1e+30", for messages.
std::string particleCoordinateRangeText();

//! Why a value is no usable coordinate, for messages: "nan is not a finite number",
//! "1e+154 is too large: particle coordinates must lie between -1e+30 and 1e+30".
std::string unusableParticleCoordinateText(double value);

//! Index of the first of `count` values that is no usable coordinate, or -1.
std::int64_t findUnusableParticleCoordinate(const double* values, std::int64_t count);

}  // namespace zorvane
