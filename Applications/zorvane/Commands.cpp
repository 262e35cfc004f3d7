#include "Durable/ProjectLock.h"
#include "Durable/StagedFiles.h"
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
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "zorvane/Command.h"
#include "zorvane/Commands.h"
#include "zorvane/Executable.h"
#include "Project/LockedProjectSave.h"
#include "Project/Project.h"
#include "zorvane/RandomSeed.h"

namespace zorvane {

namespace {

//! The option naming the project file of the project commands.
const OptionRow projectNameRow = {"--name", "string", "", "Path to project file."};

//! The options of the commands that run a stage over a whole project (groom, optimize):
//! the project file, progress lines and XML console output.
const std::vector<OptionRow> projectRunRows = {
    projectNameRow,
    {"--progress", "flag", false, "Show progress [default: false]."},
    {"--xmlconsole", "flag", false, "XML console output [default: false]."}};

//! False, with the message, when no project file was named.
bool hasProjectName(const std::string& name) {
  if (name.empty()) {
    std::cerr << "Must specify project name with --name <project.xlsx|.zvproj>\n";
    return false;
  }
  return true;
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

//! The road groom and optimize share over a project file: take the project's lock, load
//! it, run the stage with the project's folder as the current folder, save the project
//! when the stage succeeded and end the progress line. The stage's output files join the
//! set it is given, which the project file joins too: they replace the earlier files as
//! one commit. The lock (for `holder`, "zorvane groom") is held from the load, which
//! first finishes an interrupted save, through the commit: a second writer of the
//! project is refused meanwhile, and this run is refused while another one holds it. A
//! project whose interrupted save could not be completed is not run on. A project that
//! does not load is logged with `loadFailure` before the reason, any other failure as it
//! stands. True when the stage succeeded and its files were saved.
bool runOnProject(const std::string& name, const std::string& holder, bool progress, const std::string& loadFailure,
                  const std::function<bool(const std::shared_ptr<Project>&, StagedFiles&)>& stage) {
  try {
    ProjectLock lock(name, holder);
    auto project = std::make_shared<Project>();
    try {
      project->load(name);
    } catch (const std::exception& e) {
      Logging::Instance().log_error(loadFailure + e.what(), __LINE__, __FILE__);
      return false;
    }
    if (!project->get_incomplete_save().empty()) {
      Logging::Instance().log_error(project->get_incomplete_save(), __LINE__, __FILE__);
      return false;
    }

    bool success = false;
    StagedFiles result(boost::filesystem::absolute(name).string());
    {
      ProjectFolder folder(*project, name);
      success = stage(project, result);
    }
    if (success) {
      if (project->save_staged(name, result)) {
        result.commit();
      } else {
        // Nothing of the set replaces the earlier files without the project file that
        // names them.
        result.discard();
        Logging::Instance().log_error(
            "Unable to write file: " + name + " (the project could not be saved); the earlier files are all kept",
            __LINE__, __FILE__);
        success = false;
      }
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

}  // namespace

///////////////////////////////////////////////////////////////////////////////
class Seed : public ZorvaneCommand {
  ZV_DECLARE_COMMAND(Seed)

  void buildParser() override {
    describe("seed", "sets the seed for random number generation (useful for debugging)",
             {{"--value", "int", seed_clock_count(), "Value of seed."}});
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

  void buildParser() override { describe("optimize", "generate a particle system", projectRunRows); }

  bool execute(const optparse::Values& options, SharedCommandData& /*sharedData*/) override {
    const std::string name = options["name"];
    const bool progress = options.get("progress");
    if (!hasProjectName(name)) {
      return false;
    }

    const bool is_project = StringUtils::hasSuffix(name, "xlsx") || StringUtils::hasSuffix(name, "zvproj");

    Optimize app;
    setup_callbacks(progress, options.get("xmlconsole"));

    if (!is_project) {
      // The legacy parameter file: names resolve from the current folder, nothing is
      // saved; its reader has already reported a failure on the standard error stream.
      OptimizeParameterFile param;
      if (!param.load_parameter_file(name, &app)) {
        return false;
      }
      return app.Run();
    }
    return runOnProject(name, "zorvane optimize", progress, "Project failed to load: ",
                        [&](const std::shared_ptr<Project>& project, StagedFiles& result) {
                          OptimizeParameters params(project);
                          params.set_up_optimize(&app);
                          app.SetProject(project);
                          app.SetOutputCommit(&result);
                          return app.Run();
                        });
  }
};

///////////////////////////////////////////////////////////////////////////////
class GroomCommand : public GroomCommandGroup {
  ZV_DECLARE_COMMAND(GroomCommand)

  void buildParser() override { describe("groom", "groom a zorvane project", projectRunRows); }

  bool execute(const optparse::Values& options, SharedCommandData& /*sharedData*/) override {
    const std::string name = options["name"];
    const bool progress = options.get("progress");
    if (!hasProjectName(name)) {
      return false;
    }

    setup_callbacks(progress, options.get("xmlconsole"));
    return runOnProject(name, "zorvane groom", progress, "", [](const std::shared_ptr<Project>& project, StagedFiles& result) {
      Groom groom(project);
      groom.set_output_commit(&result);
      return groom.run();
    });
  }
};

///////////////////////////////////////////////////////////////////////////////
class AnalyzeCommand : public AnalyzeCommandGroup {
  ZV_DECLARE_COMMAND(AnalyzeCommand)

  void buildParser() override {
    describe("analyze", "Offline analysis of a zorvane project, output json and meshes",
             {projectNameRow,
              {"--output", "string", "", "Path to output file."},
              {"--range", "float", 3.0, "Standard deviation range for PCA [default: 3.0]."},
              {"--steps", "int", 21, "Number of steps to use for PCA [default: 21]."}});
  }

  bool execute(const optparse::Values& options, SharedCommandData& /*sharedData*/) override {
    const std::string name = options["name"];
    const std::string output = options["output"];
    const double range_value = options.get("range");
    const int steps = static_cast<int>(options.get("steps"));

    if (!hasProjectName(name)) {
      return false;
    }
    if (output.empty()) {
      std::cerr << "No output file specified, must pass `--output <filename>`\n";
      return false;
    }
    // The mode meshes go beside the document: a folder given for it would be filled
    // with them before the document itself fails at the very end.
    std::error_code folder_error;
    if (std::filesystem::is_directory(output, folder_error)) {
      std::cerr << "Error: The output file " << output << " is a folder\n";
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
      // A model of a mix of two runs' files would pass for a result.
      if (!project->get_incomplete_save().empty()) {
        throw std::runtime_error(project->get_incomplete_save());
      }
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
    describe("convert-project", "convert a zorvane project (xlsx or zvproj)",
             {{"--name", "string", "", "Path to input project file (xlsx or zvproj)."},
              {"--output", "string", "", "Path to output project file (xlsx or zvproj)."}});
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
      // The output may be a project that a run or a save is writing.
      ProjectLock lock(output, "zorvane convert-project");
      auto project = std::make_shared<Project>();
      project->load(name);
      // A copy of a mix of two runs' files would pass for a project.
      if (!project->get_incomplete_save().empty()) {
        throw std::runtime_error(project->get_incomplete_save());
      }
      save_locked_project(*project, output);
    } catch (const std::exception& e) {
      std::cerr << "Error: " << e.what() << "\n";
      return false;
    }
    return true;
  }
};

// Registration order: seed, optimize, groom, analyze, convert-project.
void registerProjectCommands(Executable& exec) {
  addCommands<Seed, OptimizeCommand, GroomCommand, AnalyzeCommand, ConvertProjectCommand>(exec);
}

}  // namespace zorvane
