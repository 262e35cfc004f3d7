#pragma once

#include <Eigen/Core>
#include <itkPoint.h>
#include <vtkSmartPointer.h>

#include <vector>

#include "Analyze/RgbColor.h"

class vtkLookupTable;
class vtkPolyData;

namespace zorvane {

//! How much surface each particle of a shape stands for: every vertex goes to the
//! geodesically closest particle ("closest_particle"), each triangle's area is shared
//! among the particles of its corners, and the result is painted onto the mesh
//! ("colors", "particle_area"). Static operations without state. Call
//! `assign_vertex_particles` first: the others read its "closest_particle" array.
//!
//! A vertex that no particle reaches (a piece of the surface without particles) keeps
//! the particle -1, the colour (128, 128, 128) and the area 0, as does a vertex whose
//! particle has no entry in the given colours or areas.
class ParticleArea {
 public:
  //! Adds "closest_particle" (int): one heat-method geodesic solve per particle from
  //! the particle's point on its closest face; ties go to the particle listed first.
  static void assign_vertex_particles(vtkSmartPointer<vtkPolyData> mesh,
                                      std::vector<itk::Point<double, 3>> particles);

  //! Adds "colors" (three unsigned chars): the colour of each vertex's particle.
  static void assign_vertex_colors(vtkSmartPointer<vtkPolyData> mesh, std::vector<RgbColor> colors);

  //! Adds "particle_area" (float): the area value of each vertex's particle.
  static void assign_vertex_areas(vtkSmartPointer<vtkPolyData> mesh, Eigen::VectorXd areas);

  //! One opaque colour per table entry, each component times 255 truncated.
  static std::vector<RgbColor> colors_from_lut(vtkSmartPointer<vtkLookupTable> lut);

  //! Per particle, a third of the area of every triangle with a corner assigned to it,
  //! scaled so that the values average 100 (unscaled when the total is 0).
  static Eigen::VectorXd compute_particle_triangle_areas(vtkSmartPointer<vtkPolyData> mesh,
                                                         std::vector<itk::Point<double, 3>> particles);
};

}  // namespace zorvane
