// A groomed and optimized image project of the size users work at, for the application's
// benchmarks: ellipsoid segmentations as originals, their smooth signed distances as
// groomed images, corresponding particles and an optimize parameter group.
#pragma once

#include <string>
#include <vector>

namespace zorvane {
namespace bench {

struct PopulationProject {
  //! The project file (a .zvproj beside its data).
  std::string file;
  //! Every subject's groomed image, in subject order.
  std::vector<std::string> groomed;
};

//! Writes `subjects` subjects into `folder` (which must exist): a binary ellipsoid
//! segmentation per subject (72^3 to 128^3 voxels, compressed, the ellipsoid turned and
//! moved at random, its semi-axes varied along three modes of decreasing spread, as the
//! population run makes them), its groomed image (positive inside, on the cropped box
//! around the ellipsoid with a margin of 10 voxels), `particles` corresponding particles
//! on the groomed surface (local; the world particles are centred) and the groomed
//! translation that centres the shape. The optimize group asks for `particles`
//! particles with `iterations` iterations per split and as many optimization iterations.
//! Fixed seed: every call writes the same data.
PopulationProject writePopulationProject(const std::string& folder, int subjects, int particles, int iterations);

//! The benchmarks' population, written once per program into a temporary folder that
//! goes with the program: 50 subjects, 1,024 particles, 100 iterations per split and as
//! many optimization iterations.
const PopulationProject& sharedPopulation();

}  // namespace bench
}  // namespace zorvane
