#pragma once

namespace zorvane {

//! An opaque colour, one byte per channel: how the libraries hand colours to the
//! application, without Qt's GUI library (the command line and the Python module load
//! these libraries too).
struct RgbColor {
  unsigned char red = 0;
  unsigned char green = 0;
  unsigned char blue = 0;
};

}  // namespace zorvane
