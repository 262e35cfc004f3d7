#include "Utils/StagedFiles.h"
#include "Utils/StringUtils.h"
#include "Analyze/Analyze.h"
#include "Common/Logging.h"
#include "Common/ZorvaneUtils.h"
#include "Groom/Groom.h"
#include "Optimize/Optimize.h"
#include "Optimize/OptimizeParameterFile.h"
#include "Optimize/OptimizeParameters.h"
#include <fmt/format.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "zorvane/Command.h"
#include "zorvane/Commands.h"
#include "zorvane/Executable.h"
#include "Project/Project.h"
#include "zorvane/RandomSeed.h"

namespace zorvane {

namespace {

//! The options of the commands that run a stage over a whole project (groom, optimize):
//! the project file, progress lines and XML console output.
void addProjectRunOptions(optparse::OptionParser& parser) {
  parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
      "Path to project file.");
  parser.add_option("--progress").action("store_true").set_default(false).set_help(
      "Show progress [default: false].");
  parser.add_option("--xmlconsole").action("store_true").set_default(false).set_help(
      "XML console output [default: false].");
}

//! Writes one whole line in a single write, then flushes: the printers below are
//! called from worker threads, and one write keeps their lines from interleaving.
void write_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

//! The XML printers' texts carry file names and exception texts: escaped, so that
//! they can neither break nor add elements to the stream a supervising program parses.
std::string escape_xml(const std::string& text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

//! Routes the libraries' progress (and, for XML, error) reports to the standard
//! output: a progress line that each report overwrites, or one XML element per line.
//! Shared by the project commands that run long steps (groom, optimize). Printers
//! stay installed for the rest of the process; with both flags clear nothing changes.
void setup_callbacks(bool show_progress, bool xml_console) {
  if (show_progress) {
    Logging::Instance().set_progress_callback([](double value, std::string message) {
      write_line(fmt::format("{} ({:.1f}%)        \r", message, value));
    });
  }
  if (xml_console) {
    Logging::Instance().set_progress_callback([](double value, std::string message) {
      write_line(fmt::format("<xml><status>{}</status><progress>{:.1f}</progress></xml>\n", escape_xml(message), value));
    });
    Logging::Instance().set_error_callback(
        [](std::string message) { write_line(fmt::format("<xml><error>{}</error></xml>\n", escape_xml(message))); });
  }
}

//! Makes the project file's folder the current folder while it lives (a name without
//! '/' leaves the folder and the project's file name alone), and restores the former
//! folder when it goes.
class ProjectFolder {
 public:
  ProjectFolder(Project& project, const std::string& name) : saved_(boost::filesystem::current_path()) {
    const std::string base = StringUtils::getPath(name);
    if (base != name) {
      boost::filesystem::current_path(base);
      project.set_filename(StringUtils::getFilename(name));
    }
  }
  ~ProjectFolder() {
    boost::system::error_code error;
    boost::filesystem::current_path(saved_, error);
  }
  ProjectFolder(const ProjectFolder&) = delete;
  ProjectFolder& operator=(const ProjectFolder&) = delete;

 private:
  boost::filesystem::path saved_;
};

}  // namespace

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
class OptimizeCommand : public OptimizeCommandGroup {
  ZV_DECLARE_COMMAND(OptimizeCommand)

  void buildParser() override {
    const std::string prog = "optimize";
    const std::string desc = "generate a particle system";
    parser.set_prog(prog).set_description(desc);

    addProjectRunOptions(parser);

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& /*sharedData*/) override {
    const std::string name = options["name"];
    const bool progress = static_cast<bool>(options.get("progress"));
    const bool xmlconsole = static_cast<bool>(options.get("xmlconsole"));

    if (name.empty()) {
      std::cerr << "Must specify project name with --name <project.xlsx|.zvproj>\n";
      return false;
    }

    const bool is_project = StringUtils::hasSuffix(name, "xlsx") || StringUtils::hasSuffix(name, "zvproj");

    Optimize app;
    setup_callbacks(progress, xmlconsole);

    if (!is_project) {
      // The legacy parameter file: names resolve from the current folder, nothing is
      // saved; its reader has already reported a failure on the standard error stream.
      OptimizeParameterFile param;
      if (!param.load_parameter_file(name, &app)) {
        return false;
      }
      return app.Run();
    }

    try {
      auto project = std::make_shared<Project>();
      try {
        project->load(name);
      } catch (const std::exception& e) {
        Logging::Instance().log_error(fmt::format("Project failed to load: {}", e.what()), __LINE__, __FILE__);
        return false;
      }

      bool success = false;
      // The particle files and the project file that names them are one commit.
      StagedFiles result(boost::filesystem::absolute(name).string());
      {
        ProjectFolder folder(*project, name);
        OptimizeParameters params(project);
        params.set_up_optimize(&app);
        app.SetProject(project);
        app.SetOutputCommit(&result);
        success = app.Run();
      }
      if (success) {
        project->save_staged(name, result);
        result.commit();
      }
      if (progress) {
        write_line("\n");
      }
      return success;
    } catch (const std::exception& e) {
      // The text is data: logged as it stands, never read as a pattern.
      Logging::Instance().log_error(e.what(), __LINE__, __FILE__);
      return false;
    }
  }
};

///////////////////////////////////////////////////////////////////////////////
class GroomCommand : public GroomCommandGroup {
  ZV_DECLARE_COMMAND(GroomCommand)

  void buildParser() override {
    const std::string prog = "groom";
    const std::string desc = "groom a zorvane project";
    parser.set_prog(prog).set_description(desc);

    addProjectRunOptions(parser);

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& /*sharedData*/) override {
    const std::string name = options["name"];
    const bool progress = static_cast<bool>(options.get("progress"));
    const bool xmlconsole = static_cast<bool>(options.get("xmlconsole"));

    if (name.empty()) {
      std::cerr << "Must specify project name with --name <project.xlsx|.zvproj>\n";
      return false;
    }

    setup_callbacks(progress, xmlconsole);

    try {
      auto project = std::make_shared<Project>();
      project->load(name);

      bool success = false;
      // The groomed files and the project file that names them are one commit.
      StagedFiles result(boost::filesystem::absolute(name).string());
      {
        ProjectFolder folder(*project, name);
        Groom groom(project);
        groom.set_output_commit(&result);
        success = groom.run();
      }
      if (success) {
        project->save_staged(name, result);
        result.commit();
      }
      if (progress) {
        write_line("\n");
      }
      return success;
    } catch (const std::exception& e) {
      // The text is data: logged as it stands, never read as a pattern.
      Logging::Instance().log_error(e.what(), __LINE__, __FILE__);
      return false;
    }
  }
};

///////////////////////////////////////////////////////////////////////////////
class AnalyzeCommand : public AnalyzeCommandGroup {
  ZV_DECLARE_COMMAND(AnalyzeCommand)

  void buildParser() override {
    const std::string prog = "analyze";
    const std::string desc = "Offline analysis of a zorvane project, output json and meshes";
    parser.set_prog(prog).set_description(desc);

    parser.add_option("--name").action("store").set_type("string").set_default("").set_help(
        "Path to project file.");
    parser.add_option("--output").action("store").set_type("string").set_default("").set_help(
        "Path to output file.");
    parser.add_option("--range").action("store").set_type("float").set_default(3.0).set_help(
        "Standard deviation range for PCA [default: 3.0].");
    parser.add_option("--steps").action("store").set_type("int").set_default(21).set_help(
        "Number of steps to use for PCA [default: 21].");

    Command::buildParser();
  }

  bool execute(const optparse::Values& options, SharedCommandData& /*sharedData*/) override {
    const std::string name = options["name"];
    const std::string output = options["output"];
    const double range_value = options.get("range");
    const int steps = static_cast<int>(options.get("steps"));

    if (name.empty()) {
      std::cerr << "Must specify project name with --name <project.xlsx|.zvproj>\n";
      return false;
    }
    if (output.empty()) {
      std::cerr << "No output file specified, must pass `--output <filename>`\n";
      return false;
    }

    try {
      // Refused before the project is loaded.
      Analyze::check_offline_analysis_options(range_value, steps);
      const auto range = static_cast<float>(range_value);
      const std::filesystem::path start = std::filesystem::current_path();
      auto project = std::make_shared<Project>();
      const std::string base = StringUtils::getPath(name);
      const std::string file = StringUtils::getFilename(name);
      if (base != name) {
        ZV_LOG_MESSAGE("Setting path to {}", base);
      }
      // The project is loaded by its bare name from within its own folder.
      ProjectFolder folder(*project, name);
      ZV_LOG_MESSAGE("Loading project: {}", file);
      project->load(file);
      Analyze analyze(project);

      // The model keeps a shorter list when a subject's constraints cannot be read;
      // an analysis of the rest would pass for the whole project.
      analyze.require_all_subjects();

      // Relative to the folder the command started in; an absolute path stands alone.
      const std::filesystem::path outfile = start / output;
      analyze.run_offline_analysis(outfile.string(), range, static_cast<float>(steps));
      return true;
    } catch (const std::exception& e) {
      std::cerr << "Error: " << e.what() << "\n";
      return false;
    }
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
  exec.addCommand(OptimizeCommand::getCommand());
  exec.addCommand(GroomCommand::getCommand());
  exec.addCommand(AnalyzeCommand::getCommand());
  exec.addCommand(ConvertProjectCommand::getCommand());
}

}  // namespace zorvane
