#include "zorvane/Commands.h"
#include "zorvane/Executable.h"

namespace zorvane {

void registerParticleSystemCommands(Executable& exec) {}

}  // namespace zorvane
