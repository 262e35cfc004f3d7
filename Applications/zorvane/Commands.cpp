#include "Utils/StringUtils.h"
#include "Common/ZorvaneUtils.h"

#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "zorvane/Command.h"
#include "zorvane/Commands.h"
#include "zorvane/Executable.h"
#include "Project/Project.h"
#include "zorvane/RandomSeed.h"

namespace zorvane {

///////////////////////////////////////////////////////////////////////////////
class Seed : public ZorvaneCommand {
  ZV_DECLARE_COMMAND(Seed)

  void buildParser() override {
    const std::string prog = "seed";
    const std::string desc = "sets the seed for random number generation (useful for debugging)";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--value").action("store").set_type("int").set_default(seed_clock_count()).set_help(
        "Value of seed.");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& /*sharedData*/) override {
    // Read as 64 bits: the clock-count default does not fit an int.
    ZorvaneUtils::setRngSeed(seed_from_option_text(options["value"]));
    return true;
  }
};

///////////////////////////////////////////////////////////////////////////////
class ConvertProjectCommand : public ProjectCommandGroup {
  ZV_DECLARE_COMMAND(ConvertProjectCommand)

  void buildParser() override {
    const std::string prog = "convert-project";
    const std::string desc = "convert a zorvane project (xlsx or zvproj)";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Path to input project file (xlsx or zvproj).");
    parser.add_option("--output").action("store").set_type("string").set_default("").set_help(
        "Path to output project file (xlsx or zvproj).");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& /*sharedData*/) override {
    const std::string name = options["name"];
    const std::string output = options["output"];
    auto isProjectFile = [](const std::string& filename) {
      const std::string extension = StringUtils::getLowerExtension(filename);
      return extension == ".xlsx" || extension == ".zvproj";
    };

    if (name.empty()) {
      std::cerr << "No input file specified, must pass `--name <filename>`\n";
      return false;
    }
    if (!isProjectFile(name)) {
      std::cerr << "Input project file must be either .xlsx or .zvproj\n";
      return false;
    }
    if (output.empty()) {
      std::cerr << "No output file specified, must pass `--output <filename>`\n";
      return false;
    }
    if (!isProjectFile(output)) {
      std::cerr << "Output project file must be either .xlsx or .zvproj\n";
      return false;
    }

    try {
      auto project = std::make_shared<Project>();
      project->load(name);
      project->save(output);
    } catch (const std::exception& e) {
      std::cerr << "Error: " << e.what() << "\n";
      return false;
    }
    return true;
  }
};

// Registration order: seed, optimize, groom, analyze, convert-project.
void registerProjectCommands(Executable& exec) {
  exec.addCommand(Seed::getCommand());
  exec.addCommand(ConvertProjectCommand::getCommand());
}

}  // namespace zorvane
