#pragma once

#include <memory>
#include <vector>

#include "Analyze/DisplayMode.h"

namespace zorvane {

class Shape;

//! Gives every shape but `source` the source's painted region, domain by domain: the
//! painted surface is carried into each target's own coordinates (the source's transform,
//! then the target's inverse) and every vertex of the target's mesh in `mode` takes the
//! paint of the nearest painted vertex; that mesh becomes the target's constraint.
//! Waits for meshes that are not built yet.
//!
//! A domain in which the source has no paint to carry is left alone on every shape; a
//! target whose mesh cannot be built keeps its constraint and a warning is logged.
void copy_free_form_constraint(const std::vector<std::shared_ptr<Shape>>& shapes, int source, int domains,
                               DisplayMode mode);

}  // namespace zorvane
