/*
 * Registers the command groups on one Executable, then runs the command line; the exit status is
 * that of run, or 1 when a std::exception escapes from it.
 */
#include <exception>
#include <iostream>

#include "OptimizeScript/EmbeddedScriptHook.h"
#include "zorvane/Commands.h"
#include "zorvane/Executable.h"

int main(int argc, char* argv[]) {
  zorvane::installEmbeddedScriptHook();
  zorvane::Executable exec;
  zorvane::registerImageCommands(exec);
  zorvane::registerParticleSystemCommands(exec);
  zorvane::registerMeshCommands(exec);
  zorvane::registerProjectCommands(exec);

  int status = 1;
  try {
    status = exec.run(argc, argv);
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    status = 1;
  }
  return status;
}
