#include <iostream>
#include <string>
#include <vector>

#include "Particles/ParticleSystemEvaluation.h"
#include "Particles/ShapeEvaluation.h"
#include "zorvane/Command.h"
#include "zorvane/Commands.h"
#include "zorvane/Executable.h"
#include "zorvane/SharedCommandData.h"

namespace zorvane {

namespace {

//! Loaded: at least one row and one column.
bool hasParticleSystem(const SharedCommandData& sharedData) {
  if (sharedData.particleSystem.N() < 1 || sharedData.particleSystem.D() < 1) {
    std::cerr << "No valid particle system to operate on\n";
    return false;
  }
  return true;
}

void addMeasureOptions(optparse::OptionParser& parser, const std::string& saveHelp) {
  parser.add_option("--nmodes").action("store").set_type("int").set_default(1).set_help(
      "Number of modes to use [default: %default].");
  parser.add_option("--saveto").action("store").set_type("string").set_default("").set_help(saveHelp);
}

using Measure = double (*)(const ParticleSystemEvaluation&, int, const std::string&);

//! The procedure of the three measuring commands: check, measure, print.
bool runMeasure(const optparse::Values& options, const SharedCommandData& sharedData, Measure measure,
                const char* label) {
  if (!hasParticleSystem(sharedData)) {
    return false;
  }
  const int nModes = static_cast<int>(options.get("nmodes"));
  const std::string saveTo = options["saveto"];
  const double value = measure(sharedData.particleSystem, nModes, saveTo);
  std::cout << label << value << std::endl;
  return true;
}

}  // namespace

///////////////////////////////////////////////////////////////////////////////
class ReadParticleSystem : public ParticleSystemCommand {
  ZV_DECLARE_COMMAND(ReadParticleSystem)

  void buildParser() override {
    parser.set_prog("read-particle-system").set_description("reads a particle system");
    parser.add_option("--names").action("store").set_type("multistring").set_default("").set_help(
        "Paths to .particle files (must be followed by `--`), ex: \"--names *.particle -- next-command...\")");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    const std::vector<std::string> filenames = options.get("names");
    try {
      // The new system is complete before the current one is replaced.
      ParticleSystemEvaluation particleSystem(filenames);
      sharedData.particleSystem = std::move(particleSystem);
    } catch (const std::exception& e) {
      // The reason names the file (and the line) that could not be read.
      std::cerr << "exception while reading particle system" << std::endl << e.what() << std::endl;
      return false;
    } catch (...) {
      std::cerr << "exception while reading particle system" << std::endl;
      return false;
    }
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class Compactness : public ParticleSystemCommand {
  ZV_DECLARE_COMMAND(Compactness)

  void buildParser() override {
    parser.set_prog("compactness").set_description("Compute compactness of a loaded particle system");
    addMeasureOptions(parser, "Save the scree plots for all modes to a file.");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    return runMeasure(options, sharedData, &ShapeEvaluation::ComputeCompactness, "Particle system compactness: ");
  }
};

///////////////////////////////////////////////////////////////////////////////
class Generalization : public ParticleSystemCommand {
  ZV_DECLARE_COMMAND(Generalization)

  void buildParser() override {
    parser.set_prog("generalization").set_description("compute generalization of a loaded particle system");
    addMeasureOptions(
        parser, "Save the reconstructions sorted by generalization along with the mapping to the original shape.");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    return runMeasure(options, sharedData, &ShapeEvaluation::ComputeGeneralization,
                      "Particle system generalization: ");
  }
};

///////////////////////////////////////////////////////////////////////////////
class Specificity : public ParticleSystemCommand {
  ZV_DECLARE_COMMAND(Specificity)

  void buildParser() override {
    parser.set_prog("specificity").set_description("compute specificity of a loaded particle system");
    addMeasureOptions(
        parser, "Save the reconstructions sorted by specificity along with the mapping to the original shape.");
    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    return runMeasure(options, sharedData, &ShapeEvaluation::ComputeSpecificity, "Particle system specificity: ");
  }
};

void registerParticleSystemCommands(Executable& exec) {
  exec.addCommand(ReadParticleSystem::getCommand());
  exec.addCommand(Compactness::getCommand());
  exec.addCommand(Generalization::getCommand());
  exec.addCommand(Specificity::getCommand());
}

}  // namespace zorvane
