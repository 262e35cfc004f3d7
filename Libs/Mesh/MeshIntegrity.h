#pragma once

#include <stdexcept>
#include <string>

class vtkDataArray;
class vtkPolyData;

namespace zorvane {

//! Checks of a surface that comes from outside (a file, a caller's poly data or
//! matrices) before anything indexes it.

//! Throws std::invalid_argument "Mesh has invalid point ids" when a vertex, line,
//! polygon or strip names a point id outside [0, number of points), or when a cell
//! array's offsets do not describe its connectivity; "Mesh has a cell with too few
//! points" for a vertex without points, a line of fewer than two or a polygon or strip
//! of fewer than three. A null surface passes.
void checkMeshCells(const vtkPolyData* polyData);

//! Throws std::invalid_argument "Mesh has non-finite point coordinates" when a
//! coordinate is infinite or NaN. Files with such points are refused at reading; a
//! surface a caller builds or an operation moves may still hold them, and building
//! locators or the mesh wrapper on it is refused.
void checkMeshPointsFinite(const vtkPolyData* polyData);

//! The id of the first point with an infinite or NaN coordinate, or -1 when all are
//! finite (and for a null surface or one without points).
long long firstNonFinitePoint(const vtkPolyData* polyData);

//! The index (tuple * components + component) of the first value of a float or double
//! array that is NaN or infinite (infinite only, with `infinitiesOnly`), or -1; -1 for
//! a null array and for arrays of whole numbers.
long long firstNonFiniteValue(vtkDataArray* array, bool infinitiesOnly);

//! "a value is not a number: 'nan'" (or 'inf', '-inf'): the refusal of a value in a
//! surface file that is not finite, the same in every format, whether a check saw it as
//! text or the reader as a number.
std::string notANumberMessage(double value);

//! The refusal of a surface read from a file whose point `point()` has a coordinate
//! `value()` that is NaN or infinite; its text is notANumberMessage(value()).
class NonFinitePointError : public std::invalid_argument {
 public:
  NonFinitePointError(long long point, double value);
  long long point() const { return point_; }
  double value() const { return value_; }

 private:
  long long point_;
  double value_;
};

//! Throws NonFinitePointError for the first coordinate that is NaN or infinite: a
//! surface read from a file is refused with such points.
void refuseNonFinitePointsRead(const vtkPolyData* polyData);

}  // namespace zorvane
