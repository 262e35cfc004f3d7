#pragma once

#include <memory>
#include <vector>

#include "Common/EigenForward.h"

class vtkLookupTable;
template <class T>
class vtkSmartPointer;

namespace zorvane {

//! The particle colour table the tiles draw particles with and the particle-area job paints
//! meshes with: entry i is particle i's colour (distinct colours or the plain ramp, the
//! good/bad flags of the analysis, or the highlight of one or two selected particles).
//!
//! It is derived data: `table` gives the table of the inputs it is asked with, the same table
//! while they stay the same and a new one when one changed; a table once handed out is never
//! changed, so that whoever holds it keeps a consistent one. GUI thread only.
class ParticleColorTable {
 public:
  //! What the table is made of.
  struct Inputs {
    //! n: the particles per shape; the table has n + 1 entries over the range 0 .. n + 1.
    int particles = 0;
    //! The analysis tool is the current tool (the good/bad colouring shows only there).
    bool analysis = false;
    std::vector<bool> good_bad;
    bool show_good_bad = false;
    //! The particles picked with '1' and '2' (-1: none).
    int selected_one = -1;
    int selected_two = -1;
    //! The preferred plain colouring (ParticleColors::ParticleColorsType).
    int plain = 0;
    //! The mean positions (x, y, z of each particle) the single-point colouring measures
    //! distances in: only read, and only held, while one particle alone is selected.
    std::shared_ptr<const Eigen::VectorXd> mean;

    //! Whether the colouring measures distances from one selected particle (and needs `mean`).
    bool measures_distances() const { return selected_one >= 0 && selected_two < 0; }
    bool operator==(const Inputs& other) const;
  };

  ParticleColorTable();
  ~ParticleColorTable();
  ParticleColorTable(const ParticleColorTable&) = delete;
  ParticleColorTable& operator=(const ParticleColorTable&) = delete;

  //! The table of `inputs`: the one made last when they equal its inputs, else a new one.
  vtkSmartPointer<vtkLookupTable> table(const Inputs& inputs);

  //! A new table of `inputs`.
  static vtkSmartPointer<vtkLookupTable> make(const Inputs& inputs);

 private:
  Inputs inputs_;
  //! The table made last (held in the source file, which includes the VTK headers).
  struct Made;
  std::unique_ptr<Made> made_;
};

}  // namespace zorvane
