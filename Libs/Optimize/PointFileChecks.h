#pragma once

#include <itkPoint.h>

#include <string>
#include <vector>

namespace zorvane {

//! Checks of points read from landmark, particle and points files before a run uses
//! them. Each check throws std::invalid_argument whose text starts with
//! "<kind> file <filename>: point <k>" (k counted from 0), so the user knows which file
//! and which point to mend.
namespace point_file_checks {

using Point = itk::Point<double, 3>;

//! Every coordinate finite.
void RequireFinite(const std::vector<Point>& points, const std::string& kind, const std::string& filename);

//! Every point near the shape whose bounding box is [lower, upper]: inside that box grown
//! on every side by the box's diagonal. A point outside lies farther from the shape than
//! the shape's own size, which no landmark or starting particle of that shape does; the
//! surface searches would then run into the range of non-finite distances.
void RequireNear(const std::vector<Point>& points, const Point& lower, const Point& upper, const std::string& kind,
                 const std::string& filename, const std::string& shape);

//! No two points equal: coincident starting particles have no direction to separate in,
//! and the optimizer would crawl through them without end.
void RequireDistinct(const std::vector<Point>& points, const std::string& kind, const std::string& filename);

}  // namespace point_file_checks
}  // namespace zorvane
