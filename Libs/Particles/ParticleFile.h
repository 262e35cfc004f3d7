#pragma once

#include <itkPoint.h>

#include <Eigen/Core>
#include <string>
#include <vector>

namespace zorvane {
namespace particles {

//! Particle files hold the ordered particles of one shape. A name ending in ".vtk"
//! (any letter case) is a legacy VTK poly data file whose points are the particles;
//! any other name is text: numbers separated by white space, taken three at a time.

//! Reads a particle file into a flat vector x0, y0, z0, x1, ...
//! Text is a stream of numbers separated by white space, taken three at a time; line
//! breaks carry no meaning, and an empty file holds no particles. Only regular files of
//! at most maxParticleFileBytes (Utils/ParticleCoordinates.h) are read, and every
//! coordinate must be a finite number within maxParticleCoordinate.
//! Throws std::runtime_error "Unable to read file: " + name when the file cannot be
//! opened or, for ".vtk", read; the same text followed by the reason in parentheses when
//! it is no regular file, is too large, or cannot be read completely: a token that is no
//! number ("7,5", "nan"), a coordinate too large, or numbers that do not make whole
//! particles (the line is named). A file is never read as fewer particles than it holds.
Eigen::VectorXd read_particles(std::string filename);

//! Writes floor(size / 3) particles. Text: one "x y z" line per particle, each value
//! with 6 significant digits as %g writes it. ".vtk": a poly data of points only (no
//! cells) in the legacy writer's default ASCII form. Saved through a temporary file,
//! so a failed save keeps the old file; throws std::runtime_error
//! "Unable to write file: " + name.
void write_particles(std::string filename, const Eigen::VectorXd& points);

//! read_particles, one point per triple.
std::vector<itk::Point<double, 3>> read_particles_as_vector(std::string filename);

//! Flattens the points and calls write_particles.
void write_particles_from_vector(std::string filename, std::vector<itk::Point<double, 3>> points);

}  // namespace particles
}  // namespace zorvane
