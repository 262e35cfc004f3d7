#pragma once

#include <QObject>

#include "Model/ColorTable.h"

namespace zorvane {

//! How particles are coloured (preference Studio/particle_colors) and the fixed table of
//! distinct particle colours. The QObject base only registers the enumeration so that its
//! key names can be listed at run time.
class ParticleColors : public QObject {
  Q_OBJECT

 public:
  enum ParticleColorsType {
    Distinct = 0,  //!< particle i in distinct colour i modulo 21
    Original = 1,  //!< the particle colour table's own hue ramp
  };
  Q_ENUM(ParticleColorsType)

  //! A table holding the 21 distinct colours as entries 0 to 20 (8-bit components, opaque).
  static ColorTable construct_distinct();
};

}  // namespace zorvane
