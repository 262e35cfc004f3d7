#pragma once

namespace zorvane {

//! The number of rasterizer threads that Mesa's software OpenGL (llvmpipe) is asked for
//! when the user has not chosen one.
constexpr int default_software_render_threads = 4;

//! Sets LP_NUM_THREADS to `default_software_render_threads` (or to the processor count
//! when that is smaller) unless the environment already names a count. Mesa's software
//! OpenGL otherwise starts one rasterizer thread per processor, and every frame wakes
//! them all: while an optimization holds every core, a frame of the viewer grid then
//! takes the run's processors from it in many slices, each costing a switch, where four
//! threads draw the grid's small tiles as fast. Does nothing for hardware OpenGL; must
//! run before the first OpenGL context is made.
void limit_software_render_threads();

}  // namespace zorvane
