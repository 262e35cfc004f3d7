#include "Commands.h"
#include "Executable.h"

namespace zorvane {

void registerParticleSystemCommands(Executable& exec) {}

}  // namespace zorvane
