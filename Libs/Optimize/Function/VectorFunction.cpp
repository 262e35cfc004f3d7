/*
 * Gives the abstract base of the energy terms its out-of-line destructor.
 */
#include "Optimize/Function/VectorFunction.h"

namespace zorvane {

VectorFunction::~VectorFunction() = default;

}  // namespace zorvane
