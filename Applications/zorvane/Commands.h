#pragma once

namespace zorvane {

class Executable;

// Each adds its group's commands to the program, in the program's registration order.
void registerImageCommands(Executable& exec);
void registerParticleSystemCommands(Executable& exec);
void registerMeshCommands(Executable& exec);
//! groom, optimize, analyze, convert-project and seed
void registerProjectCommands(Executable& exec);

}  // namespace zorvane
