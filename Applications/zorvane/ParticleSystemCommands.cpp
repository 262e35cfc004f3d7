/*
 * Commands that load a particle system and measure it. Reading puts the system into the
 * SharedCommandData that the chain hands on, so it has to come before a measuring command on the
 * same command line. The measuring commands differ in their help texts, the ShapeEvaluation
 * function and the printed label; the rest, from the check for loaded data to the output, runs
 * through runMeasure. A failure that is handled here is reported on stderr and makes execute
 * return false.
 */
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
  // The shared system starts as 0 x 0, so a measure with nothing loaded before it stops here.
  if (sharedData.particleSystem.N() < 1 || sharedData.particleSystem.D() < 1) {
    std::cerr << "No valid particle system to operate on\n";
    return false;
  }
  return true;
}

//! The options of the measuring commands: the number of modes and where to save.
std::vector<OptionRow> measureRows(const std::string& saveHelp) {
  // The empty default makes addOptions set none, so without --saveto the text runMeasure looks up
  // is empty; the 1 is kept as the text "1".
  return {{"--nmodes", "int", 1, "Number of modes to use [default: %default]."}, {"--saveto", "string", "", saveHelp}};
}

using Measure = double (*)(const ParticleSystemEvaluation&, int, const std::string&);

//! The procedure of the three measuring commands: check, measure, print.
bool runMeasure(const optparse::Values& options, const SharedCommandData& sharedData, Measure measure,
                const char* label) {
  if (!hasParticleSystem(sharedData)) {
    return false;
  }
  // Option values are kept as text and converted here: "5" becomes 5, a text that is no number
  // becomes 0.
  const int nModes = static_cast<int>(options.get("nmodes"));
  const std::string saveTo = options["saveto"];
  // Measure is a plain function pointer, so what is passed must be a static member or free
  // function with that signature.
  const double value = measure(sharedData.particleSystem, nModes, saveTo);
  // The label is printed directly before the number, so it has to bring its own trailing blank.
  std::cout << label << value << std::endl;
  return true;
}

}  // namespace

///////////////////////////////////////////////////////////////////////////////
class ReadParticleSystem : public ParticleSystemCommand {
  ZV_DECLARE_COMMAND(ReadParticleSystem)

  void buildParser() override {
    // The list needs the closing `--` because the next command's name would otherwise be taken as
    // one more path.
    describe("read-particle-system", "reads a particle system",
             {{"--names", "multistring", "",
               "Paths to .particle files (must be followed by `--`), ex: \"--names *.particle -- next-command...\")"}});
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
      // Reached by a thrown object not derived from std::exception, which has no what() text to
      // print.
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
    describe("compactness", "Compute compactness of a loaded particle system",
             measureRows("Save the scree plots for all modes to a file."));
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    return runMeasure(options, sharedData, &ShapeEvaluation::ComputeCompactness, "Particle system compactness: ");
  }
};

///////////////////////////////////////////////////////////////////////////////
class Generalization : public ParticleSystemCommand {
  ZV_DECLARE_COMMAND(Generalization)

  void buildParser() override {
    describe("generalization", "compute generalization of a loaded particle system",
             measureRows("Save the reconstructions sorted by generalization along with the mapping to the original "
                         "shape."));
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
    describe("specificity", "compute specificity of a loaded particle system",
             measureRows("Save the reconstructions sorted by specificity along with the mapping to the original "
                         "shape."));
  }

  bool execute(const optparse::Values& options, SharedCommandData& sharedData) override {
    return runMeasure(options, sharedData, &ShapeEvaluation::ComputeSpecificity, "Particle system specificity: ");
  }
};

// A new command class here has to join this list to reach the executable; main calls this before
// run.
void registerParticleSystemCommands(Executable& exec) {
  addCommands<ReadParticleSystem, Compactness, Generalization, Specificity>(exec);
}

}  // namespace zorvane
