#pragma once

#include <vnl/vnl_fwd.h>

namespace zorvane {

//! The 4x4 transform has finite entries and an invertible 3x3 linear part (judged
//! relative to its size, so that uniformly small scales still pass). A transform that
//! fails maps the whole shape onto a point, a line or a plane, or off to infinity: the
//! project reader refuses such a stored transform and the optimizer set-up refuses it
//! as a subject's alignment.
bool isInvertibleTransform(const vnl_matrix_fixed<double, 4, 4>& transform);

}  // namespace zorvane
