#include "Commands.h"
#include "Executable.h"

namespace zorvane {

void registerMeshCommands(Executable& exec) {}

}  // namespace zorvane
