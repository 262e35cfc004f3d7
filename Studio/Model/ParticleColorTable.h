#pragma once

#include <memory>
#include <vector>

#include "Common/EigenForward.h"
#include "Model/ColorTable.h"

namespace zorvane {

//! The particle colour table the tiles draw particles with and the particle-area job paints
//! meshes with: entry i is particle i's colour (distinct colours or the plain ramp, the
//! good/bad flags of the analysis, or the highlight of one or two selected particles).
//!
//! It is derived data: `table` gives the table of the inputs it is asked with, kept while they
//! stay the same and made anew when one changed. The table is a plain value (Model/ColorTable.h).
//! GUI thread only.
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
  const ColorTable& table(const Inputs& inputs);

  //! The table of `inputs`, made anew.
  static ColorTable make(const Inputs& inputs);

 private:
  Inputs inputs_;
  bool made_ = false;
  ColorTable table_;
};

}  // namespace zorvane
