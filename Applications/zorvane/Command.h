#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "zorvane/CommandHelpers.h"
#include "zorvane/OptionParser.h"
#include "zorvane/OptionTable.h"

namespace zorvane {

//! One command of the command-line program. A concrete command derives from one
//! of the group bases below (or from a base that needs the current image or mesh),
//! declares its single instance with ZV_DECLARE_COMMAND, and overrides buildParser()
//! (describe(), or set prog, description and options, then call
//! Command::buildParser()) and execute() (apply() for the bases that need a current
//! image or mesh).
class Command {
 public:
  //! Help group under which the command is listed.
  virtual std::string type() const { return "General"; }

  //! Runs the command on the shared state; true on success. A command that cannot
  //! run prints its own message and returns false.
  virtual bool execute(const optparse::Values& options, SharedCommandData& sharedData) = 0;

  //! Common last step of every command's set-up: interspersed arguments off, usage
  //! "%prog [args]...", empty epilog.
  virtual void buildParser();

  //! Parses this command's options from the front of arguments; returns what the
  //! parse left over (the next command and everything after it).
  std::vector<std::string> parse_args(const std::vector<std::string>& arguments);

  //! Executes with the values of the last parse; true when the command failed.
  bool run(SharedCommandData& sharedData);

  const optparse::OptionParser& getParser() const { return parser; }

 protected:
  Command() = default;
  // Commands are single static instances, never deleted through a Command pointer.
  ~Command() = default;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  //! The whole of a usual buildParser(): name, description and option table, then
  //! Command::buildParser().
  void describe(const std::string& prog, const std::string& description, const std::vector<OptionRow>& options = {});

  optparse::OptionParser parser;
};

//! Writes the command's one-line description.
std::ostream& operator<<(std::ostream& os, const Command& command);

class ImageCommand : public Command {
 public:
  std::string type() const override { return "Image"; }
};

class MeshCommand : public Command {
 public:
  std::string type() const override { return "Mesh"; }
};

class ParticleSystemCommand : public Command {
 public:
  std::string type() const override { return "ParticleSystem"; }
};

class OptimizeCommandGroup : public Command {
 public:
  std::string type() const override { return "Optimize"; }
};

class GroomCommandGroup : public Command {
 public:
  std::string type() const override { return "Groom"; }
};

class AnalyzeCommandGroup : public Command {
 public:
  std::string type() const override { return "Analyze"; }
};

class ProjectCommandGroup : public Command {
 public:
  std::string type() const override { return "Project"; }
};

class ZorvaneCommand : public Command {
 public:
  std::string type() const override { return "Zorvane"; }
};

//! A command of group Group that works on a current object: without one, `has`
//! prints its message and the command fails; with one, apply() does the work.
template <typename Group, bool (*has)(const SharedCommandData&)>
class OperationOn : public Group {
 public:
  bool execute(const optparse::Values& options, SharedCommandData& sharedData) final {
    return has(sharedData) && apply(options, sharedData);
  }

 protected:
  //! The command's work on the current object; true on success.
  virtual bool apply(const optparse::Values& options, SharedCommandData& sharedData) = 0;
};

//! An image command on the current image ("No image to operate on" without one).
using ImageOperation = OperationOn<ImageCommand, hasImage>;
//! A mesh command on the current mesh ("No mesh to operate on" without one).
using MeshOperation = OperationOn<MeshCommand, hasMesh>;

}  // namespace zorvane

//! Declares `static ClassName& getCommand()`: the class's only instance, created
//! and set up by its buildParser() on the first call. Leaves the access public.
#define ZV_DECLARE_COMMAND(ClassName)                                    \
 public:                                                                 \
  static ClassName& getCommand() {                                       \
    static ClassName instance;                                           \
    static const bool parserBuilt = (instance.buildParser(), true);      \
    (void)parserBuilt;                                                   \
    return instance;                                                     \
  }
